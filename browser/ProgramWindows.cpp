#include "browser/ProgramWindows.h"

#include "browser/BrowserCommands.h"
#include "browser/DriveSearch.h"
#include "browser/FATdlg.h"
#include "browser/finddlg.h"
#include "browser/propdlg.h"
#include "browser/viewerdlg.h"
#include "browser/QtMessageBox.h"
#include "browser/aboutdlg.h"
#include "browser/clusdlg.h"
#include "browser/dirseldlg.h"
#include "browser/drvdlg.h"
#include "browser/main.h"
#include "browser/optdlg.h"
#include "browser/statusdlg.h"
#include "devices/SourceVolumes.h"
#include "imaging/window/TStickcopy.h"

namespace stickmend {

ProgramWindows::ProgramWindows(TMainForm& Owner) : Form(Owner) {
    Boxes = std::make_unique<QtMessageBox>(&Form);
    SetMessageBox(Boxes.get());

    DriveDlg = new TDriveDlg(&Form);
    DirSelectDialog = new TDirSelectDialog(&Form);
    StatusDialog = new TStatusDialogForm(&Form);
    ClusterDialog = new TClusterDialog(&Form);
    FindDialog = new TFindDialog(&Form);
    ViewerDialog = new TViewerDialog(&Form);
    FATSelectDialog = new TFATSelectDialog(&Form);
    ItemPropertiesDialog = new TItemPropertiesDialog(&Form);
    AboutDialog = new TAboutDialog(&Form);
    Stickcopy = new TStickcopy(&Form);

    // Every long operation shows its progress in the one progress window.
    Form.SetStatusDialog(&StatusDialog->Dialog());

    DriveDlg->SetLists(Form.DeviceList.get(), Form.DriveList.get());
    DriveDlg->ScanDevices = [this] {
        Form.ScanDevices();
        DriveDlg->SetNotice(Form.UnreadableNotice);
    };
    DriveDlg->SearchVolumes = [this](int Drive) {
        DriveSearch::Run(Form, Drive);
        DriveDlg->SetNotice(Form.UnreadableNotice);
    };
    Form.RunDriveDialog = [this](TMainForm::DriveChoice& Choice) {
        DriveDlg->SetNotice(Form.UnreadableNotice);
        if (!DriveDlg->Execute())
            return false;
        Choice.SelectedDrive = DriveDlg->SelectedDrive;
        Choice.SelectedFATCopy = DriveDlg->SelectedFATCopy;
        Choice.SkipBadClusters = DriveDlg->SkipBadClusters;
        return true;
    };
    Form.RunSettingsDialog = [this](TOptions& Settings) { return TOptionsDialog::EditSettings(Settings, &Form); };
    Form.ShowAbout = [this] { AboutDialog->Execute(); };
    Form.SaveChooser = DirSelectDialog;
    Form.ClusterRange = ClusterDialog;
    Form.Finder = FindDialog;
    Form.RunAttributes = [this](TNode& Object) {
        return BrowserCommands::EditAttributes(Object, *ItemPropertiesDialog);
    };
    Form.RunViewer = [this](const TFATFile& File, bool UnderDeletedFiles, int Page) {
        ViewerDialog->ViewFile(*FATSelectDialog, File, UnderDeletedFiles,
                               Page == 0 ? TViewerDialog::Page::Text : TViewerDialog::Page::Hex);
    };
    Form.ConfirmQuit = [this] { return Stickcopy->ConfirmQuit(); };
    Form.ShowStickcopy = [this] {
        // The imaging window lists the volume table; before the first Open Drive the table
        // is made here, in the same order detection will make it.
        if (!Stickcopy->isVisible() && !Stickcopy->Running()) {
            if (Form.DevicesScanPending)
                LoadSystemTables(Form.ImagePaths);
            Stickcopy->btn4Click();
        }
        Stickcopy->show();
        Stickcopy->raise();
        Stickcopy->activateWindow();
    };
}

ProgramWindows::~ProgramWindows() {
    Form.ConfirmQuit = nullptr;
    Form.RunDriveDialog = nullptr;
    Form.RunSettingsDialog = nullptr;
    Form.ShowAbout = nullptr;
    Form.ShowStickcopy = nullptr;
    Form.SaveChooser = nullptr;
    Form.ClusterRange = nullptr;
    Form.Finder = nullptr;
    Form.RunAttributes = nullptr;
    Form.RunViewer = nullptr;
    Form.SetStatusDialog(nullptr);
    if (GetMessageBox() == Boxes.get())
        SetMessageBox(nullptr);
}

} // namespace stickmend
