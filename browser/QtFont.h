#pragma once
#include "settings/FontRecord.h"

#include <QColor>
#include <QFont>
#include <QPalette>

namespace stickmend {

// The settings' font record as a Qt font: face and size in points (style is not kept).
QFont ToQFont(const FontRecord& Record);
// A colour as the settings store it: an RGB value (0x00BBGGRR), or a system-colour code with
// the top bit set, taken from Palette (the window-text colour for the default code).
QColor ToQColor(uint32_t Color, const QPalette& Palette);

} // namespace stickmend
