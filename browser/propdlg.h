#pragma once
#include <QDialog>

#include <cstdint>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace stickmend {

// "Attribute": shows and corrects an entry's name, first cluster and size. Created once;
// keeps its last values between uses. Nothing here touches the volume: the caller stores
// the results in the engine's node.
class TItemPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TItemPropertiesDialog(QWidget* Parent = nullptr);

    std::string ItemName;
    uint32_t ItemSize = 0;
    uint32_t ItemCluster = 0;
    // Why the entry is bad (the engine's StatusReason); shown below the fields when not empty.
    std::string ItemStatus;

    // Fills the edits (the numbers as unsigned decimal) and shows the dialog modally. OK:
    // reads the name, then the cluster and the size back, the numbers converted as the
    // settings convert them ("$" or "0x" hexadecimal, reading stops at the first non-digit,
    // no digits give 0, truncated to 32 bits), and returns true. Cancel: false, unchanged.
    bool Execute();

    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* EditName;
    QLabel* Label2;
    QLineEdit* EditCluster;
    QLabel* Label3;
    QLineEdit* EditSize;
    QLabel* LabelStatus; // "Bad: " and ItemStatus; hidden when there is none
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

} // namespace stickmend
