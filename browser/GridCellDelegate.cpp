/*
 * Keeps each item's painted width two pixels narrower than the grid cell.
 */
#include "browser/GridCellDelegate.h"

namespace stickmend {

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    Size.setWidth(CellWidth - 2);
    return Size;
}

} // namespace stickmend
