#pragma once
#include <QStyledItemDelegate>

namespace stickmend {

// The item painter of the file list's small-icon and list styles: an item is as wide as its
// grid cell, so a name is cut where the cell ends, not where the first name of the list ended
// (the view gives every item the size of the first one).
class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridCellDelegate(QObject* Parent = nullptr) : QStyledItemDelegate(Parent) {}

    // The width of an item (the view's grid cell).
    void SetCellWidth(int Width) { CellWidth = Width; }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

private:
    int CellWidth = 150;
};

} // namespace stickmend
