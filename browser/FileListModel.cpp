/*
 * Presents owned FileListRow objects as a flat Qt table; each row keeps its own index in Row and
 * reports edits through RowChanged. BeginBatch and EndBatch nest by a depth counter and wrap all
 * edits in one model reset; inside a batch the add, clear and sort methods change storage only.
 * SortRows reorders rows and moves persistent indexes with them.
 */
#include "browser/FileListModel.h"

#include "browser/AppIcons.h"
#include "browser/FileListRow.h"
#include "volume/TNode.h"

#include <QFont>
#include <QPixmap>

#include <algorithm>

namespace stickmend {

FileListModel::FileListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

FileListModel::~FileListModel() = default;

int FileListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : RowCount();
}

int FileListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Headers.size());
}

QVariant FileListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= RowCount())
        return {};
    const FileListRow& R = *Rows[size_t(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return R.ColumnText(Index.column());
    case Qt::DecorationRole:
        if (Index.column() != 0)
            return {};
        // Without a shown thumbnail the icon comes from the row's icon key, themed by whether the
        // row is a folder.
        if (WithThumbnails && R.HasThumbnail())
            return R.ThumbnailIcon();
        return ThemedIcon(QString::fromStdString(R.IconKey()), R.IsFolder());
    case Qt::TextAlignmentRole:
        // The size column reads like numbers.
        if (Index.column() == 1)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::FontRole:
        // A date read from inside the file is set in italics (the rest of the view's font stays).
        if (Index.column() == DateColumn && R.DateFromFile()) {
            QFont Italic;
            Italic.setItalic(true);
            return Italic;
        }
        return {};
    case ThumbnailRole:
        return Index.column() == 0 && WithThumbnails && R.HasThumbnail();
    case Qt::ToolTipRole:
        if (Index.column() == DateColumn && R.DateFromFile())
            return QStringLiteral("Date from the file");
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& Index) const {
    Qt::ItemFlags Flags = QAbstractTableModel::flags(Index);
    // Only the name column becomes editable, and only while a rename handler is set.
    if (Index.isValid() && Index.column() == 0 && OnRename)
        Flags |= Qt::ItemIsEditable;
    return Flags;
}

bool FileListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (Role != Qt::EditRole || !Index.isValid() || Index.column() != 0 || Index.row() >= RowCount() || !OnRename)
        return false;
    FileListRow& R = *Rows[size_t(Index.row())];
    const QString Text = Value.toString();
    // The caption changes only after OnRename accepts; SetCaption then calls RowChanged so the
    // views repaint.
    if (!OnRename(R, Text))
        return false; // refused: the caption stays
    R.SetCaption(Text.toStdString());
    return true;
}

QVariant FileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= Headers.size())
        return {};
    if (Role == Qt::DisplayRole)
        return Headers[Section];
    return {};
}

void FileListModel::AddColumn(const QString& Caption, int Width) {
    const int At = static_cast<int>(Headers.size());
    // Inside a batch the insert is not announced; the reset at EndBatch covers it.
    if (!InBatch())
        beginInsertColumns({}, At, At);
    Headers.push_back(Caption);
    Widths.push_back(Width);
    if (!InBatch())
        endInsertColumns();
}

void FileListModel::ClearColumns() {
    // With no columns, the range 0 to -1 would be invalid for beginRemoveColumns.
    if (Headers.isEmpty())
        return;
    if (!InBatch())
        beginRemoveColumns({}, 0, static_cast<int>(Headers.size()) - 1);
    Headers.clear();
    Widths.clear();
    if (!InBatch())
        endRemoveColumns();
}

int FileListModel::ColumnWidth(int Column) const {
    return Column >= 0 && size_t(Column) < Widths.size() ? Widths[size_t(Column)] : 0;
}

void FileListModel::Clear() {
    if (Rows.empty())
        return;
    if (!InBatch())
        beginResetModel();
    Rows.clear();
    if (!InBatch())
        endResetModel();
}

FileListRow* FileListModel::AddRow() {
    const int At = RowCount();
    if (!InBatch())
        beginInsertRows({}, At, At);
    Rows.push_back(std::make_unique<FileListRow>(this));
    // The new row learns its index so that RowChanged can find it without a search.
    Rows.back()->Row = At;
    if (!InBatch())
        endInsertRows();
    return Rows.back().get();
}

FileListRow* FileListModel::Row(int Index) const {
    return Index >= 0 && Index < RowCount() ? Rows[size_t(Index)].get() : nullptr;
}

void FileListModel::BeginBatch() {
    // Only the outermost BeginBatch starts the reset; nested pairs only count, so two nested
    // batches give one reset.
    if (BatchDepth++ == 0)
        beginResetModel();
}

void FileListModel::EndBatch() {
    // An unmatched EndBatch at depth 0 does nothing instead of ending a reset that never began.
    if (BatchDepth > 0 && --BatchDepth == 0)
        endResetModel();
}

void FileListModel::SortRows(const std::function<int(const ListItem&, const ListItem&)>& Compare) {
    if (Rows.size() < 2)
        return;
    // Inside a batch the coming reset stands in for layout signals, so persistent indexes need no
    // mapping.
    if (InBatch()) {
        std::stable_sort(Rows.begin(), Rows.end(),
                         [&](const auto& A, const auto& B) { return Compare(*A, *B) < 0; });
        Renumber();
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current row) are tied to row objects before sorting, because
    // their row numbers refer to the old order.
    const QModelIndexList Before = persistentIndexList();
    std::vector<FileListRow*> Held;
    Held.reserve(size_t(Before.size()));
    for (const QModelIndex& I : Before)
        Held.push_back(I.isValid() ? Rows[size_t(I.row())].get() : nullptr);
    std::stable_sort(Rows.begin(), Rows.end(),
                     [&](const auto& A, const auto& B) { return Compare(*A, *B) < 0; });
    Renumber();
    QModelIndexList After;
    After.reserve(Before.size());
    for (qsizetype I = 0; I < Before.size(); ++I)
        After.push_back(Held[size_t(I)] ? index(Held[size_t(I)]->Row, Before[I].column()) : QModelIndex());
    changePersistentIndexList(Before, After);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileListModel::RowChanged(const FileListRow& R) {
    // Ignored while batching, and for a row whose Row no longer points at it in Rows.
    if (InBatch() || R.Row < 0 || R.Row >= RowCount() || Rows[size_t(R.Row)].get() != &R)
        return;
    // The whole row is refreshed; with no columns, max keeps the last column at 0.
    emit dataChanged(index(R.Row, 0), index(R.Row, std::max(0, columnCount() - 1)));
}

void FileListModel::Renumber() {
    for (size_t I = 0; I < Rows.size(); ++I)
        Rows[I]->Row = static_cast<int>(I);
}

void FileListModel::SetThumbnailsShown(bool Shown) {
    if (WithThumbnails == Shown)
        return;
    WithThumbnails = Shown;
    if (!Rows.empty())
        emit dataChanged(index(0, 0), index(RowCount() - 1, 0), {Qt::DecorationRole});
}

} // namespace stickmend
