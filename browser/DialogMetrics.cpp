/*
 * Converts design pixels to pixels by a widget's logical DPI, and supplies the dialog font and the
 * display text of engine byte strings.
 */
#include "browser/DialogMetrics.h"

#include "fat/DisplayName.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace stickmend {

int Scaled(const QWidget* Widget, int Design) {
    const int Dpi = Widget ? Widget->logicalDpiY() : 96;
    // A missing widget or a non-positive DPI counts as 96. Example: 88 design pixels at 144 dpi
    // give 88 × 144 / 96 = 132.
    return static_cast<int>(std::lround(Design * (Dpi > 0 ? Dpi : 96) / 96.0));
}

void PlaceDesign(QWidget* Child, int X, int Y, int Width, int Height) {
    Child->setGeometry(Scaled(Child, X), Scaled(Child, Y), Scaled(Child, Width),
                       Scaled(Child, Height));
}

void FixDesignSize(QWidget* Dialog, int Width, int Height) {
    Dialog->setFixedSize(Scaled(Dialog, Width), Scaled(Dialog, Height));
}

QFont DialogFont() {
    QFont Font = QApplication::font();
    Font.setPointSize(8);
    return Font;
}

QString EngineText(const std::string& Bytes) {
    return QString::fromStdString(BytesToDisplayText(Bytes));
}

} // namespace stickmend
