#pragma once
#include "ui/ListView.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <string>
#include <vector>

namespace stickmend {

class FileListModel;

// One row of the file list: the engine's texts as it set them, the icon key and the node the
// row carries (not owned). Changes after the row was added are announced to the model.
class FileListRow : public ListItem {
public:
    explicit FileListRow(FileListModel* Owner) : Model(Owner) {}

    std::string Caption() const override { return CaptionText; }
    void SetCaption(const std::string& Text) override;
    int SubItemCount() const override { return static_cast<int>(SubItems.size()); }
    std::string SubItem(int Index) const override;
    void AddSubItem(const std::string& Text) override;
    void SetSubItem(int Index, const std::string& Text) override;
    void SetIcon(const std::string& IconKey) override;
    TNode* Data() const override { return Node; }
    void SetData(TNode* Value) override;
    // Whether the node was a folder when it was set: painting never looks at the node.
    bool IsFolder() const { return Folder; }
    // Whether the node's date was read from inside the file (set with the node).
    bool DateFromFile() const { return FileDate; }
    // The picture's thumbnail for the icon views (ThumbnailLoader); none until one was made.
    bool HasThumbnail() const { return !Thumb.isNull(); }
    const QImage& Thumbnail() const { return Thumb; }
    // The thumbnail centred on a clear square of Square (the icon size), so that every item
    // of the view keeps its caption at the same height.
    const QPixmap& ThumbnailIcon() const { return ThumbIcon; }
    void SetThumbnail(const QImage& Image, const QSize& Square);

    // The texts as shown (stored bytes turned into UTF-8 display text); column 0 the caption.
    QString ColumnText(int Column) const;
    const std::string& IconKey() const { return Icon; }

    int Row = -1; // position in the model, kept up to date by the model

private:
    void Changed();

    FileListModel* Model = nullptr;
    std::string CaptionText;
    std::vector<std::string> SubItems;
    std::string Icon;
    TNode* Node = nullptr;
    bool Folder = false;
    bool FileDate = false;
    QImage Thumb;
    QPixmap ThumbIcon;
};

} // namespace stickmend
