/*
 * Shows the help HTML in a text browser in its own window, with Back and Contents buttons above
 * it. ShowPage sets the starting page. Every clicked link goes to LinkClicked, which follows local
 * pages in the browser, hands other addresses to OpenUrl, and tells the user when nothing opened
 * them.
 */
#include "browser/HelpWindow.h"

#include "browser/DialogMetrics.h"
#include "ui/MessageBox.h"

#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace stickmend {

namespace {

// A text-only tool button whose accessible name is its label, so what is read out is what is
// shown.
QToolButton* MakeButton(QWidget* Parent, const char* Name, const QString& Text) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setText(Text);
    Button->setAccessibleName(Text);
    Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return Button;
}

} // namespace

HelpWindow::HelpWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Stickmend Help"));
    setAccessibleName(QStringLiteral("Help"));

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(Scaled(this, 4), Scaled(this, 4), Scaled(this, 4), Scaled(this, 4));
    auto* Buttons = new QHBoxLayout;
    ButtonBack = MakeButton(this, "ButtonBack", QStringLiteral("Back"));
    ButtonHome = MakeButton(this, "ButtonHome", QStringLiteral("Contents"));
    Buttons->addWidget(ButtonBack);
    Buttons->addWidget(ButtonHome);
    Buttons->addStretch(1);
    Layout->addLayout(Buttons);

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("HelpBrowser"));
    Browser->setAccessibleName(QStringLiteral("Help page"));
    // Every link comes to LinkClicked: the page's own are shown here, web addresses go out.
    Browser->setOpenLinks(false);
    Browser->setOpenExternalLinks(false);
    Layout->addWidget(Browser, 1);

    // Back starts off, and backwardAvailable then turns it on and off as the browser's history
    // grows and empties.
    ButtonBack->setEnabled(false);
    connect(Browser, &QTextBrowser::backwardAvailable, ButtonBack, &QToolButton::setEnabled);
    connect(ButtonBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    // Home stays empty until ShowPage sets it.
    connect(ButtonHome, &QToolButton::clicked, this, [this] { Browser->setSource(Home); });
    connect(Browser, &QTextBrowser::anchorClicked, this, &HelpWindow::LinkClicked);

    resize(Scaled(this, 760), Scaled(this, 600));
}

void HelpWindow::ShowPage(const QUrl& Page) {
    Home = Page;
    Browser->setSource(Page);
    // The history is emptied after the first load, so Back stays disabled when the window moves on
    // to a new page.
    Browser->clearHistory();
    Browser->setSource(Page);
}

void HelpWindow::LinkClicked(const QUrl& Link) {
    // Relative links are resolved against the page shown, so a link to a neighbouring HTML file
    // becomes a file address and stays in this window.
    const QUrl Target = Browser->source().resolved(Link);
    if (Target.isLocalFile() || Target.scheme().isEmpty() ||
        (Target.scheme() == QLatin1String("file"))) {
        Browser->setSource(Target);
        return;
    }
    // An unset OpenUrl counts as a failure, as does one that returns false. Both lead to the
    // message that names the address.
    if (!OpenUrl || !OpenUrl(Target))
        ShowMessage("Help",
                    "No web browser is set up on this desktop to open " +
                        Target.toString().toStdString() + ".\nCopy the address into a browser on another machine.",
                    MessageIcon::Information);
}

} // namespace stickmend
