/*
 * Builds the fixed-size Select FAT dialog at design-pixel positions and hands back the chosen FAT
 * copy as an item index. Execute runs it modally, and ChosenIndex resolves typed text against the
 * list, so OK yields only an existing item.
 */
#include "browser/FATdlg.h"

#include "browser/DialogMetrics.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace stickmend {

TFATSelectDialog::TFATSelectDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FATSelectDialog"));
    setWindowTitle(QStringLiteral("Select FAT"));
    setAccessibleName(QStringLiteral("Select FAT"));
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // 310 × 130 design pixels, scaled by the dialog's DPI; the child rectangles below use the same
    // units.
    FixDesignSize(this, 310, 130);

    Label1 = new QLabel(QStringLiteral("Please select a FAT:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(QStringLiteral("Please select a FAT:"));
    Label1->setWordWrap(true);
    PlaceDesign(Label1, 16, 16, 160, 34);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ComboBoxFAT = new QComboBox(this);
    ComboBoxFAT->setObjectName(QStringLiteral("ComboBoxFAT"));
    ComboBoxFAT->setAccessibleName(QStringLiteral("FAT copy"));
    ComboBoxFAT->setEditable(true);
    // NoInsert keeps typed text out of the list, so the items stay as the caller filled them.
    ComboBoxFAT->setInsertPolicy(QComboBox::NoInsert);
    PlaceDesign(ComboBoxFAT, 16, 56, 137, 24);
    Label1->setBuddy(ComboBoxFAT);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setAccessibleName(QStringLiteral("OK"));
    // As the default button, OK is pressed by Enter.
    OKBtn->setDefault(true);
    PlaceDesign(OKBtn, 208, 16, 88, 25);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    PlaceDesign(CancelBtn, 208, 50, 88, 25);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

int TFATSelectDialog::ChosenIndex() const {
    // Example: typing "FAT 2" matches item 2 exactly and chooses it; typing "7" matches nothing
    // and falls back to currentIndex, the item selected before typing.
    const int Typed = ComboBoxFAT->findText(ComboBoxFAT->currentText(), Qt::MatchExactly);
    return Typed >= 0 ? Typed : ComboBoxFAT->currentIndex();
}

bool TFATSelectDialog::Execute() {
    if (exec() != QDialog::Accepted)
        return false;
    const int Index = ChosenIndex();
    // An empty list gives -1; SelectedFATCopy then keeps its old value, though Execute still
    // returns true.
    if (Index >= 0)
        SelectedFATCopy = static_cast<uint8_t>(Index);
    return true;
}

} // namespace stickmend
