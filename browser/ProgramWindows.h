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

// The windows of the program besides the main window, created once after it, in start-up
// order, hidden until used and alive until the program ends; and the main window's dialog
// members wired to them. The message boxes of the engine go to Qt boxes over the main window
// for as long as this object lives.
class ProgramWindows {
public:
    explicit ProgramWindows(TMainForm& Form);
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

private:
    TMainForm& Form;
    std::unique_ptr<QtMessageBox> Boxes;
};

} // namespace stickmend
