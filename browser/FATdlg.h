#pragma once
#include <QDialog>

#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

namespace stickmend {

// "Select FAT": asks which FAT copy to follow. The caller fills ComboBoxFAT ("no FAT
// (consecutive)", then "FAT 1", ...) and selects the preset item before Execute.
//
// The box also takes typed text: a text equal to one of the items chooses that item; any
// other text leaves the item that was selected before the typing (the caller's preset, or
// one picked from the list), so OK never hands over a copy that is not in the list.
class TFATSelectDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFATSelectDialog(QWidget* Parent = nullptr);

    // The index of the chosen item at the last OK (0 = no FAT, k = FAT copy k).
    uint8_t SelectedFATCopy = 0;

    // Modal. OK: SelectedFATCopy := the chosen item's index, true. Cancel: false, unchanged.
    bool Execute();

    QLabel* Label1;
    QComboBox* ComboBoxFAT;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    // The item the OK button hands over (see the class comment); -1 for an empty list.
    int ChosenIndex() const;
};

} // namespace stickmend
