#pragma once
#include <QStringList>
#include <QStyledItemDelegate>

namespace stickmend {

// The item painter of the file list's large-icon style: the icon above its name, and the name
// on up to two lines, broken between words where it can and inside a word where it must, the
// rest cut with "…". Every item is as high as two lines, so the grid stays even.
class IconCaptionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int MaxLines = 2;

    explicit IconCaptionDelegate(QObject* Parent = nullptr);

    // The width of an item (the view's grid cell).
    void SetCellWidth(int Width) { CellWidth = Width; }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    // The rename box lies over the name, centred as the name is (the style would put it where
    // its own text goes: lower, and from the cell's left edge).
    void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                              const QModelIndex& Index) const override;

    // The lines Text takes in Width pixels with Font: at most MaxLines, the last one cut with
    // "…" when the name needs more.
    static QStringList CaptionLines(const QString& Text, const QFont& Font, int Width);

private:
    // The room beside the caption inside a cell, on each side.
    int Margin() const;

    int CellWidth = 84;
};

} // namespace stickmend
