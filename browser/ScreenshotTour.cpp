#include "browser/ScreenshotTour.h"

#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListView.h"
#include "browser/ProgramWindows.h"
#include "browser/drvdlg.h"
#include "browser/optdlg.h"
#include "browser/statusdlg.h"
#include "settings/TOptions.h"
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "fat/TCustomDrive.h"
#include "sector/TDevice.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTreeWidget>
#include <QEventLoop>
#include <QTimer>

namespace stickmend {

namespace {

// Lets the windows lay out and paint.
void Settle() {
    for (int I = 0; I < 10; ++I) {
        QEventLoop Wait;
        QTimer::singleShot(30, &Wait, &QEventLoop::quit);
        Wait.exec();
    }
}

bool Save(QWidget& Window, const QString& Folder, const char* Name) {
    Settle();
    return Window.grab().save(QDir(Folder).filePath(QLatin1String(Name)), "PNG");
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* Node, const QString& Caption) {
    for (int I = 0; Node && I < Node->childCount(); ++I)
        if (Node->child(I)->text(0) == Caption)
            return Node->child(I);
    return nullptr;
}

} // namespace

bool TakeScreenshots(TMainForm& Form, ProgramWindows& Windows, const QString& Folder) {
    QDir().mkpath(Folder);
    Form.show();
    Form.raise();
    Settle();

    // Open the first drive-letter volume without waiting for a choice.
    auto RealDialog = Form.RunDriveDialog;
    Form.RunDriveDialog = [&Form](TMainForm::DriveChoice& Choice) {
        for (int I = 0; I < Form.DriveList->Count(); ++I)
            if (Form.DriveList->Items(I)->Device && Form.DriveList->Items(I)->Device->Kind == 1) {
                Choice.SelectedDrive = static_cast<uint8_t>(I);
                Choice.SelectedFATCopy = 1;
                Choice.SkipBadClusters = true;
                return true;
            }
        return false;
    };
    Form.MenuDriveClick();
    Form.RunDriveDialog = RealDialog;
    if (!Form.CurrentDrive)
        return false;

    bool Ok = true;
    Form.TreeView->expandItem(Form.AllFilesNode);
    if (QTreeWidgetItem* Dcim = ChildNamed(Form.AllFilesNode, QStringLiteral("DCIM")))
        Form.TreeView->expandItem(Dcim);
    Form.TreeView->setCurrentItem(Form.AllFilesNode);
    Form.ListView1->SetSelected(Form.ListView1->ItemCount() - 1, true);
    Form.ListView1Click();
    Ok = Save(Form, Folder, "main-all-files.png") && Ok;

    Form.TreeView->expandItem(Form.DeletedFilesNode);
    QTreeWidgetItem* Shown = Form.DeletedFilesNode;
    if (QTreeWidgetItem* Dcim = ChildNamed(Form.DeletedFilesNode, QStringLiteral("DCIM"))) {
        Form.TreeView->expandItem(Dcim);
        if (QTreeWidgetItem* Photos = ChildNamed(Dcim, QStringLiteral("100PHOTO")))
            Shown = Photos;
    }
    Form.TreeView->setCurrentItem(Shown);
    Form.ListView1Click();
    Ok = Save(Form, Folder, "main-deleted-files.png") && Ok;

    // The drive dialog as Open Drive shows it, its first entry chosen.
    TDriveDlg& Drives = *Windows.DriveDlg;
    Drives.SetNotice(Form.UnreadableNotice);
    Drives.FormActivate();
    if (Drives.ListView1->topLevelItemCount() > 0) {
        Drives.ListView1->setCurrentItem(Drives.ListView1->topLevelItem(0));
        Drives.UpdateControls();
    }
    Drives.show();
    Ok = Save(Drives, Folder, "drive-dialog.png") && Ok;
    Drives.hide();

    {
        TOptionsDialog Settings(&Form);
        Settings.Options = Form.Options.get();
        Settings.FillControls();
        Settings.show();
        Ok = Save(Settings, Folder, "settings-dialog.png") && Ok;
    }

    // The progress window in the middle of a save (only its texts: nothing is saved).
    TStatusDialog& Progress = Windows.StatusDialog->Dialog();
    uint32_t Now = 1000;
    Progress.SetClock([&Now] { return Now; });
    Progress.MaxProgress = 100;
    Progress.StepSize = 1;
    Progress.Setup("Save files", "/home/user/Recovered/DCIM/100PHOTO/IMG_0002.JPG", "File: 2 of 5",
                   "Size: 5,511 bytes", "Drive: C:", true, true);
    Progress.Show();
    for (int I = 0; I < 42; ++I) {
        Progress.StepProgress();
        Now += 200;
    }
    Ok = Save(*Windows.StatusDialog, Folder, "progress-window.png") && Ok;
    Progress.Hide();
    Progress.SetClock({});
    return Ok;
}

} // namespace stickmend
