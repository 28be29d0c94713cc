/*
 * Scales a length given for 96 dpi to the logical dpi of the widget's screen, or else the primary
 * screen, rounded to the nearest pixel: at 144 dpi, 10 becomes 15.
 */
#include "browser/Scaling.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace stickmend {

int Scaled(const QWidget* Widget, int Pixels) {
    double Dpi = 96.0;
    if (Widget)
        Dpi = Widget->logicalDpiY();
    else if (QScreen* Screen = QGuiApplication::primaryScreen())
        Dpi = Screen->logicalDotsPerInchY();
    // A dpi of zero or less counts as 96, leaving the length unchanged.
    if (Dpi <= 0)
        Dpi = 96.0;
    return static_cast<int>(std::lround(Pixels * Dpi / 96.0));
}

} // namespace stickmend
