#pragma once
#include "ui/ListView.h"

#include <QSize>
#include <QStackedWidget>
#include <functional>

class QTreeView;
class QListView;
class QAbstractItemView;
class QItemSelectionModel;

namespace stickmend {

class FileListModel;
class GridCellDelegate;
class IconCaptionDelegate;
class FileListRow;

// The file list of the browser page ("ListView1"): one model shown either as a report with
// column headers or as large icons, small icons or a list; both views share the model and
// the selection. The engine fills it through the ListView interface; the main window reacts
// to its events through the callbacks and the views' signals.
class FileListView : public QStackedWidget, public ListView {
    Q_OBJECT
public:
    enum class Style { Icon, SmallIcon, List, Report };

    explicit FileListView(QWidget* Parent = nullptr);

    // ListView
    void AddColumn(const std::string& Caption, int Width) override;
    void Clear() override;
    ListItem* AddItem() override;
    int ItemCount() const override;
    ListItem* Item(int Index) const override;
    std::vector<ListItem*> SelectedItems() const override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void BeginListUpdate() override;
    void EndListUpdate() override;
    void Sort(TCustomDirectory& Shown) override;
    // The filter bar's filter (set by the window; none: every file).
    const FileFilter* Filter() const override { return ShownFilter; }
    const FileFilter* ShownFilter = nullptr;

    // Removes every column (and with them nothing else).
    void ClearColumns();
    int ColumnCount() const;
    QString ColumnCaption(int Column) const;
    int ColumnWidth(int Column) const;
    // Sorts with OnCompare.
    void SortItems();

    void SetViewStyle(Style Value);
    // The square of a thumbnail in big icons, in device-independent pixels (the pictures are
    // made at this size; small icons show them smaller).
    QSize ThumbnailSize() const;
    Style ViewStyle() const { return CurrentStyle; }

    int SelectedCount() const;
    bool IsSelected(int Index) const;
    void SetSelected(int Index, bool Value);
    void SelectAll();
    void ClearSelection();
    // Flips the selected state of every item.
    void InvertSelection();
    // The view that shows the list in the current style.
    QAbstractItemView* ActiveView() const;
    // Starts in-place editing of the first selected item's caption; false when none is selected.
    bool EditFirstSelected();
    QTreeView* ReportView() const { return Report; }
    QListView* IconView() const { return Icons; }
    FileListModel* Model() const { return Rows; }

    // The browser's part: its list-update counter and its comparison of two items.
    std::function<void()> OnBeginListUpdate;
    std::function<void()> OnEndListUpdate;
    std::function<int(const ListItem&, const ListItem&)> OnCompare;
    // A column header was clicked.
    std::function<void(int Column)> OnColumnClick;

private:
    void ApplyColumnWidths();
    void WidenToFit();

    FileListModel* Rows = nullptr;
    QTreeView* Report = nullptr;
    QListView* Icons = nullptr;
    QItemSelectionModel* Selection = nullptr;
    // The icon view's painters: one line in a whole cell for small icons and the list, two
    // lines under the icon for large icons.
    GridCellDelegate* Cells = nullptr;
    IconCaptionDelegate* Captions = nullptr;
    Style CurrentStyle = Style::Report;
};

} // namespace stickmend
