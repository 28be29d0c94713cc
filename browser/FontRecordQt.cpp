/*
 * Converts between the settings' FontRecord and Qt fonts and colours, and applies a record's font
 * and colour to a widget.
 */
#include "browser/FontRecordQt.h"

#include <QWidget>

namespace stickmend {

QFont FontFromRecord(const FontRecord& Record) {
    QFont Font(QString::fromStdString(Record.Name));
    // A negative size is taken by its magnitude.
    int32_t Points = Record.Size();
    if (Points < 0)
        Points = -Points;
    // A size of zero falls back to 8 points.
    Font.setPointSize(Points > 0 ? Points : 8);
    Font.setBold(Record.Style & FontRecord::StyleBold);
    Font.setItalic(Record.Style & FontRecord::StyleItalic);
    Font.setUnderline(Record.Style & FontRecord::StyleUnderline);
    Font.setStrikeOut(Record.Style & FontRecord::StyleStrikeOut);
    return Font;
}

QColor ColorFromRecord(uint32_t Color, const QPalette& Palette) {
    if (Color & 0x80000000u) {
        switch (Color & 0xFF) {
        case 5: // window
            return Palette.color(QPalette::Base);
        case 13: // highlight
            return Palette.color(QPalette::Highlight);
        case 14: // highlight text
            return Palette.color(QPalette::HighlightedText);
        case 15: // button face
            return Palette.color(QPalette::Button);
        case 17: // grey text
            return Palette.color(QPalette::Disabled, QPalette::Text);
        case 18: // button text
            return Palette.color(QPalette::ButtonText);
        default: // 8, window text, and anything unknown
            return Palette.color(QPalette::Text);
        }
    }
    // For example, 0x000000FF gives pure red, because red is the low byte.
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

FontRecord RecordFromFont(const QFont& Font, uint32_t Color, int32_t PixelsPerInch) {
    FontRecord Record;
    Record.SetName(Font.family().toStdString());
    Record.Color = Color;
    // A pixels-per-inch value of zero or less is stored as 96.
    Record.PixelsPerInch = PixelsPerInch > 0 ? PixelsPerInch : 96;
    // The point size is preferred; a font set in pixels is kept as a negative Height.
    if (Font.pointSize() > 0)
        Record.SetSize(Font.pointSize());
    else if (Font.pixelSize() > 0)
        Record.Height = -Font.pixelSize();
    Record.Style = (Font.bold() ? FontRecord::StyleBold : 0) |
                   (Font.italic() ? FontRecord::StyleItalic : 0) |
                   (Font.underline() ? FontRecord::StyleUnderline : 0) |
                   (Font.strikeOut() ? FontRecord::StyleStrikeOut : 0);
    return Record;
}

void ApplyFontRecord(QWidget* Widget, const FontRecord& Record) {
    Widget->setFont(FontFromRecord(Record));
    // Both Text and WindowText are set, so views and labels alike take the colour.
    QPalette Palette = Widget->palette();
    const QColor Color = ColorFromRecord(Record.Color, Palette);
    Palette.setColor(QPalette::Text, Color);
    Palette.setColor(QPalette::WindowText, Color);
    Widget->setPalette(Palette);
}

} // namespace stickmend
