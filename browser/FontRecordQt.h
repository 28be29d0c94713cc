#pragma once
#include "settings/FontRecord.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace stickmend {

// The settings' font record as a Qt font and colour, and back.

// Face, size in points (from height and pixels per inch; a positive height, a cell height,
// is taken as the size) and the run-only style bits.
QFont FontFromRecord(const FontRecord& Record);
// The form library's colour: 0x00BBGGRR, or a system-colour code with the top bit set, which
// maps to the matching role of Palette (window text, button text, highlight, ...).
QColor ColorFromRecord(uint32_t Color, const QPalette& Palette);
// A record for Font: its face (at most 31 bytes), its size at PixelsPerInch, its style bits,
// and the colour Color (a font dialog does not choose colours).
FontRecord RecordFromFont(const QFont& Font, uint32_t Color, int32_t PixelsPerInch);
// Gives Widget the record's font and draws its text in the record's colour.
void ApplyFontRecord(QWidget* Widget, const FontRecord& Record);

} // namespace stickmend
