/*
 * Tests QtMessageBox and the prompts that reach it. Every test queues a zero-delay single-shot
 * timer before a blocking Show. The timer then fires inside that box's modal loop, finds the box
 * as the active modal widget, reads it and presses a button. AnswerNextBox can chain a second
 * answer through Then for a box that the first press opens. The read-error tests route the sector
 * engine's prompts to the receiver with SetMessageBox and reset the sector tables before and
 * after.
 */
#include "browser/ProgramLanguage.h"
#include "browser/QtMessageBox.h"
#include "sector/ReadErrorPrompt.h"
#include "sector/DiskTable.h"
#include "sector/SectorAccess.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Shows a box and lets Inside act on it once it is up; closes it with Esc if Inside did not.
MessageResult ShowAndAct(MessageButtons Buttons, const std::function<void(QMessageBox&)>& Inside,
                         MessageIcon Icon = MessageIcon::Question) {
    // The timer can only fire once Show has entered the box's modal loop, so the active modal
    // widget at that moment is the box under test.
    QTimer::singleShot(0, [Inside] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Inside(*Box);
        // The Esc fallback makes Show return even when Inside clicked nothing, so no case hangs on
        // an open box. It is also how the Esc cases get their answer.
        if (Box->isVisible())
            QTest::keyClick(Box, Qt::Key_Escape);
    });
    QtMessageBox Receiver;
    // Show blocks until the box closes, and its result is what each test compares.
    return Receiver.Show("Caption", "Text", Icon, Buttons);
}

// The sort makes comparisons independent of the order in which the box lays out its buttons.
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
    // Each case lists the label and expected result of every button, plus what Esc yields. For
    // example, YesNoAll closed with Esc answers No.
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
    // Each kind is shown once per button, clicking that button. It is then shown once more with
    // nothing clicked, so the Esc fallback decides the result.
    for (const Case& C : Cases) {
        QStringList Texts;
        for (const auto& [Text, Result] : C.Expected)
            Texts << QString::fromLatin1(Text);
        // The expected labels are sorted the same way as ButtonTexts so the two lists compare
        // equal.
        Texts.sort();
        for (const auto& [Text, Result] : C.Expected) {
            SCOPED_TRACE(Text);
            const QString Wanted = QString::fromLatin1(Text);
            // Only the button whose text equals Wanted is clicked. For OkCancel with Wanted
            // "Cancel", Show must return R::Cancel.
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
        // The values are recorded before accept closes the box, which lets Show return.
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

// Reasons of failures shown under the fixed text.
namespace {

// BoxSeen holds what the timer read from the box. Buttons is sorted like ButtonTexts.
struct BoxSeen {
    QString Title, Text, Informative;
    QStringList Buttons;
};

// Shows nothing itself: when the next box comes up, records it and presses Press; Then (if
// any) is set up before the press, to answer the box that the press leads to.
void AnswerNextBox(BoxSeen& Seen, const QString& Press, std::function<void()> Then = {}) {
    // Press and Then are copied because the timer fires after AnswerNextBox returns. Seen is
    // referenced, so it must outlive the box it records.
    QTimer::singleShot(0, [&Seen, Press, Then] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Seen.Title = Box->windowTitle();
        Seen.Text = Box->text();
        Seen.Informative = Box->informativeText();
        Seen.Buttons = ButtonTexts(*Box);
        // Then runs before the click so that its timer is already queued. The click shows the next
        // box modally and does not return until that box closes, so a timer queued after the click
        // would come too late.
        if (Then)
            Then();
        for (QAbstractButton* B : Box->buttons())
            if (B->text() == Press)
                QTest::mouseClick(B, Qt::LeftButton);
        // If Press matched no button, reject closes the box so the test does not block.
        if (Box->isVisible())
            Box->reject();
    });
}

TEST(QtMessageBox, DetailIsTheInformativeLineAndTheTextKeepsItsLineBreaks) {
    QtMessageBox Receiver;
    BoxSeen Seen;
    AnswerNextBox(Seen, QStringLiteral("OK"));
    // ShowDetailed's third argument becomes the box's informative text, not part of the main text.
    EXPECT_EQ(MessageResult::Ok, Receiver.ShowDetailed("Warning", "Cannot write file: /media/x/A.TXT!",
                                                       "Permission denied", MessageIcon::Warning,
                                                       MessageButtons::Ok));
    EXPECT_EQ(QStringLiteral("Cannot write file: /media/x/A.TXT!"), Seen.Text);
    EXPECT_EQ(QStringLiteral("Permission denied"), Seen.Informative);

    AnswerNextBox(Seen, QStringLiteral("No"));
    EXPECT_EQ(MessageResult::No,
              Receiver.Show("Confirm", "There is a file with the same name in the folder: '/t/A'.\r\rDo you want to replace this file?",
                            MessageIcon::Question, MessageButtons::YesNoAll));
    // Each carriage return in the given text reaches the box as a newline, so the two paragraphs
    // stay apart.
    EXPECT_EQ(QStringLiteral("There is a file with the same name in the folder: '/t/A'.\n\nDo you want to replace this file?"), Seen.Text);
    EXPECT_TRUE(Seen.Informative.isEmpty());
}

TEST(QtMessageBox, ReadErrorOfAnImageNamesTheSectorThePathAndTheReason) {
    ResetSectorTables();
    TempDir Dir;
    const std::string Path = Dir.File("short.img");
    {
        // The file holds 4 sectors of 512 bytes, 2048 bytes in all, so only sectors 0 to 3 exist.
        // Sector 9 would begin at byte 4608.
        std::ofstream(Path, std::ios::binary) << std::string(4 * 512, 'x');
    }
    const int Index = DiskTable::Instance().AddImage(Path);
    ASSERT_GE(Index, 0);
    // Image drives are numbered 128 plus their table index, so index 0 is drive 128.
    const uint8_t Drive = static_cast<uint8_t>(128 + Index);
    QtMessageBox Receiver;
    // The receiver is installed so that read failures prompt through it. It is cleared again at
    // the end of the test.
    SetMessageBox(&Receiver);
    // The buffer is filled with 0xAA so that the zero fill after Ignore is visible.
    std::vector<uint8_t> Buffer(512, 0xAA);

    // Sector 9 lies past the image's end: the read fails and asks.
    BoxSeen Seen;
    AnswerNextBox(Seen, QStringLiteral("Ignore"));
    EXPECT_TRUE(ReadPhysicalSectors(Drive, 9, 1, Buffer.data(), true));
    EXPECT_EQ(QStringLiteral("Read error"), Seen.Title);
    EXPECT_TRUE(Seen.Text.startsWith(QStringLiteral("Cannot read sector 9 of '%1': ").arg(QString::fromStdString(Path))))
        << Seen.Text.toStdString();
    EXPECT_TRUE(Seen.Text.endsWith(QStringLiteral(" (error %1).\n\nAbort, retry or ignore?").arg(EIO)))
        << Seen.Text.toStdString();
    EXPECT_EQ((QStringList{QStringLiteral("Abort"), QStringLiteral("Ignore"), QStringLiteral("Retry")}),
              Seen.Buttons);
    EXPECT_TRUE(Seen.Informative.isEmpty()) << Seen.Informative.toStdString();
    // Answering Ignore makes the read succeed with the sector's bytes set to zero.
    EXPECT_EQ(std::vector<uint8_t>(512, 0), Buffer); // ignored: zeros

    // Retry asks again; Abort then fails the read.
    BoxSeen Again;
    // The Abort answer is queued by Then, before the Retry click opens the repeated prompt.
    AnswerNextBox(Seen, QStringLiteral("Retry"), [&Again] { AnswerNextBox(Again, QStringLiteral("Abort")); });
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 9, 1, Buffer.data(), true));
    // The repeated prompt carries the same text as the first.
    EXPECT_EQ(Seen.Text, Again.Text);
    SetMessageBox(nullptr);
    ResetSectorTables();
}

// Under a Chinese locale the prompt is the program's zh_CN translation: its caption, its
// lines with the error code, the source, the sector and the count, and its buttons. The
// answers stay what they were.
TEST(QtMessageBox, ReadErrorPromptInChinese) {
    // The zh_CN translation is installed for the first box only. Remove runs before the
    // assertions, so a failing check cannot leave it active and the second box is shown in
    // English.
    ASSERT_TRUE(ProgramLanguage::Install(QLocale(QLocale::Chinese, QLocale::China)));
    QtMessageBox Receiver;
    ReadErrorPrompt P;
    // Sector 2048 and count 8 appear as "LBA:2048" and "模块:8" in Chinese. In English they become
    // "sector 2048 (or one of the 7 after it)", which is the count minus one.
    P.Sector = 2048;
    P.Count = 8;
    P.Source = "'/dev/sdb'";
    P.Reason = "Input/output error";
    P.Error = 5;
    BoxSeen Seen;
    // The press uses the translated Retry label, while the answer is still MessageResult::Retry.
    AnswerNextBox(Seen, QString::fromUtf8("重试"));
    const MessageResult Answer =
        Receiver.Show(ReadErrorPrompt::Caption, P.Text(), MessageIcon::Warning, MessageButtons::AbortRetryIgnore);
    ProgramLanguage::Remove();
    EXPECT_EQ(MessageResult::Retry, Answer);
    EXPECT_EQ(QString::fromUtf8("读取错误"), Seen.Title);
    EXPECT_EQ(QString::fromUtf8("读取扇区时出现错误, 错误5: Input/output error\n"
                                "drv:'/dev/sdb' LBA:2048 模块:8\n\n中断, 重试 或 忽略?"),
              Seen.Text);
    EXPECT_EQ((QStringList{QString::fromUtf8("中断"), QString::fromUtf8("忽略"), QString::fromUtf8("重试")}),
              Seen.Buttons);

    // Other texts without a translation, and the English program, are unchanged.
    AnswerNextBox(Seen, QStringLiteral("OK"));
    // After Remove, the same prompt text comes back in English.
    Receiver.Show(ReadErrorPrompt::Caption, P.Text(), MessageIcon::Warning, MessageButtons::Ok);
    EXPECT_EQ(QStringLiteral("Read error"), Seen.Title);
    EXPECT_TRUE(Seen.Text.startsWith(QStringLiteral("Cannot read sector 2048 (or one of the 7 after it) of '/dev/sdb'")));
}

} // namespace
