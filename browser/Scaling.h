#pragma once
class QWidget;

namespace stickmend {

// A length given for a 96-dpi screen, scaled for the logical dpi of Widget's screen (the
// primary screen when Widget is none).
int Scaled(const QWidget* Widget, int Pixels);

} // namespace stickmend
