#include "browser/SlowClickEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace stickmend {

SlowClickEdit::SlowClickEdit(QAbstractItemView* Watched, int EditColumn)
    : QObject(Watched), View(Watched), Column(EditColumn) {
    Wait.setSingleShot(true);
    connect(&Wait, &QTimer::timeout, this, [this] { Fire(); });
    Port = View->viewport();
    View->installEventFilter(this);
    Port->installEventFilter(this);
}

void SlowClickEdit::Cancel() {
    Wait.stop();
    Pressed = QPersistentModelIndex();
    PressOnSelected = false;
}

bool SlowClickEdit::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == View) {
        switch (Event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason Reason = static_cast<QFocusEvent*>(Event)->reason();
            if (Reason == Qt::MouseFocusReason || Reason == Qt::ActiveWindowFocusReason)
                FocusJustCame = true;
            break;
        }
        case QEvent::FocusOut:
        case QEvent::KeyPress:
            Cancel();
            FocusJustCame = false;
            break;
        default:
            break;
        }
        return false;
    }
    // (Only the pointers are compared: the view may be half destroyed when its last events
    // arrive.)
    if (Watched != Port)
        return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        // Any press ends a wait: a second click makes the first one part of a double-click.
        const bool WasWaiting = Wait.isActive();
        Cancel();
        const bool FirstAfterFocus = FocusJustCame;
        FocusJustCame = false;
        if (WasWaiting || FirstAfterFocus || Mouse->button() != Qt::LeftButton ||
            (Mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
            break;
        const QModelIndex Index = View->indexAt(Mouse->position().toPoint());
        QItemSelectionModel* Selection = View->selectionModel();
        if (!Index.isValid() || !Selection || !View->hasFocus())
            break;
        const QModelIndex Name = Index.siblingAtColumn(Column);
        // Only the one selected item: with several selected, a click selects it alone.
        if (Selection->isRowSelected(Name.row(), Name.parent()) && Selection->selectedRows(Column).size() == 1 &&
            (Name.flags() & Qt::ItemIsEditable)) {
            Pressed = Name;
            PressOnSelected = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (!PressOnSelected || Mouse->button() != Qt::LeftButton)
            break;
        const QModelIndex Index = View->indexAt(Mouse->position().toPoint());
        PressOnSelected = false;
        if (Index.isValid() && Pressed.isValid() && Index.siblingAtColumn(Column) == Pressed)
            Wait.start(QApplication::doubleClickInterval());
        else
            Pressed = QPersistentModelIndex();
        break;
    }
    case QEvent::MouseButtonDblClick:
        Cancel();
        break;
    default:
        break;
    }
    return false;
}

void SlowClickEdit::Fire() {
    const QModelIndex Name = Pressed;
    Pressed = QPersistentModelIndex();
    // The item must still be the one selected item of a shown view with the focus: a refill
    // (a folder opened), a new selection or another window in between ends the gesture.
    QItemSelectionModel* Selection = View->selectionModel();
    if (!Name.isValid() || !Selection || !View->isVisible() || !View->hasFocus())
        return;
    if (!Selection->isRowSelected(Name.row(), Name.parent()) || Selection->selectedRows(Column).size() != 1)
        return;
    View->setCurrentIndex(Name);
    View->edit(Name);
}

} // namespace stickmend
