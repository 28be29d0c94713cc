/*
 * Builds the fixed-layout Find dialog and runs it as a wait point for a search that another object
 * drives. Execute resets the controls, shows the window and spins a local QEventLoop, held in
 * Waiting, until Search or Cancel calls EndWait. Search freezes the name edit, stores the prepared
 * pattern and sets SearchStarted, so Execute returns true; Cancel sets FCancelRequested, which the
 * searcher polls while it feeds AddFound and SetLabelScanning. Esc and the close box both go
 * through ButtonCancelClick, and the destructor quits a loop that is still waiting.
 */
#include "browser/finddlg.h"

#include "browser/DialogMetrics.h"
#include "fat/Wildcard.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

namespace stickmend {

namespace {

// Creates a label positioned in design units. An empty text takes the object name as its
// accessible name, so the blank status labels can still be announced.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, int X, int Y, int W,
                  int H) {
    auto* L = new QLabel(Text, Parent);
    L->setObjectName(QString::fromLatin1(Name));
    L->setAccessibleName(Text.isEmpty() ? QString::fromLatin1(Name) : Text.trimmed());
    PlaceDesign(L, X, Y, W, H);
    return L;
}

} // namespace

TFindDialog::TFindDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find"));
    setAccessibleName(QStringLiteral("Find"));
    setFont(DialogFont());
    // Only a title and a close box: no minimize or maximize button, and the fixed-size hint stops
    // resizing on Windows.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    FixDesignSize(this, 316, 308);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    PlaceDesign(Bevel1, 8, 8, 300, 252);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("File Name:"), 18, 21, 72, 16);
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setAccessibleName(QStringLiteral("File Name"));
    PlaceDesign(EditName, 92, 18, 204, 21);
    Label1->setBuddy(EditName);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("You can use the wildcard *"), 92, 43,
                       204, 16);

    Label3 = MakeLabel(this, "Label3", QStringLiteral("Search:"), 18, 68, 72, 16);
    LabelScanning = MakeLabel(this, "LabelScanning", QString(), 92, 68, 204, 16);
    LabelScanning->setAccessibleName(QStringLiteral("Path being searched"));
    Label4 = MakeLabel(this, "Label4", QStringLiteral("Found:"), 18, 90, 72, 16);
    LabelHits = MakeLabel(this, "LabelHits", QString(), 92, 90, 204, 16);
    LabelHits->setAccessibleName(QStringLiteral("Number of hits"));
    Label5 = MakeLabel(this, "Label5", QStringLiteral("Match file:"), 18, 112, 100, 16);

    ListBoxFound = new QListWidget(this);
    ListBoxFound->setObjectName(QStringLiteral("ListBoxFound"));
    ListBoxFound->setAccessibleName(QStringLiteral("Match file"));
    ListBoxFound->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    ListBoxFound->setUniformItemSizes(true);
    ListBoxFound->setSelectionMode(QAbstractItemView::SingleSelection);
    PlaceDesign(ListBoxFound, 18, 130, 280, 120);
    Label5->setBuddy(ListBoxFound);
    // The box is as high as VisibleHits lines, so that the newest hits fill it.
    ListBoxFound->addItem(QStringLiteral("X"));
    // A throwaway row measures the real line height for the dialog's font, and the list is emptied
    // again right away.
    const int Row = ListBoxFound->sizeHintForRow(0);
    ListBoxFound->clear();
    // When no height can be measured (0 or less), the design height of 120 stays. Otherwise, for
    // example, a 16-pixel row and a 1-pixel frame give 5 × 16 + 2 = 82 pixels.
    if (Row > 0) {
        ListBoxFound->setFixedHeight(VisibleHits * Row + 2 * ListBoxFound->frameWidth());
        // The bevel is resized to end 10 scaled pixels below the list, whatever height the list
        // got.
        Bevel1->setFixedHeight(ListBoxFound->geometry().bottom() + Scaled(this, 10) -
                               Bevel1->y());
    }

    ButtonSearch = new QPushButton(QStringLiteral("Search"), this);
    ButtonSearch->setObjectName(QStringLiteral("ButtonSearch"));
    ButtonSearch->setAccessibleName(QStringLiteral("Search"));
    // Pressing Enter in the name edit presses Search.
    ButtonSearch->setDefault(true);
    PlaceDesign(ButtonSearch, 132, 272, 84, 25);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAccessibleName(QStringLiteral("Cancel"));
    PlaceDesign(ButtonCancel, 224, 272, 84, 25);

    connect(ButtonSearch, &QPushButton::clicked, this, &TFindDialog::ButtonSearchClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFindDialog::ButtonCancelClick);
}

// If a dialog is destroyed while Execute still waits, that nested loop is ended first.
TFindDialog::~TFindDialog() { EndWait(); }

// Returns true only when Search was pressed. A call made while another Execute is still waiting
// returns false at once.
bool TFindDialog::Execute() {
    if (Waiting)
        return false; // a search is being set up already
    // Each run starts clean: both flags are down, the edit is editable with its default palette,
    // and the previous run's labels and hits are gone.
    FCancelRequested = false;
    SearchStarted = false;
    ButtonSearch->setEnabled(true);
    EditName->setEnabled(true);
    EditName->setPalette(QPalette());
    LabelScanning->clear();
    LabelHits->clear();
    ListBoxFound->clear();

    show();
    raise();
    activateWindow();

    QEventLoop Loop;
    Waiting = &Loop;
    // When a decision was made before the loop existed, EndWait had no loop to quit, so waiting is
    // skipped.
    if (!FCancelRequested && !SearchStarted)
        Loop.exec();
    // Cleared before returning, so a later EndWait never reaches a loop that has already ended.
    Waiting = nullptr;

    // After Search the window stays up to show progress; only a cancel hides it here.
    if (FCancelRequested)
        hide();
    return SearchStarted;
}

// Ignored once the button is disabled, so the pattern is prepared only once per Execute.
void TFindDialog::ButtonSearchClick() {
    if (!ButtonSearch->isEnabled())
        return;
    EditName->setEnabled(false);
    // The disabled edit takes the window's inactive background as its base, so it visibly reads as
    // frozen.
    QPalette Inactive = EditName->palette();
    Inactive.setColor(QPalette::Base, palette().color(QPalette::Inactive, QPalette::Window));
    EditName->setPalette(Inactive);
    ButtonSearch->setEnabled(false);
    ButtonCancel->setFocus();
    FPattern = PrepareFindPattern(EditName->text().toStdString());
    SearchStarted = true;
    EndWait();
}

void TFindDialog::ButtonCancelClick() {
    FCancelRequested = true;
    EndWait();
}

// Each hit is appended, and the hit count label follows the list's count.
void TFindDialog::AddFound(const std::string& Name) {
    ListBoxFound->addItem(EngineText(Name));
    const int Count = ListBoxFound->count();
    // For example, with 8 hits and VisibleHits 5 the bar is set to 3, so hits 4 to 8 show.
    if (Count > VisibleHits) {
        // The view updates its scroll range only when it lays out the new line, later; the
        // range it will get is known now (one step per line, VisibleHits lines in view).
        QScrollBar* Bar = ListBoxFound->verticalScrollBar();
        // The range is only raised here, never lowered.
        if (Bar->maximum() < Count - VisibleHits)
            Bar->setRange(0, Count - VisibleHits);
        Bar->setValue(Count - VisibleHits);
    }
    LabelHits->setText(QString::number(Count));
}

void TFindDialog::SetLabelScanning(const std::string& Text) { LabelScanning->setText(EngineText(Text)); }

void TFindDialog::Hide() { hide(); }

void TFindDialog::reject() { ButtonCancelClick(); }

// Accepting the event still hides the window after the cancel.
void TFindDialog::closeEvent(QCloseEvent* Event) {
    ButtonCancelClick();
    Event->accept();
}

// Focus goes to the name edit only while it can be edited; during a search, Cancel keeps the
// focus.
void TFindDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (EditName->isEnabled())
        EditName->setFocus();
}

// Does nothing when no Execute is waiting.
void TFindDialog::EndWait() {
    if (Waiting)
        Waiting->quit();
}

} // namespace stickmend
