// Pictures of the dialogs for the documentation. Runs only when STICKMEND_SCREENSHOT_DIR names
// a folder, best under a real X server (xvfb-run -a with QT_QPA_PLATFORM=xcb):
//   STICKMEND_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb xvfb-run -a
//   build-test/tests/test_browser --gtest_filter='DialogScreenshots.*'
#include "browser/clusdlg.h"
#include "browser/dirseldlg.h"
#include "browser/FontSelectDialog.h"
#include "browser/drvdlg.h"
#include "browser/finddlg.h"
#include "browser/viewerdlg.h"
#include "browser/propdlg.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "volume/FileReader.h"
#include "tests/fixtures/ImageVolume.h"
#include "browser/optdlg.h"
#include "browser/statusdlg.h"
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDrive.h"
#include "sector/TDevice.h"
#include "sector/DiskTable.h"
#include "settings/TOptions.h"
#include "tests/devices/GptImages.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Empty when the variable is unset, since getenv then gives a null pointer.
QString ScreenshotDir() { return QString::fromLocal8Bit(std::getenv("STICKMEND_SCREENSHOT_DIR")); }

// Skips the test when no folder is named; the if has no braces, so the macro must stand as a whole
// statement with its semicolon.
#define REQUIRE_SCREENSHOT_DIR()                                                               \
    if (ScreenshotDir().isEmpty())                                                             \
    GTEST_SKIP() << "STICKMEND_SCREENSHOT_DIR not set"

// Shows the window and waits until it is exposed, plus 200 ms so painting settles. It then saves a
// grab under Name in the screenshot folder, and QPixmap picks the image format from the file's
// extension.
void Save(QWidget& Window, const char* Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(200);
    const QString Path = ScreenshotDir() + QStringLiteral("/") + QString::fromLatin1(Name);
    EXPECT_TRUE(Window.grab().save(Path)) << Path.toStdString();
}

TEST(DialogScreenshots, DriveDialog) {
    REQUIRE_SCREENSHOT_DIR();
    // Sector tables are reset before and after, so the images loaded here stay within this test.
    ResetSectorTables();
    TempDir Dir;
    ScriptedMessageBox Boxes;
    std::vector<std::string> Images;
    // Two FAT images labelled CAMERA and PHONE stand for two sticks.
    for (const char* Label : {"CAMERA", "PHONE"}) {
        MkfsOptions O;
        O.Label = Label;
        Images.push_back(RealImage::Create(Dir.File(std::string(Label) + ".img"), O).Path());
    }
    // The images are loaded as system devices, with a sysfs path that is never created and /dev as
    // the node folder.
    LoadSystemTables(Images, Dir.File("no-sysfs"), "/dev");
    TDeviceList Devices;
    TDriveList Drives;
    // Devices are found first, then the drives on each device.
    Devices.DetectDevices(nullptr);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    {
        // The braces destroy the dialog before the lists it was given are cleared.
        TDriveDlg Dlg;
        Dlg.SetLists(&Devices, &Drives);
        Dlg.FormActivate();
        // The first row is selected so the picture shows a highlighted entry.
        Dlg.ListView1->topLevelItem(0)->setSelected(true);
        Save(Dlg, "drive-dialog.png");
    }
    Drives.Clear();
    Devices.Clear();
    ResetSectorTables();
}

// A card partitioned with a GUID partition table: its volumes with their partition names.
TEST(DialogScreenshots, DriveDialogGpt) {
    REQUIRE_SCREENSHOT_DIR();
    ResetSectorTables();
    TempDir Dir;
    ScriptedMessageBox Boxes;
    const std::string Card = Dir.File("card.img");
    // sgdisk builds the partitioned card; the test stops here if that fails.
    ASSERT_TRUE(MakeGptCard(Card, GptTool::Sgdisk, Dir.Path().string()));
    LoadSystemTables({Card}, Dir.File("no-sysfs"), "/dev");
    TDeviceList Devices;
    TDriveList Drives;
    Devices.DetectDevices(nullptr);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    {
        TDriveDlg Dlg;
        Dlg.SetLists(&Devices, &Drives);
        Dlg.FormActivate();
        Dlg.ListView1->topLevelItem(0)->setSelected(true);
        Save(Dlg, "drive-dialog-gpt.png");
    }
    Drives.Clear();
    Devices.Clear();
    ResetSectorTables();
}

TEST(DialogScreenshots, SettingsDialog) {
    REQUIRE_SCREENSHOT_DIR();
    TOptions Options;
    TOptionsDialog Dlg;
    Dlg.Options = &Options;
    // Controls are filled from default options; page 1 is the second tab.
    Dlg.FillControls();
    Save(Dlg, "settings-dialog.png");
    Dlg.PageControl1->setCurrentIndex(1);
    Save(Dlg, "settings-dialog-files.png");
}

TEST(DialogScreenshots, ProgressWindow) {
    REQUIRE_SCREENSHOT_DIR();
    TStatusDialogForm Form;
    uint32_t Now = 1000;
    TStatusDialog& D = Form.Dialog();
    // A fake clock that advances 200 after each step, from 1000 to 9400 over the 42 steps, so the
    // picture does not depend on real timing.
    D.SetClock([&Now] { return Now; });
    D.MaxProgress = 100;
    D.StepSize = 1;
    D.Setup("Save files", "/home/user/Recovered/DCIM/100PHOTO/IMG_0042.JPG",
            "File: 42 of 100", "Size: 2,345,678 bytes", "Drive: E:", true, true);
    D.Show();
    for (int I = 0; I < 42; ++I) {
        D.StepProgress();
        Now += 200;
    }
    Save(Form, "progress-window-sample.png");
    D.Hide();
}

TEST(DialogScreenshots, FontDialog) {
    REQUIRE_SCREENSHOT_DIR();
    TFontSelectDialog Dlg(QFont(QStringLiteral("DejaVu Sans"), 8));
    Save(Dlg, "font-dialog.png");
}

TEST(DialogScreenshots, ClusterDialog) {
    REQUIRE_SCREENSHOT_DIR();
    TClusterDialog Dlg;
    Dlg.ClusterCount = 1000;
    Dlg.BytesPerCluster = 4096;
    // FormActivate fills the boxes for 1000 clusters of 4096 bytes without running the dialog
    // modally.
    Dlg.FormActivate();
    Save(Dlg, "cluster-dialog.png");
}

TEST(DialogScreenshots, FolderChooser) {
    REQUIRE_SCREENSHOT_DIR();
    TDirSelectDialog Dlg;
    Dlg.SetFolder(QDir::homePath());
    Save(Dlg, "folder-chooser.png");
}

TEST(DialogScreenshots, FindDialogWithHits) {
    REQUIRE_SCREENSHOT_DIR();
    TFindDialog Dlg;
    // Execute runs modally; the timer fills in the name and presses Search inside its loop, and
    // the ASSERT requires Execute to return true after that.
    QTimer::singleShot(0, &Dlg, [&Dlg] {
        Dlg.EditName->setText(QStringLiteral("*.jpg"));
        Dlg.ButtonSearchClick();
    });
    ASSERT_TRUE(Dlg.Execute());
    // Seven hits, IMG_0001.JPG to IMG_0007.JPG, added after Execute has returned.
    for (int I = 1; I <= 7; ++I)
        Dlg.AddFound("IMG_000" + std::to_string(I) + ".JPG");
    Dlg.SetLabelScanning("DCIM\\100PHOTO\\IMG_0007.JPG");
    Save(Dlg, "find-dialog.png");
    Dlg.Hide();
}

TEST(DialogScreenshots, Viewer) {
    REQUIRE_SCREENSHOT_DIR();
    ResetSectorTables();
    TempDir Dir;
    ScriptedMessageBox Boxes;
    MkfsOptions O;
    O.Label = "CAMERA";
    RealImage Img = RealImage::Create(Dir.File("view.img"), O);
    Img.PutFile("README.TXT", "Holiday photos 2024\r\n\r\nDCIM/100PHOTO  camera pictures\r\n"
                              "VIDEO          clips from the phone\r\n\r\nKeep a copy on the NAS.\r\n");
    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    auto& All = static_cast<TFATDirectory&>(*V.Drive->AllFiles);
    // Reads the root directory, so README.TXT can be found among its children.
    All.ReadDirectory(false, false);
    TFATFile* File = nullptr;
    for (auto& N : *All.Children)
        if (auto* F = dynamic_cast<TFATFile*>(N.get()); F && F->Name == "README.TXT")
            File = F;
    ASSERT_NE(File, nullptr);
    TViewerDialog Viewer;
    for (int Page = 0; Page < 2; ++Page) {
        // Posted before ShowText or ShowHex, which keep the viewer up until it is rejected. Once
        // the viewer is exposed, the timer saves the page and rejects it so the call returns.
        QTimer::singleShot(0, &Viewer, [&Viewer, Page] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&Viewer));
            QTest::qWait(200);
            const QString Path = ScreenshotDir() +
                                 (Page == 0 ? QStringLiteral("/viewer-text.png") : QStringLiteral("/viewer-hex.png"));
            EXPECT_TRUE(Viewer.grab().save(Path)) << Path.toStdString();
            Viewer.reject();
        });
        // Page 0 is the text view and page 1 the hex view of the same clusters.
        if (Page == 0)
            Viewer.ShowText(*V.Drive->OpenClusters(File->FirstCluster, File->Size, 1), File->Name, File->Size);
        else
            Viewer.ShowHex(*V.Drive->OpenClusters(File->FirstCluster, File->Size, 1), File->Name, File->Size);
    }
    ResetSectorTables();
}

TEST(DialogScreenshots, AttributeDialog) {
    REQUIRE_SCREENSHOT_DIR();
    TItemPropertiesDialog Dlg;
    Dlg.EditName->setText(QStringLiteral("IMG_0042.JPG"));
    Dlg.EditCluster->setText(QStringLiteral("1234"));
    Dlg.EditSize->setText(QStringLiteral("2345678"));
    Save(Dlg, "attribute-dialog.png");
}

} // namespace
