#include "browser/aboutdlg.h"

#include "browser/AppIcons.h"
#include "browser/Scaling.h"
#include "browser/main.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace stickmend {

namespace {

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text) {
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    // The accessible name copies the shown text, so screen readers read exactly what is displayed.
    Label->setAccessibleName(Label->text());
    return Label;
}

QLabel* NewLink(QWidget* Parent, const char* Name, const QString& Address, const QString& Shown) {
    // Only the shown text is HTML-escaped, so characters such as & appear as written.
    auto* Label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(Address, Shown.toHtmlEscaped()), Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setAccessibleName(Shown);
    Label->setTextFormat(Qt::RichText);
    // Together with setOpenExternalLinks, a click hands the address to the desktop, which opens a
    // mail program or a browser.
    Label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    Label->setOpenExternalLinks(true);
    return Label;
}

} // namespace

TAboutDialog::TAboutDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setAccessibleName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About"));
    // Turns off the context help button that some platforms add to dialogs.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* Picture = new QLabel(this);
    Picture->setObjectName(QStringLiteral("ProgramIcon"));
    Picture->setAccessibleName(QStringLiteral("Stickmend logo"));
    // The icon is drawn at 96 pixels, scaled for the screen.
    Picture->setPixmap(AppIcon(QStringLiteral("stickmend")).pixmap(Scaled(this, 96), Scaled(this, 96)));
    Picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    QLabel* Product = NewLabel(this, "ProductName", QStringLiteral("Stickmend"));
    QFont Big = Product->font();
    // Makes the product name twice the dialog font's point size, in bold.
    Big.setPointSize(Big.pointSize() * 2);
    Big.setBold(true);
    Product->setFont(Big);
    QLabel* Version = NewLabel(this, "Version", QStringLiteral("Version 1.3.15"));
    QLabel* Copyright = NewLabel(this, "Copyright", QStringLiteral("Copyright \u00A9 2004-2024 Belvane corporation"));
    QLabel* Company = NewLabel(this, "Company", QStringLiteral("Belvane corporation"));
    QLabel* Mail = NewLink(this, "SupportMail", QStringLiteral("mailto:") + QLatin1String(SupportMail),
                           QLatin1String(SupportMail));
    QLabel* Site = NewLink(this, "WebSite", QLatin1String(TMainForm::WebSite), QLatin1String(TMainForm::WebSite));

    auto* OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OKButton"));
    OK->setAccessibleName(QStringLiteral("OK"));
    OK->setDefault(true);
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);

    auto* Texts = new QVBoxLayout;
    Texts->addWidget(Product);
    Texts->addWidget(Version);
    Texts->addWidget(Copyright);
    Texts->addWidget(Company);
    Texts->addSpacing(Scaled(this, 6));
    Texts->addWidget(Mail);
    Texts->addWidget(Site);
    Texts->addStretch(1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(OK);
    Texts->addLayout(Buttons);

    auto* Main = new QHBoxLayout(this);
    Main->addWidget(Picture);
    Main->addSpacing(Scaled(this, 12));
    Main->addLayout(Texts, 1);

    // 411 x 191 as laid out; larger only when the texts need it.
    setMinimumSize(Scaled(this, 411), Scaled(this, 191));
    // Starts at the layout's own size hint or the design size, whichever is larger in each
    // direction.
    resize(minimumSizeHint().expandedTo(QSize(Scaled(this, 411), Scaled(this, 191))));
}

// Blocks until the box is closed. The dialog result is not used.
void TAboutDialog::Execute() { exec(); }

} // namespace stickmend
