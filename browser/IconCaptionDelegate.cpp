/*
 * Paints file-list items as an icon square with a caption of up to MaxLines lines below it, and
 * places the rename editor over that caption. paint uses CaptionLines for the wrapping. It lets
 * the style draw the cell and thumbnails, and draws type icons, the caption, its highlight and its
 * focus frame itself. sizeHint gives every item the same height whatever its name, with a width
 * taken from SetCellWidth.
 */
#include "browser/IconCaptionDelegate.h"

#include "browser/FileListModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

namespace stickmend {

IconCaptionDelegate::IconCaptionDelegate(QObject* Parent) : QStyledItemDelegate(Parent) {}

// The same 3 pixels serve as the caption's side inset, the gap under the icon square, and the
// padding in sizeHint.
int IconCaptionDelegate::Margin() const { return 3; }

QStringList IconCaptionDelegate::CaptionLines(const QString& Text, const QFont& Font, int Width) {
    QStringList Lines;
    if (Text.isEmpty() || Width <= 0)
        return Lines;
    const QFontMetrics Metrics(Font);
    QTextLayout Layout(Text, Font);
    QTextOption Options;
    Options.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Layout.setTextOption(Options);
    Layout.beginLayout();
    for (;;) {
        QTextLine Line = Layout.createLine();
        if (!Line.isValid())
            break;
        Line.setLineWidth(Width);
        // With MaxLines 2 this happens on the second line. Instead of the layout's own second
        // line, it takes everything from that line's start, so a name needing three lines becomes
        // two, the last one cut.
        if (Lines.size() == MaxLines - 1) {
            // The last line takes the rest of the name, cut when it does not fit.
            Lines << Metrics.elidedText(Text.mid(Line.textStart()).trimmed(), Qt::ElideRight, Width);
            break;
        }
        // Trimmed so that the spaces at a word break do not shift the centred line.
        Lines << Text.mid(Line.textStart(), Line.textLength()).trimmed();
    }
    Layout.endLayout();
    return Lines;
}

void IconCaptionDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const {
    QStyleOptionViewItem Opt = Option;
    initStyleOption(&Opt, Index);
    const QString Text = Opt.text;
    Opt.text.clear();
    const bool Selected = Opt.state & QStyle::State_Selected;
    // Disabled wins over active: a disabled item in an active window uses the Disabled group, and
    // an enabled one in an inactive window uses Inactive.
    const QPalette::ColorGroup Group = !(Opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (Opt.state & QStyle::State_Active)  ? QPalette::Normal
                                                                             : QPalette::Inactive;
    // The style draws the cell and the icon at its top; the caption, its highlight and its
    // focus frame are ours: a style highlights and frames the text it would draw, which for
    // the cleared text is a sliver, and the caption in the highlighted-text colour would then
    // be white on white.
    const bool Focus = Opt.state & QStyle::State_HasFocus;
    Opt.state &= ~QStyle::State_HasFocus;
    // A thumbnail fills the square; a type icon takes half of it, at the square's foot (just
    // above its name), drawn here rather than by the style.
    const bool Thumbnail = Index.data(FileListModel::ThumbnailRole).toBool();
    const QIcon::Mode Mode = Selected ? QIcon::Selected : QIcon::Normal;
    QPixmap TypeIcon;
    if (Selected)
        Opt.state &= ~QStyle::State_Selected;
    if (Thumbnail) {
        // The style now sees an unselected item and would draw the thumbnail in Normal mode, so
        // the Selected-mode pixmap is baked into the icon.
        if (Selected)
            Opt.icon = QIcon(Opt.icon.pixmap(Opt.decorationSize, Mode));
    } else {
        // Half the square, at least 32 and at most the square: a 96×96 square gives 48×48, a 48×48
        // one gives 32×32, and a 24×24 one gives 24×24.
        const QSize Half = (Opt.decorationSize / 2).expandedTo(QSize(32, 32)).boundedTo(Opt.decorationSize);
        TypeIcon = Opt.icon.pixmap(Half, Opt.widget ? Opt.widget->devicePixelRatioF() : 1.0, Mode);
        Opt.icon = QIcon();
    }
    QStyle* Style = Opt.widget ? Opt.widget->style() : QApplication::style();
    Style->drawControl(QStyle::CE_ItemViewItem, &Opt, Painter, Opt.widget);
    if (!TypeIcon.isNull()) {
        const QSize Shown = TypeIcon.deviceIndependentSize().toSize();
        // Centred across the cell, with its bottom on the square's bottom: with a 96 square,
        // margin 3 and a 48 icon, it starts 51 below the cell's top.
        const QPoint At(Opt.rect.left() + (Opt.rect.width() - Shown.width()) / 2,
                        Opt.rect.top() + Margin() + Opt.decorationSize.height() - Shown.height());
        Painter->drawPixmap(At, TypeIcon);
    }

    const QRect Area = Opt.rect.adjusted(Margin(), Opt.decorationSize.height() + Margin(), -Margin(), 0);
    const QStringList Lines = CaptionLines(Text, Opt.font, Area.width());
    const QFontMetrics Metrics(Opt.font);
    Painter->save();
    if (!Lines.isEmpty() && (Selected || Focus)) {
        int Widest = 0;
        for (const QString& Line : Lines)
            Widest = std::max(Widest, Metrics.horizontalAdvance(Line));
        // The highlight hugs the widest line plus a margin on each side, no wider than the area:
        // lines of 40 and 60 pixels in a 78-wide area give 66.
        const int Width = std::min(Area.width(), Widest + 2 * Margin());
        // The height counts the spacing of each line but only the last line's own height: two
        // lines with spacing 17 and height 16 give 33.
        const int Height = int(Lines.size() - 1) * Metrics.lineSpacing() + Metrics.height();
        const QRect Caption(Area.left() + (Area.width() - Width) / 2, Area.top(), Width, Height);
        if (Selected)
            Painter->fillRect(Caption, Opt.palette.brush(Group, QPalette::Highlight));
        if (Focus) {
            QStyleOptionFocusRect Frame;
            Frame.QStyleOption::operator=(Opt);
            Frame.rect = Caption;
            Frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            // The frame's background is what lies under it: the highlight when selected, the base
            // otherwise.
            Frame.backgroundColor = Opt.palette.color(Group, Selected ? QPalette::Highlight : QPalette::Base);
            Style->drawPrimitive(QStyle::PE_FrameFocusRect, &Frame, Painter, Opt.widget);
        }
    }
    Painter->setFont(Opt.font);
    Painter->setPen(Opt.palette.color(Group, Selected ? QPalette::HighlightedText : QPalette::Text));
    int Top = Area.top();
    for (const QString& Line : Lines) {
        // Each line is centred in a row one font-height tall, and the rows are lineSpacing apart,
        // which matches the highlight's height.
        Painter->drawText(QRect(Area.left(), Top, Area.width(), Metrics.height()), Qt::AlignHCenter | Qt::AlignTop, Line);
        Top += Metrics.lineSpacing();
    }
    Painter->restore();
}

void IconCaptionDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                                               const QModelIndex& Index) const {
    QStyleOptionViewItem Opt = Option;
    initStyleOption(&Opt, Index);
    const QFontMetrics Metrics(Opt.font);
    const int Height = std::max(Editor->sizeHint().height(), Metrics.height() + 4);
    // The box starts where the name does; a little wider than the cell when the cell is narrow.
    const int Top = Opt.rect.top() + Opt.decorationSize.height() + Margin() - (Height - Metrics.height()) / 2;
    Editor->setGeometry(QRect(Opt.rect.left(), Top, Opt.rect.width(), Height));
    if (auto* Line = qobject_cast<QLineEdit*>(Editor))
        Line->setAlignment(Qt::AlignHCenter);
}

QSize IconCaptionDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
    QStyleOptionViewItem Opt = Option;
    initStyleOption(&Opt, Index);
    const QFontMetrics Metrics(Opt.font);
    // Two pixels under the cell width, but never narrower than the square with its margins:
    // CellWidth 84 and a 64 square give 82.
    const int Width = std::max(CellWidth - 2, Opt.decorationSize.width() + 2 * Margin());
    // The height allows MaxLines lines whatever the name: a 64 square, margin 3 and line spacing
    // 16 give 102.
    return {Width, Opt.decorationSize.height() + 2 * Margin() + MaxLines * Metrics.lineSpacing()};
}

} // namespace stickmend
