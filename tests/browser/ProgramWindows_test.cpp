// The program's window set: Open Drive on an image named on the command line runs the real
// drive dialog, which lists the image's volume and opens it on OK.
#include "browser/ProgramWindows.h"
#include "browser/BrowserTree.h"
#include "browser/drvdlg.h"
#include "browser/statusdlg.h"
#include "volume/TCustomDrive.h"
#include "sector/TDevice.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/RealImage.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

TEST(ProgramWindows, OpenDriveShowsTheImageOfTheCommandLineInTheDriveDialog) {
    if (!ToolAvailable("mkfs.fat"))
        GTEST_SKIP() << "mkfs.fat missing";
    TempDir Dir;
    MkfsOptions O;
    O.Label = "CAMERA";
    const std::string Image = RealImage::Create(Dir.File("card.img"), O).Path();

    MainWindowHarness H;
    TMainForm& F = *H.Form;
    ProgramWindows Windows(F);
    EXPECT_EQ(&F.StatusDialog(), &Windows.StatusDialog->Dialog());
    F.ImagePaths = {Image};

    QStringList Entries;
    bool Shown = false;
    // Answers the modal dialog once it is up: the image's entry, then OK.
    std::function<void()> Answer = [&] {
        TDriveDlg& Dlg = *Windows.DriveDlg;
        if (!Dlg.isVisible()) {
            QTimer::singleShot(20, &F, Answer);
            return;
        }
        Shown = true;
        for (int I = 0; I < Dlg.ListView1->topLevelItemCount(); ++I)
            Entries << Dlg.ListView1->topLevelItem(I)->text(0);
        // The first entry comes selected: OK is ready at once.
        EXPECT_TRUE(Dlg.ButtonOK->isEnabled());
        QTreeWidgetItem* Last = Dlg.ListView1->topLevelItem(Dlg.ListView1->topLevelItemCount() - 1);
        if (Last) {
            Dlg.ListView1->setCurrentItem(Last);
            Dlg.UpdateControls();
        }
        EXPECT_TRUE(Dlg.ButtonOK->isEnabled());
        Dlg.ButtonOK->click();
    };
    QTimer::singleShot(0, &F, Answer);
    F.MenuDriveClick();

    ASSERT_TRUE(Shown);
    ASSERT_FALSE(Entries.isEmpty());
    // The image is the last volume given a letter: "Drive" and three spaces, " X:", "Disk".
    EXPECT_TRUE(Entries.last().startsWith(QStringLiteral("Drive    "))) << Entries.last().toStdString();
    EXPECT_TRUE(Entries.last().endsWith(QStringLiteral(":Disk")));
    ASSERT_NE(F.CurrentDrive, nullptr);
    EXPECT_EQ(F.CurrentDrive->VolumeLabel.substr(0, 6), "CAMERA");
    EXPECT_EQ(F.PageState, 2);
    EXPECT_EQ(F.TreeView->topLevelItemCount(), 4);
}
