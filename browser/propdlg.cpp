/*
 * Builds the "Attribute" dialog at a fixed design size and runs it over the public Item fields.
 * Execute puts ItemName, ItemCluster and ItemSize into the edits, shows ItemStatus in a label that
 * appears only for a bad entry, and enters the modal loop. The overridden accept guards OK: both
 * number edits must pass CheckNumber before QDialog::accept ends the loop. As a result, Execute
 * only parses text that has already been accepted. Cancel leaves every Item field as it was.
 */
#include "browser/propdlg.h"

#include "browser/DialogMetrics.h"
#include "settings/NumberText.h"
#include "ui/MessageBox.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace stickmend {

namespace {

// Builds one label and edit row. The label sits 3 design units lower than the edit so their text
// lines up, and it is made the edit's buddy. The label comes back through Label and the edit as
// the result, so one call fills both members.
QLineEdit* MakeRow(QWidget* Parent, QLabel*& Label, const char* LabelName, const QString& Caption,
                   const char* EditName, const QString& Accessible, int Y) {
    Label = new QLabel(Caption, Parent);
    Label->setObjectName(QString::fromLatin1(LabelName));
    Label->setAccessibleName(Caption);
    PlaceDesign(Label, 20, Y + 3, 72, 16);
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(QString::fromLatin1(EditName));
    Edit->setAccessibleName(Accessible);
    PlaceDesign(Edit, 96, Y, 156, 21);
    Label->setBuddy(Edit);
    return Edit;
}

} // namespace

TItemPropertiesDialog::TItemPropertiesDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ItemPropertiesDialog"));
    setWindowTitle(QStringLiteral("Attribute"));
    setAccessibleName(QStringLiteral("Attribute"));
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // 272 by 178 is the size for an entry without a status; Execute adds 56 to the height when it
    // shows one.
    FixDesignSize(this, 272, 178);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    PlaceDesign(Bevel1, 8, 8, 256, 122);

    // The rows are 35 units apart (22, 57, 92), all inside the bevel, which spans 8 to 130.
    EditName = MakeRow(this, Label1, "Label1", QStringLiteral("File Name:"), "EditName",
                       QStringLiteral("File Name"), 22);
    EditCluster = MakeRow(this, Label2, "Label2", QStringLiteral("Cluster:"), "EditCluster",
                          QStringLiteral("First cluster"), 57);
    EditSize = MakeRow(this, Label3, "Label3", QStringLiteral("Size:"), "EditSize",
                       QStringLiteral("Size in bytes"), 92);

    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setAccessibleName(QStringLiteral("Why the entry is bad"));
    LabelStatus->setWordWrap(true);
    LabelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The status label takes the place the buttons normally hold (136 to 188). It starts hidden,
    // and Execute moves the buttons below it only when there is text.
    PlaceDesign(LabelStatus, 8, 136, 256, 52);
    LabelStatus->hide();

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setAccessibleName(QStringLiteral("OK"));
    // As the default button, OK also answers Enter, which goes through the same number check.
    OKBtn->setDefault(true);
    PlaceDesign(OKBtn, 96, 142, 80, 25);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    PlaceDesign(CancelBtn, 184, 142, 80, 25);

    // accept is virtual, so this connection reaches the override and the check runs before the
    // dialog closes.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TItemPropertiesDialog::Execute() {
    // A bad entry says why below the fields; the buttons move down to make room.
    const bool Bad = !ItemStatus.empty();
    LabelStatus->setText(Bad ? QStringLiteral("Bad: ") + EngineText(ItemStatus) : QString());
    LabelStatus->setVisible(Bad);
    // With a status, Shift is 56: the buttons move from 142 to 198 and the window grows from 178
    // to 234. With none, both go back to the base values, so a dialog reused after a bad entry
    // shrinks again.
    const int Shift = Bad ? 56 : 0;
    PlaceDesign(OKBtn, 96, 142 + Shift, 80, 25);
    PlaceDesign(CancelBtn, 184, 142 + Shift, 80, 25);
    FixDesignSize(this, 272, 178 + Shift);
    EditName->setText(EngineText(ItemName));
    EditCluster->setText(QString::number(ItemCluster));
    EditSize->setText(QString::number(ItemSize));
    // Selecting the whole name lets typing replace it at once.
    EditName->setFocus();
    EditName->selectAll();
    if (exec() != QDialog::Accepted)
        return false;
    // A name the edit shows unchanged keeps its stored bytes (a short name may hold bytes
    // that are not UTF-8 and show as code page 437).
    if (EditName->text() != EngineText(ItemName))
        ItemName = EditName->text().toStdString();
    // accept() let only numbers through.
    ParseUInt32(EditCluster->text().toStdString(), ItemCluster);
    // The results are not checked here because accept refused any text that does not parse.
    ParseUInt32(EditSize->text().toStdString(), ItemSize);
    return true;
}

// Only tests the text; the parsed Value is discarded, and Execute parses again once the dialog has
// closed.
bool TItemPropertiesDialog::CheckNumber(QLineEdit* Edit, const char* Field) {
    uint32_t Value = 0;
    if (ParseUInt32(Edit->text().toStdString(), Value))
        return true;
    ShowMessage("Attribute",
                std::string("The ") + Field + " \"" + Edit->text().toStdString() +
                    "\" is not a number.\nEnter a whole number from 0 to 4294967295, or a "
                    "hexadecimal one after \"$\" or \"0x\".",
                MessageIcon::Warning, MessageButtons::Ok);
    Edit->setFocus();
    Edit->selectAll();
    return false;
}

// && stops at the first bad field. When both are wrong, only one message appears and the focus
// lands on the cluster edit; the size is checked after the cluster is fixed.
void TItemPropertiesDialog::accept() {
    if (CheckNumber(EditCluster, "first cluster") && CheckNumber(EditSize, "size"))
        QDialog::accept();
}

} // namespace stickmend
