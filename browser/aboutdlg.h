#pragma once
#include <QDialog>

namespace stickmend {

// The about box: our picture, the product name, version, copyright, maker, a support
// address and the web site (both open through the desktop when clicked), and "OK".
class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* SupportMail = "support@stickmend.example.org";

    explicit TAboutDialog(QWidget* Parent = nullptr);
    // Shows the box modally.
    void Execute();
};

} // namespace stickmend
