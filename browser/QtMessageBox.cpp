/*
 * Shows the engine's message boxes as modal Qt boxes. ButtonsFor lists each button set's buttons
 * with their result and role, EscapeAnswer picks the answer for Esc, and QtIcon maps the icon.
 * Show is ShowDetailed without a detail line. ShowDetailed builds the box, remembers which result
 * each added button stands for, runs the box and returns the result of the button clicked.
 */
#include "browser/QtMessageBox.h"

#include "browser/DialogMetrics.h"
#include "browser/EngineTexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace stickmend {

namespace {

// Text is the untranslated English label: it is translated when shown and also forms the button's
// object name through fromLatin1.
struct ButtonChoice {
    MessageResult Result;
    const char* Text;
    QMessageBox::ButtonRole Role;
};

// Buttons are listed in the order they are added, and the first one becomes the default.
// QT_TRANSLATE_NOOP only marks each label for the translation tools under the EngineTexts context.
std::vector<ButtonChoice> ButtonsFor(MessageButtons Buttons) {
    using R = MessageResult;
    switch (Buttons) {
    case MessageButtons::OkCancel:
        return {{R::Ok, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "OK"), QMessageBox::AcceptRole},
                {R::Cancel, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Cancel"), QMessageBox::RejectRole}};
    case MessageButtons::YesNo:
        return {{R::Yes, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Yes"), QMessageBox::YesRole}, {R::No, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "No"), QMessageBox::NoRole}};
    case MessageButtons::YesNoCancel:
        return {{R::Yes, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Yes"), QMessageBox::YesRole},
                {R::No, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "No"), QMessageBox::NoRole},
                {R::Cancel, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Cancel"), QMessageBox::RejectRole}};
    case MessageButtons::YesNoAll:
        return {{R::Yes, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Yes"), QMessageBox::YesRole},
                {R::No, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "No"), QMessageBox::NoRole},
                {R::All, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "All"), QMessageBox::YesRole}};
    case MessageButtons::AbortRetryIgnore:
        return {{R::Abort, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Abort"), QMessageBox::RejectRole},
                {R::Retry, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Retry"), QMessageBox::AcceptRole},
                {R::Ignore, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "Ignore"), QMessageBox::AcceptRole}};
    case MessageButtons::Ok:
    // Any unlisted set gets a single OK, which matches EscapeAnswer's default, so the Esc answer
    // always has a button.
    default:
        return {{R::Ok, QT_TRANSLATE_NOOP("stickmend::EngineTexts", "OK"), QMessageBox::AcceptRole}};
    }
}

// The answer for Esc and the close button (see the header).
MessageResult EscapeAnswer(MessageButtons Buttons) {
    switch (Buttons) {
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
        return MessageResult::Cancel;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoAll:
        return MessageResult::No;
    case MessageButtons::AbortRetryIgnore:
        return MessageResult::Abort;
    default:
        return MessageResult::Ok;
    }
}

QMessageBox::Icon QtIcon(MessageIcon Icon) {
    switch (Icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    // Any other icon value shows no icon.
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

MessageResult QtMessageBox::Show(const std::string& Caption, const std::string& Text,
                                 MessageIcon Icon, MessageButtons Buttons) {
    return ShowDetailed(Caption, Text, std::string(), Icon, Buttons);
}

MessageResult QtMessageBox::ShowDetailed(const std::string& Caption, const std::string& Text,
                                         const std::string& Detail, MessageIcon Icon,
                                         MessageButtons Buttons) {
    QMessageBox Box(Parent);
    Box.setObjectName(QStringLiteral("MessageBox"));
    Box.setWindowTitle(EngineTexts::Caption(Caption));
    // The engine's texts break lines with CR LF or a lone CR.
    QString Shown = EngineTexts::Message(Text);
    // CR LF is replaced before a lone CR, otherwise each CR LF would become two line breaks.
    Shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Box.setText(Shown);
    // Plain text, so a "<" in an engine message is shown as written.
    Box.setTextFormat(Qt::PlainText);
    if (!Detail.empty()) {
        Box.setInformativeText(EngineText(Detail));
        // A path may hold "<": the line is never read as rich text.
        if (auto* Label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            Label->setTextFormat(Qt::PlainText);
    }
    Box.setIcon(QtIcon(Icon));
    const MessageResult Escape = EscapeAnswer(Buttons);
    std::vector<std::pair<QAbstractButton*, MessageResult>> Map;
    for (const ButtonChoice& Choice : ButtonsFor(Buttons)) {
        QPushButton* Button = Box.addButton(EngineTexts::Button(Choice.Text), Choice.Role);
        // The object name is "Button" plus the English label, for example "ButtonCancel", the same
        // in every language.
        Button->setObjectName(QStringLiteral("Button") + QString::fromLatin1(Choice.Text));
        Button->setAccessibleName(Button->text());
        Map.emplace_back(Button, Choice.Result);
        // The first button listed is the default. For AbortRetryIgnore that is Abort, which is
        // also the Esc answer.
        if (Map.size() == 1)
            Box.setDefaultButton(Button);
        if (Choice.Result == Escape)
            Box.setEscapeButton(Button);
    }
    Box.exec();
    for (const auto& [Button, Result] : Map)
        if (Box.clickedButton() == Button)
            return Result;
    // When clickedButton matches no mapped button, for example when it is null, the Esc answer is
    // given.
    return Escape;
}

} // namespace stickmend
