#pragma once
#include <QUrl>
#include <QWidget>

#include <functional>

class QTextBrowser;
class QToolButton;

namespace stickmend {

// The help page in a window of the program: the installed HTML and its pictures shown by a
// text browser, so that Help works on a machine without a web browser. Links within the help
// are followed here (Back and Home return); a web address is handed to the desktop's browser
// (OpenUrl), and when there is none the window says so and names the address.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* Parent = nullptr);

    // Shows Page (a local HTML file) from its start, and makes it the page Home returns to.
    void ShowPage(const QUrl& Page);

    // How web addresses are opened (the main window's OpenUrl); false when nothing opened it.
    std::function<bool(const QUrl& Address)> OpenUrl;

    QTextBrowser* Browser;
    QToolButton* ButtonBack;
    QToolButton* ButtonHome;

private:
    void LinkClicked(const QUrl& Link);
    QUrl Home;
};

} // namespace stickmend
