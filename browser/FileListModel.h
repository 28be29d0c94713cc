#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace stickmend {

class FileListRow;
class ListItem;

// The rows of the file list for Qt's views. Rows are owned here and added in bulk: between
// BeginBatch and EndBatch the views are told nothing and see one reset at the end, so a
// folder of 10,000 entries is filled in one step.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The column of the modified date.
    static constexpr int DateColumn = 2;
    // True when the name's decoration is the row's thumbnail rather than its type icon.
    static constexpr int ThumbnailRole = Qt::UserRole + 1;

    explicit FileListModel(QObject* Parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    // The name column is editable when OnRename is set; an accepted edit goes to OnRename,
    // and the caption takes the text only when it returns true.
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
    std::function<bool(FileListRow& Row, const QString& Text)> OnRename;

    void AddColumn(const QString& Caption, int Width);
    void ClearColumns();
    int ColumnWidth(int Column) const;

    void Clear();
    FileListRow* AddRow();
    int RowCount() const { return static_cast<int>(Rows.size()); }
    FileListRow* Row(int Index) const;

    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return BatchDepth > 0; }

    // Stable sort by Compare (negative: first before second); the views keep their
    // selection and current row.
    void SortRows(const std::function<int(const ListItem&, const ListItem&)>& Compare);

    // The icon views show the rows' thumbnails in place of their type icons.
    void SetThumbnailsShown(bool Shown);
    bool ThumbnailsShown() const { return WithThumbnails; }

    // Called by a row whose texts changed.
    void RowChanged(const FileListRow& Row);

private:
    void Renumber();

    std::vector<std::unique_ptr<FileListRow>> Rows;
    QStringList Headers;
    std::vector<int> Widths;
    int BatchDepth = 0;
    bool WithThumbnails = false;
};

} // namespace stickmend
