#pragma once
#include <QWidget>

namespace stickmend {

// The imaging tool window (Stickcopy). For now a window of its own that says what it will
// do; the main window shows it without making it modal.
class TStickcopy : public QWidget {
    Q_OBJECT
public:
    explicit TStickcopy(QWidget* Parent = nullptr);
};

} // namespace stickmend
