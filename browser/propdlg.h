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
    // reads the name, then the cluster and the size back (decimal, or hexadecimal after "$"
    // or "0x"), and returns true. A field that does not hold a number of 0 to 4294967295 is
    // refused: a message names it, the field gets the focus and the dialog stays open.
    // Cancel: false, unchanged.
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

protected:
    void accept() override;

private:
    // True when Edit holds a number; else says so naming Field, focuses Edit, false.
    bool CheckNumber(QLineEdit* Edit, const char* Field);
};

} // namespace stickmend
