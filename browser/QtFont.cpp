/*
 * Turns the settings' font and colour values into Qt ones. An empty face name or a size of zero or
 * less keeps Qt's default for that part.
 */
#include "browser/QtFont.h"

namespace stickmend {

QFont ToQFont(const FontRecord& Record) {
    QFont Font;
    if (!Record.Name.empty())
        Font.setFamily(QString::fromStdString(Record.Name));
    const int Points = Record.Size();
    if (Points > 0)
        Font.setPointSize(Points);
    return Font;
}

QColor ToQColor(uint32_t Color, const QPalette& Palette) {
    // With the top bit set, the low byte picks a palette role; any code not listed gives the text
    // colour.
    if (Color & 0x80000000u) {
        // System colours: only the text colours have a meaning for a font.
        switch (Color & 0xFF) {
        case 0x05: return Palette.color(QPalette::Base);        // window background
        case 0x0D: return Palette.color(QPalette::Highlight);
        case 0x0E: return Palette.color(QPalette::HighlightedText);
        case 0x11: return Palette.color(QPalette::Disabled, QPalette::Text);
        case 0x12: return Palette.color(QPalette::ButtonText);
        default: return Palette.color(QPalette::Text);
        }
    }
    // Red sits in the low byte. For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33;
    // the top byte is ignored.
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

} // namespace stickmend
