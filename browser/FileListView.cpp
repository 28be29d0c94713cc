#include "browser/FileListView.h"

#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/GridCellDelegate.h"
#include "browser/IconCaptionDelegate.h"
#include "browser/Scaling.h"
#include "browser/SlowClickEdit.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>

#include <algorithm>

namespace stickmend {

FileListView::FileListView(QWidget* Parent) : QStackedWidget(Parent) {
    setObjectName(QStringLiteral("ListView1"));
    setAccessibleName(QStringLiteral("File list"));
    Rows = new FileListModel(this);
    Selection = new QItemSelectionModel(Rows, this);

    Report = new QTreeView(this);
    Report->setObjectName(QStringLiteral("ListView1Report"));
    Report->setAccessibleName(QStringLiteral("File list"));
    Report->setModel(Rows);
    Report->setSelectionModel(Selection);
    Report->setRootIsDecorated(false);
    Report->setItemsExpandable(false);
    Report->setUniformRowHeights(true);
    Report->setAllColumnsShowFocus(true);
    Report->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Report->setSelectionBehavior(QAbstractItemView::SelectRows);
    // F2, or a slow second click on the selected name (SlowClickEdit; the view's own trigger
    // also renamed on the click that brought the focus back to the list).
    Report->setEditTriggers(QAbstractItemView::EditKeyPressed);
    new SlowClickEdit(Report);
    Report->header()->setSectionsMovable(false);
    Report->header()->setStretchLastSection(false);
    // The list sorts itself (the browser's comparison), never the view: with the view's
    // sorting off, the header's sections are made clickable again, for the header clicks.
    Report->setSortingEnabled(false);
    Report->header()->setSectionsClickable(true);
    connect(Report->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        if (OnColumnClick)
            OnColumnClick(Column);
    });

    Icons = new QListView(this);
    Icons->setObjectName(QStringLiteral("ListView1Icons"));
    Icons->setAccessibleName(QStringLiteral("File list"));
    Icons->setModel(Rows);
    Icons->setSelectionModel(Selection);
    Icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole rows, as the report selects them: the list's selected items are its selected
    // rows (an icon view would otherwise select the name's cell alone).
    Icons->setSelectionBehavior(QAbstractItemView::SelectRows);
    Icons->setEditTriggers(QAbstractItemView::EditKeyPressed);
    new SlowClickEdit(Icons);
    Icons->setUniformItemSizes(true);
    Icons->setLayoutMode(QListView::Batched);
    Icons->setBatchSize(500);
    Icons->setResizeMode(QListView::Adjust);
    Icons->setMovement(QListView::Static);
    Cells = new GridCellDelegate(this);
    Captions = new IconCaptionDelegate(this);
    Icons->setItemDelegate(Cells);

    addWidget(Report);
    addWidget(Icons);
    setCurrentWidget(Report);
    // Column widths come back whenever the model is reset with new columns.
    connect(Rows, &QAbstractItemModel::columnsInserted, this, [this] { ApplyColumnWidths(); });
    connect(Rows, &QAbstractItemModel::modelReset, this, [this] { WidenToFit(); });
    Report->header()->setResizeContentsPrecision(200);
}

void FileListView::AddColumn(const std::string& Caption, int Width) {
    Rows->AddColumn(QString::fromStdString(Caption), Width);
    ApplyColumnWidths();
}

void FileListView::ClearColumns() { Rows->ClearColumns(); }

int FileListView::ColumnCount() const { return Rows->columnCount(); }

QString FileListView::ColumnCaption(int Column) const {
    return Rows->headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int FileListView::ColumnWidth(int Column) const { return Report->columnWidth(Column); }

void FileListView::ApplyColumnWidths() {
    for (int C = 0; C < Rows->columnCount(); ++C)
        Report->setColumnWidth(C, Scaled(this, Rows->ColumnWidth(C)));
}

void FileListView::WidenToFit() {
    // The columns keep the drive's widths, but a date or type the width would cut is given
    // the room it needs (up to twice the width): a clipped "14.11.2023 22…" tells nothing.
    for (int C = 1; C < Rows->columnCount(); ++C) {
        const int Given = Scaled(this, Rows->ColumnWidth(C));
        const int Needed = Rows->RowCount() ? static_cast<QAbstractItemView*>(Report)->sizeHintForColumn(C) : 0;
        Report->setColumnWidth(C, std::max(Report->columnWidth(C), std::min(std::max(Given, Needed), 2 * Given)));
    }
}

void FileListView::Clear() {
    // The view hides itself while the items go, so nothing half-deleted is painted.
    const bool Updates = updatesEnabled();
    setUpdatesEnabled(false);
    Rows->Clear();
    setUpdatesEnabled(Updates);
}

ListItem* FileListView::AddItem() { return Rows->AddRow(); }

int FileListView::ItemCount() const { return Rows->RowCount(); }

ListItem* FileListView::Item(int Index) const { return Rows->Row(Index); }

std::vector<ListItem*> FileListView::SelectedItems() const {
    QModelIndexList Selected = Selection->selectedRows(0);
    std::vector<int> Numbers;
    Numbers.reserve(size_t(Selected.size()));
    for (const QModelIndex& I : Selected)
        Numbers.push_back(I.row());
    std::sort(Numbers.begin(), Numbers.end());
    std::vector<ListItem*> Out;
    Out.reserve(Numbers.size());
    for (int N : Numbers)
        if (FileListRow* R = Rows->Row(N))
            Out.push_back(R);
    return Out;
}

void FileListView::BeginUpdate() { Rows->BeginBatch(); }

void FileListView::EndUpdate() { Rows->EndBatch(); }

void FileListView::BeginListUpdate() {
    if (OnBeginListUpdate)
        OnBeginListUpdate();
}

void FileListView::EndListUpdate() {
    if (OnEndListUpdate)
        OnEndListUpdate();
}

void FileListView::Sort(TCustomDirectory&) { SortItems(); }

void FileListView::SortItems() {
    if (OnCompare)
        Rows->SortRows(OnCompare);
}

void FileListView::SetViewStyle(Style Value) {
    CurrentStyle = Value;
    Rows->SetThumbnailsShown(Value == Style::Icon || Value == Style::SmallIcon);
    if (Value == Style::Report) {
        setCurrentWidget(Report);
        return;
    }
    const int Large = ThumbnailSize().width(), Small = Scaled(this, 16);
    switch (Value) {
    case Style::Icon: {
        // The icon above its name; a long name takes two lines (IconCaptionDelegate). The
        // square is a photo's thumbnail, large enough to tell photos apart; type icons are
        // drawn at half its size in its middle.
        Icons->setViewMode(QListView::IconMode);
        Icons->setFlow(QListView::LeftToRight);
        Icons->setIconSize(QSize(Large, Large));
        // A cell holds a whole 8.3 name on one line; longer names take a second one.
        const int Width = std::max(Large + Scaled(this, 16), Icons->fontMetrics().horizontalAdvance(QStringLiteral("00000000.000")) +
                                                                 Scaled(this, 12));
        const int Height = std::max(Scaled(this, 72), Large + IconCaptionDelegate::MaxLines *
                                                                  Icons->fontMetrics().lineSpacing() + Scaled(this, 12));
        Captions->SetCellWidth(Width);
        Icons->setGridSize(QSize(Width, Height));
        Icons->setItemDelegate(Captions);
        Icons->setWordWrap(true);
        Icons->setTextElideMode(Qt::ElideRight);
        break;
    }
    case Style::SmallIcon:
        // Small icons with the name beside them, row by row.
        Icons->setViewMode(QListView::ListMode);
        Icons->setFlow(QListView::LeftToRight);
        Icons->setIconSize(QSize(Small, Small));
        Icons->setGridSize(QSize(Scaled(this, 150), Scaled(this, 20)));
        Cells->SetCellWidth(Scaled(this, 150));
        Icons->setItemDelegate(Cells);
        Icons->setWordWrap(false);
        Icons->setTextElideMode(Qt::ElideRight);
        break;
    default:
        // A list: column after column, top to bottom.
        Icons->setViewMode(QListView::ListMode);
        Icons->setFlow(QListView::TopToBottom);
        Icons->setIconSize(QSize(Small, Small));
        Icons->setGridSize(QSize(Scaled(this, 150), Scaled(this, 20)));
        Cells->SetCellWidth(Scaled(this, 150));
        Icons->setItemDelegate(Cells);
        Icons->setWordWrap(false);
        Icons->setTextElideMode(Qt::ElideRight);
        break;
    }
    Icons->setWrapping(true);
    Icons->setResizeMode(QListView::Adjust);
    Icons->setMovement(QListView::Static);
    setCurrentWidget(Icons);
}

QSize FileListView::ThumbnailSize() const {
    const int Side = Scaled(this, 96);
    return {Side, Side};
}

int FileListView::SelectedCount() const { return static_cast<int>(Selection->selectedRows(0).size()); }

bool FileListView::IsSelected(int Index) const {
    return Selection->isRowSelected(Index, {});
}

void FileListView::SetSelected(int Index, bool Value) {
    if (Index < 0 || Index >= ItemCount())
        return;
    Selection->select(Rows->index(Index, 0), (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                 QItemSelectionModel::Rows);
}

void FileListView::SelectAll() {
    if (ItemCount() == 0)
        return;
    QItemSelection All(Rows->index(0, 0), Rows->index(ItemCount() - 1, 0));
    Selection->select(All, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void FileListView::ClearSelection() { Selection->clearSelection(); }

void FileListView::InvertSelection() {
    if (ItemCount() == 0)
        return;
    QItemSelection All(Rows->index(0, 0), Rows->index(ItemCount() - 1, 0));
    Selection->select(All, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

bool FileListView::EditFirstSelected() {
    QModelIndexList Selected = Selection->selectedRows(0);
    if (Selected.isEmpty())
        return false;
    QModelIndex First = Selected.front();
    for (const QModelIndex& I : Selected)
        if (I.row() < First.row())
            First = I;
    QAbstractItemView* View = ActiveView();
    View->setCurrentIndex(First);
    View->edit(First);
    return true;
}

QAbstractItemView* FileListView::ActiveView() const {
    return CurrentStyle == Style::Report ? static_cast<QAbstractItemView*>(Report) : Icons;
}

} // namespace stickmend
