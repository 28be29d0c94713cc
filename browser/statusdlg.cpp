/*
 * Builds a non-modal progress window and keeps it in step with the TStatusDialog it owns. The
 * constructor registers the window as the model's view, and the three StatusDialogView overrides
 * copy the caption, four text lines, bar and time text from the model into the widgets. Cancel,
 * Esc (through reject) and the close box all become the model's CancelBtnClick while the model is
 * visible, so the window stays open until the caller hides the model. The destructor unregisters
 * the view so the model does not call into a destroyed window.
 */
#include "browser/statusdlg.h"

#include "browser/DialogMetrics.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace stickmend {

namespace {
// Every line has the same left edge and width inside the bevel (24, 265). Plain text shows engine
// strings literally, and top alignment starts a taller label's text at its top.
QLabel* Line(QWidget* Parent, const char* Name, const char* Accessible, int Y, int Height) {
    auto* L = new QLabel(Parent);
    L->setObjectName(QString::fromLatin1(Name));
    L->setAccessibleName(QString::fromLatin1(Accessible));
    L->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    L->setTextFormat(Qt::PlainText);
    PlaceDesign(L, 24, Y, 265, Height);
    return L;
}
} // namespace

TStatusDialogForm::TStatusDialogForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("StatusDialog"));
    setAccessibleName(QStringLiteral("Progress"));
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    FixDesignSize(this, 313, 229);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    PlaceDesign(Bevel1, 8, 8, 297, 173);
    // At 33 units tall and wrapping, the first line has room for two rows of text; the others are
    // 13 units, one row each.
    Label1 = Line(this, "Label1", "First line", 22, 33);
    Label1->setWordWrap(true);
    Label2 = Line(this, "Label2", "Second line", 60, 13);
    Label3 = Line(this, "Label3", "Third line", 78, 13);
    Label4 = Line(this, "Label4", "Fourth line", 96, 13);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    PlaceDesign(ProgressBar1, 24, 120, 265, 18);
    Label5 = Line(this, "Label5", "Time left", 146, 13);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    PlaceDesign(CancelBtn, 119, 192, 75, 25);

    // Cancel only tells the model; it does not close the window, because the caller's loop polls
    // Cancelled and hides the window itself.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { Model.CancelBtnClick(); });
    Model.SetView(this);
    // Brings the bar and the time label in line with the model before its first callback; the
    // texts follow when VisibilityChanged shows the window.
    ProgressChanged(Model);
}

// Detaches from the model before the widgets go, so no callback reaches a half-destroyed window.
TStatusDialogForm::~TStatusDialogForm() { Model.SetView(nullptr); }

void TStatusDialogForm::TextsChanged(const TStatusDialog& D) {
    setWindowTitle(EngineText(D.Caption()));
    Label1->setText(EngineText(D.Label(1)));
    Label2->setText(EngineText(D.Label(2)));
    Label3->setText(EngineText(D.Label(3)));
    Label4->setText(EngineText(D.Label(4)));
}

void TStatusDialogForm::ProgressChanged(const TStatusDialog& D) {
    ProgressBar1->setVisible(D.BarVisible());
    ProgressBar1->setValue(D.BarPosition());
    Label5->setText(EngineText(D.TimeText()));
}

// Refreshes the texts and progress before show() so the window never appears with the previous
// run's contents; raise() puts it above the main window.
void TStatusDialogForm::VisibilityChanged(const TStatusDialog& D) {
    if (D.Visible()) {
        TextsChanged(D);
        ProgressChanged(D);
        show();
        raise();
    } else {
        hide();
    }
}

// A setEnabled(false) on this window itself sets WA_ForceDisabled and is respected; only a disable
// inherited from the parent is undone.
void TStatusDialogForm::changeEvent(QEvent* Event) {
    QDialog::changeEvent(Event);
    // The scan and the save disable the main window, and Qt passes that on to its dialogs;
    // Cancel must stay the one input that works then. A window may enable itself again.
    if (Event->type() == QEvent::EnabledChange && !isEnabled() &&
        !testAttribute(Qt::WA_ForceDisabled))
        setEnabled(true);
}

void TStatusDialogForm::closeEvent(QCloseEvent* Event) {
    // The caller's loop owns the window's life: closing asks it to stop.
    if (Model.Visible()) {
        Model.CancelBtnClick();
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

// Esc arrives here, so it follows the same rule as the close box: cancel while visible, close only
// when the model is hidden.
void TStatusDialogForm::reject() {
    if (Model.Visible())
        Model.CancelBtnClick();
    else
        QDialog::reject();
}

} // namespace stickmend
