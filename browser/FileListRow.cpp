/*
 * Holds one list row's texts, icon key, node and thumbnail, and after each change calls the owning
 * model's RowChanged so that the views repaint that row.
 */
#include "browser/FileListRow.h"

#include "browser/FileListModel.h"
#include "fat/DisplayName.h"
#include "volume/TCustomFile.h"
#include "volume/TNode.h"

#include <QPainter>

namespace stickmend {

void FileListRow::SetCaption(const std::string& Text) {
    CaptionText = Text;
    Changed();
}

std::string FileListRow::SubItem(int Index) const {
    return Index >= 0 && Index < SubItemCount() ? SubItems[size_t(Index)] : std::string();
}

void FileListRow::AddSubItem(const std::string& Text) {
    SubItems.push_back(Text);
    Changed();
}

void FileListRow::SetSubItem(int Index, const std::string& Text) {
    if (Index < 0)
        return;
    if (Index >= SubItemCount())
        SubItems.resize(size_t(Index) + 1);
    SubItems[size_t(Index)] = Text;
    Changed();
}

void FileListRow::SetData(TNode* Value) {
    Node = Value;
    // Both flags are taken once here so that painting needs no node; a null node, or one that is
    // not a TCustomFile, clears the date flag.
    Folder = Value && Value->IsDirectory();
    auto* File = dynamic_cast<const TCustomFile*>(Value);
    FileDate = File && File->DateFromFile;
    Changed();
}

void FileListRow::SetThumbnail(const QImage& Image, const QSize& Square) {
    Thumb = Image;
    // (A thumbnail made for big icons, shown in small ones, is made smaller.)
    const QImage Fitting = Image.width() > Square.width() || Image.height() > Square.height()
                               ? Image.scaled(Square, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : Image;
    // The canvas is always Square in size; e.g. a 64 × 40 thumbnail on a 48-pixel square becomes
    // 48 × 30 and is drawn at (0, 9).
    QImage Canvas(Square, QImage::Format_ARGB32_Premultiplied);
    Canvas.fill(Qt::transparent);
    QPainter Paint(&Canvas);
    Paint.drawImage((Canvas.width() - Fitting.width()) / 2, (Canvas.height() - Fitting.height()) / 2, Fitting);
    Paint.end();
    ThumbIcon = QPixmap::fromImage(Canvas);
    Changed();
}

void FileListRow::SetIcon(const std::string& IconKey) {
    Icon = IconKey;
    Changed();
}

QString FileListRow::ColumnText(int Column) const {
    // Column n > 0 shows sub-item n - 1; a column past the sub-items shows empty text.
    const std::string& Bytes = Column == 0 ? CaptionText : Column - 1 < SubItemCount() ? SubItems[size_t(Column - 1)] : std::string();
    return QString::fromStdString(BytesToDisplayText(Bytes));
}

void FileListRow::Changed() {
    if (Model)
        Model->RowChanged(*this);
}

} // namespace stickmend
