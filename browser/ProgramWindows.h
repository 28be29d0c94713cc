#pragma once
#include <memory>

namespace stickmend {

class TMainForm;
class TDriveDlg;
class TDirSelectDialog;
class TStatusDialogForm;
class TClusterDialog;
class TFATSelectDialog;
class TAboutDialog;
class TStickcopy;
class QtMessageBox;
class TFindDialog;
class TViewerDialog;
class TItemPropertiesDialog;
class DeviceMonitor;
class UDisksService;

// The windows of the program besides the main window, created once after it, in start-up
// order, hidden until used and alive until the program ends; and the main window's dialog
// members wired to them. The message boxes of the engine go to Qt boxes over the main window
// for as long as this object lives.
class ProgramWindows {
public:
    // Devices: udisks2 where the system has it (null: none), whose signals, or else sysfs, tell
    // the windows of devices plugged in or pulled out.
    explicit ProgramWindows(TMainForm& Form, UDisksService* Devices = nullptr);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Owned by the main window (Qt parent); valid while it lives.
    TDriveDlg* DriveDlg = nullptr;
    TDirSelectDialog* DirSelectDialog = nullptr;
    TStatusDialogForm* StatusDialog = nullptr;
    TClusterDialog* ClusterDialog = nullptr;
    TFATSelectDialog* FATSelectDialog = nullptr;
    TFindDialog* FindDialog = nullptr;
    TViewerDialog* ViewerDialog = nullptr;
    TItemPropertiesDialog* ItemPropertiesDialog = nullptr;
    TAboutDialog* AboutDialog = nullptr;
    TStickcopy* Stickcopy = nullptr;
    DeviceMonitor* Monitor = nullptr;

    // A device was plugged in or pulled out: the drive dialog reloads its drives, the
    // Stickcopy window (when idle and no drive is open in the main window) its list, and the
    // main window marks its drive when the drive's source is gone.
    void DevicesChanged();

private:
    TMainForm& Form;
    std::unique_ptr<QtMessageBox> Boxes;
    bool Replugging = false; // the drive dialog reloads after a device came or went
};

} // namespace stickmend
