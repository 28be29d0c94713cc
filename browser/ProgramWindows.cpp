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
#include "devices/udisks/DeviceMonitor.h"
#include "sector/DeviceOpen.h"
#include "imaging/window/TStickcopy.h"

namespace stickmend {

ProgramWindows::ProgramWindows(TMainForm& Owner, UDisksService* Devices) : Form(Owner) {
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
        // "Reload Drives" asks again for devices whose opening the user refused before; a
        // reload after a device came or went does not.
        if (!Replugging)
            ForgetServiceOpens();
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
    Form.RunViewer = [this](const TCustomFile& File, bool UnderDeletedFiles, int Page) {
        ViewerDialog->ViewFile(*FATSelectDialog, File, UnderDeletedFiles,
                               Page == 0 ? TViewerDialog::Page::Text : TViewerDialog::Page::Hex);
    };
    Form.ConfirmQuit = [this] { return Stickcopy->ConfirmQuit(); };

    Monitor = new DeviceMonitor(Devices, &Form);
    Monitor->Listen();
    QObject::connect(Monitor, &DeviceMonitor::Changed, &Form, [this] { DevicesChanged(); });
    QObject::connect(DriveDlg, &TDriveDlg::Showing, Monitor,
                     [this](bool On) { On ? Monitor->Start(DriveDlg) : Monitor->Stop(DriveDlg); });
    QObject::connect(Stickcopy, &TStickcopy::Showing, Monitor,
                     [this](bool On) { On ? Monitor->Start(Stickcopy) : Monitor->Stop(Stickcopy); });
    // While a drive is shown, its source going away is noticed whichever window is open.
    QObject::connect(&Form, &TMainForm::DriveShown, Monitor,
                     [this](bool Open) { Open ? Monitor->Start(&Form) : Monitor->Stop(&Form); });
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

void ProgramWindows::DevicesChanged() {
    Form.DevicesChanged();
    if (DriveDlg->isVisible()) {
        Replugging = true;
        DriveDlg->Button3Click();
        Replugging = false;
        return;
    }
    // The volume table is made afresh only while no drive of it is open in the main window
    // (its letters may change); the next Open Drive detects again in any case.
    if (Stickcopy->isVisible() && !Stickcopy->Running() && !Form.CurrentDrive) {
        LoadSystemTables(Form.ImagePaths);
        Stickcopy->btn4Click();
    }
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
