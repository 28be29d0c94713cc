#pragma once
#include <QFont>
#include <QString>

#include <string>

class QWidget;

namespace stickmend {

// The dialogs are laid out in design pixels, the units of a 96-dpi screen with an 8-point
// dialog font. These helpers turn design pixels into device-independent pixels for the
// screen a widget is on, so that the windows keep their proportions at any DPI.

// Design pixels to pixels: Design x logical dpi / 96, rounded.
int Scaled(const QWidget* Widget, int Design);
// Places Child inside its parent at a rectangle given in design pixels.
void PlaceDesign(QWidget* Child, int X, int Y, int Width, int Height);
// Gives Dialog a fixed client area of Width x Height design pixels.
void FixDesignSize(QWidget* Dialog, int Width, int Height);
// The dialogs' font: the application's font at 8 points.
QFont DialogFont();

// Engine texts are bytes: valid UTF-8 as such, any other byte as code page 437.
QString EngineText(const std::string& Bytes);

} // namespace stickmend
