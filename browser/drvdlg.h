#pragma once
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace stickmend {

class TDeviceList;
class TDriveList;

// "Please Select a Drive": lists the drives found on drive-letter volumes and hands the chosen
// one back with the "Skip bad cluster" choice and the drive's FAT copy. Created once and
// reused; the check box keeps its state between showings, the list is rebuilt from the drive
// list each time the dialog becomes the active window.
//
//   Dlg.SetLists(&Devices, &Drives);
//   Dlg.ScanDevices = [&] { MainForm.ScanDevices(); };
//   if (Dlg.Execute()) { Drive = Drives.Items(Dlg.SelectedDrive); ... }
class TDriveDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDriveDlg(QWidget* Parent = nullptr);

    // The lists the entries are made from (not owned).
    void SetLists(TDeviceList* Devices, TDriveList* Drives);
    // "Reload Drives": the main window's detection (both lists cleared and rebuilt). The
    // dialog's list is emptied and its controls disabled while it runs.
    std::function<void()> ScanDevices;
    // "Search volumes": searches the disk of the drive at the given drive-list index (-1: no
    // entry selected) for FAT and exFAT volumes and detects again. The dialog's list is emptied and its
    // controls disabled while it runs, as for "Reload Drives".
    std::function<void(int DriveIndex)> SearchVolumes;
    // A note under the buttons (for example devices that could not be opened); empty hides it.
    void SetNotice(const QString& Text);

    // Results of the last OK.
    uint8_t SelectedDrive = 0;    // index in the drive list
    uint8_t SelectedFATCopy = 0;  // the drive's FATCopy value: 0 = no FAT (consecutive
                                  // clusters), k = FAT copy k, a type's own values beyond
    bool SkipBadClusters = false; // the check box when OK closed the dialog

    // Modal. OK (button, Enter, double-click on an entry): the results above, true. Cancel
    // (button, Esc, close box): false, results unchanged.
    bool Execute();

    // Empties and refills the list from the drive list and selects an entry with the list
    // focused: the one selected before, else the one chosen by the last OK, else the first.
    void FormActivate();
    // Enables OK, the check box and the FAT list when an entry is selected, else disables them.
    void UpdateControls();
    // The hidden list of the selected drive's reading choices (TCustomDrive::ReadingChoices:
    // "no", "1", ..., "n" for n FAT copies, "free"; an exFAT volume's "auto", "no", "1",
    // "free"), with the drive's own FATCopy selected.
    void FillFATCombo();
    // "Reload Drives".
    void Button3Click();
    // "Search volumes".
    void ButtonSearchVolumesClick();

    // The controls, for the main window and the tests.
    QTabWidget* PageControl1;
    QTreeWidget* ListView1;
    QPushButton* ButtonOK;
    QPushButton* Button3;
    QPushButton* Button2;
    QPushButton* ButtonSearchVolumes;
    QCheckBox* CheckBoxSkipBadClus;
    QComboBox* ComboBoxFAT;
    QLabel* LabelNotice;

signals:
    // The dialog was shown (true) or hidden (false): the program watches for devices plugged
    // in or pulled out meanwhile, and then runs "Reload Drives" (Button3Click).
    void Showing(bool On);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void reject() override;

private:
    void ListView1DblClick();
    void ComboBoxFATChange(int Index);
    // The FATCopy value of the hidden list's item at Index; -1 for none.
    int ListedChoice(int Index) const;
    // The drive-list index of the selected entry, -1 for none.
    int SelectedEntryDrive() const;
    // Where the drive at a drive-list index lies (source path and byte offset), which stays
    // the same across detections that renumber the drives; empty for none.
    std::pair<std::string, uint64_t> KeyOf(int DriveIndex) const;
    void SelectRemembered();
    std::pair<std::string, uint64_t> Remembered;

    TDeviceList* Devices = nullptr;
    TDriveList* Drives = nullptr;
    bool Scanning = false;
    bool ActivatedByExecute = false;
};

} // namespace stickmend
