#pragma once
#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

class QAbstractItemView;

namespace stickmend {

// Renaming by a second, slow click on a name, as desktop file lists do: a click on the one
// selected item of a view that already had the keyboard focus opens the rename box once the
// double-click interval has passed without a second click. The click that selects an item,
// the click that brings the focus (or the window) and either click of a double-click start
// nothing; a press elsewhere, a key, a refill or a change of the selection in the meantime
// drops the pending rename. The view's own SelectedClicked trigger must be off.
class SlowClickEdit : public QObject {
    Q_OBJECT
public:
    // Watches View (and its viewport); Column is the column whose items may be renamed.
    explicit SlowClickEdit(QAbstractItemView* View, int Column = 0);

    // A rename is waiting for the double-click interval to pass.
    bool Pending() const { return Wait.isActive(); }
    void Cancel();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Fire();

    QAbstractItemView* View;
    QWidget* Port;
    int Column;
    QTimer Wait;
    QPersistentModelIndex Pressed;
    // The press hit the only selected item, and the view had the focus before it.
    bool PressOnSelected = false;
    // The focus came by a click or with the window: the next press is that click.
    bool FocusJustCame = false;
};

} // namespace stickmend
