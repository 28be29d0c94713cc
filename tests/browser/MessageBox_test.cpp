#include "browser/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace stickmend;

namespace {

// Shows a box and lets Inside act on it once it is up; closes it with Esc if Inside did not.
MessageResult ShowAndAct(MessageButtons Buttons, const std::function<void(QMessageBox&)>& Inside,
                         MessageIcon Icon = MessageIcon::Question) {
    QTimer::singleShot(0, [Inside] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Inside(*Box);
        if (Box->isVisible())
            QTest::keyClick(Box, Qt::Key_Escape);
    });
    QtMessageBox Receiver;
    return Receiver.Show("Caption", "Text", Icon, Buttons);
}

QStringList ButtonTexts(const QMessageBox& Box) {
    QStringList Texts;
    for (QAbstractButton* B : Box.buttons())
        Texts << B->text();
    Texts.sort();
    return Texts;
}

TEST(QtMessageBox, EachKindHasExactlyItsButtonsAndAnswersTheOneClicked) {
    using R = MessageResult;
    struct Case {
        MessageButtons Buttons;
        std::vector<std::pair<const char*, R>> Expected;
        R OnEscape;
    };
    const Case Cases[] = {
        {MessageButtons::Ok, {{"OK", R::Ok}}, R::Ok},
        {MessageButtons::OkCancel, {{"OK", R::Ok}, {"Cancel", R::Cancel}}, R::Cancel},
        {MessageButtons::YesNo, {{"Yes", R::Yes}, {"No", R::No}}, R::No},
        {MessageButtons::YesNoCancel, {{"Yes", R::Yes}, {"No", R::No}, {"Cancel", R::Cancel}},
         R::Cancel},
        {MessageButtons::YesNoAll, {{"Yes", R::Yes}, {"No", R::No}, {"All", R::All}}, R::No},
        {MessageButtons::AbortRetryIgnore,
         {{"Abort", R::Abort}, {"Retry", R::Retry}, {"Ignore", R::Ignore}},
         R::Abort},
    };
    for (const Case& C : Cases) {
        QStringList Texts;
        for (const auto& [Text, Result] : C.Expected)
            Texts << QString::fromLatin1(Text);
        Texts.sort();
        for (const auto& [Text, Result] : C.Expected) {
            SCOPED_TRACE(Text);
            const QString Wanted = QString::fromLatin1(Text);
            R Got = ShowAndAct(C.Buttons, [&](QMessageBox& Box) {
                EXPECT_EQ(Texts, ButtonTexts(Box));
                for (QAbstractButton* B : Box.buttons())
                    if (B->text() == Wanted)
                        QTest::mouseClick(B, Qt::LeftButton);
            });
            EXPECT_EQ(Result, Got);
        }
        SCOPED_TRACE("Esc");
        EXPECT_EQ(C.OnEscape, ShowAndAct(C.Buttons, [](QMessageBox&) {}));
    }
}

TEST(QtMessageBox, ShowsCaptionTextAndIcon) {
    QtMessageBox Receiver;
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Title = Box->windowTitle();
        Text = Box->text();
        Icon = Box->icon();
        Box->accept();
    });
    // A byte that is not UTF-8 is shown as code page 437 (0xE5 is σ there).
    Receiver.Show("读取错误", "Could not read from registry: \xE5x", MessageIcon::Error,
                  MessageButtons::Ok);
    EXPECT_EQ(QString::fromUtf8("读取错误"), Title);
    EXPECT_EQ(QString::fromUtf8("Could not read from registry: σx"), Text);
    EXPECT_EQ(QMessageBox::Critical, Icon);
}

} // namespace
