/*
 * Drives the settings dialog and its font picker as a user would, on a TOptions whose settings
 * path lies in a new temporary folder for each test. EditWith queues the test's steps to run
 * inside the dialog's own modal loop and returns what EditSettings returns: true after OK, false
 * after Cancel or Escape, as the tests expect. The checks cover each page's captions and state, OK
 * changing the options in memory only, "Save Settings" applying and writing while the dialog stays
 * open, the preview limit in MB, a failed write and the font dialog's size check. A second
 * TOptions loading the same path shows what reached the file.
 */
#include "browser/FontSelectDialog.h"
#include "browser/ProgramLanguage.h"
#include "browser/optdlg.h"
#include "settings/TOptions.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Runs EditSettings and lets Inside work on the dialog while it is open; Inside ends it.
bool EditWith(TOptions& Options, const std::function<void(TOptionsDialog&)>& Inside) {
    // The zero-delay timer is queued before EditSettings starts its modal loop, so it fires inside
    // that loop with the dialog as the active modal widget. ASSERT_NE returns only from this
    // lambda.
    QTimer::singleShot(0, [Inside] {
        auto* Dlg = qobject_cast<TOptionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dlg, nullptr);
        Inside(*Dlg);
        // If Inside left the dialog open, rejecting it lets EditSettings return instead of
        // blocking the test.
        if (Dlg->isVisible())
            Dlg->reject();
    });
    return TOptionsDialog::EditSettings(Options, nullptr);
}

// Clears and retypes the field with key events, so the line edit's length limit applies as it
// would to typing.
void SetText(QLineEdit* Edit, const QString& Text) {
    Edit->selectAll();
    QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keyClicks(Edit, Text);
}

class SettingsDialogTest : public ::testing::Test {
protected:
    // The cfg folder does not exist at first, so whether the file exists shows whether anything
    // was written.
    SettingsDialogTest() { Options.SettingsPath = Dir.File("cfg/Stickmend.reg"); }
    TempDir Dir;
    TOptions Options;
};

// The hidden drive page speaks Chinese under a Chinese locale (the zh_CN translation); the
// rest of the dialog has no translation and stays English.
TEST_F(SettingsDialogTest, DrivePageInChinese) {
    // The translation is installed before the dialog is built and removed right after; the Chinese
    // captions checked below remain, so the dialog takes its texts when it is constructed.
    ASSERT_TRUE(ProgramLanguage::Install(QLocale(QLocale::Chinese, QLocale::China)));
    TOptionsDialog Dlg;
    ProgramLanguage::Remove();
    EXPECT_EQ(QString::fromUtf8("驱动器"), Dlg.PageControl1->tabText(2));
    EXPECT_EQ(QString::fromUtf8("物理驱动器(Win9x)"), Dlg.GroupBoxPhysical->title());
    EXPECT_EQ(QString::fromUtf8("逻辑驱动器(Win9x)"), Dlg.GroupBoxLogical->title());
    EXPECT_EQ(QString::fromUtf8("使用BIOS中的服务(INT13)"), Dlg.CheckBoxINT13->text());
    EXPECT_EQ(QString::fromUtf8("使用BIOS中的服务 (INT13 Extensions)"), Dlg.CheckBoxINT13EXT->text());
    EXPECT_EQ(QString::fromUtf8("完全读取(INT25)"), Dlg.CheckBoxINT25->text());
    EXPECT_EQ(QString::fromUtf8("显示WINDOWS发生的错误"), Dlg.CheckBoxWinErrorMsg->text());
    EXPECT_EQ(QString::fromUtf8("先读取缓存中的数据"), Dlg.CheckBoxCache->text());
    EXPECT_EQ("Settings", Dlg.windowTitle());
}

TEST_F(SettingsDialogTest, ShowsEverySettingWithItsControls) {
    // These are what the pages must show: 4096 in the size box, the 1-byte choice checked and the
    // cache box cleared.
    Options.LostDefaultSize = 4096;
    Options.DeletedUseMultiByte = false;
    Options.EnableCache = false;
    EXPECT_FALSE(EditWith(Options, [](TOptionsDialog& Dlg) {
        EXPECT_EQ("Settings", Dlg.windowTitle());
        EXPECT_EQ("View", Dlg.PageControl1->tabText(0));
        EXPECT_EQ("File(s)", Dlg.PageControl1->tabText(1));
        EXPECT_EQ("Drive", Dlg.PageControl1->tabText(2));
        EXPECT_TRUE(Dlg.PageControl1->isTabVisible(0));
        EXPECT_TRUE(Dlg.PageControl1->isTabVisible(1));
        // The third tab, Drive, exists but is hidden.
        EXPECT_FALSE(Dlg.PageControl1->isTabVisible(2));
        EXPECT_EQ(0, Dlg.PageControl1->currentIndex());
        EXPECT_EQ("AaBbYyZz", Dlg.PanelDemo->text());
        EXPECT_EQ("DejaVu Sans", Dlg.EditFontName->text());
        EXPECT_TRUE(Dlg.EditFontName->isReadOnly());
        EXPECT_EQ("4096", Dlg.EditLostSize->text());
        EXPECT_EQ("#", Dlg.EditDeletedAnsi->text());
        EXPECT_EQ("##", Dlg.EditDeletedMultiByte->text());
        EXPECT_EQ(1, Dlg.EditDeletedAnsi->maxLength());
        EXPECT_EQ(2, Dlg.EditDeletedMultiByte->maxLength());
        EXPECT_TRUE(Dlg.RadioButtonAnsi->isChecked());
        EXPECT_EQ("1 byte:", Dlg.RadioButtonAnsi->text());
        EXPECT_EQ("2 bytes:", Dlg.RadioButtonMultiByte->text());
        EXPECT_EQ("Scan lost file(s)", Dlg.CheckBoxScanLost->text());
        EXPECT_TRUE(Dlg.CheckBoxScanLost->isHidden());
        EXPECT_FALSE(Dlg.CheckBoxScanLost->isEnabled());
        EXPECT_TRUE(Dlg.CheckBoxScanLost->isChecked());
        EXPECT_EQ("Use system icons", Dlg.CheckBoxSystemIcon->text());
        EXPECT_FALSE(Dlg.CheckBoxSystemIcon->isEnabled());
        EXPECT_FALSE(Dlg.CheckBoxCache->isChecked());
        EXPECT_TRUE(Dlg.CheckBoxINT13->isChecked());
        EXPECT_EQ("Full read (INT25)", Dlg.CheckBoxINT25->text());
        // The Windows 9x services do not exist here.
        EXPECT_FALSE(Dlg.GroupBoxPhysical->isEnabled());
        EXPECT_FALSE(Dlg.GroupBoxLogical->isEnabled());
        EXPECT_EQ("OK", Dlg.OKBtn->text());
        EXPECT_EQ("Cancel", Dlg.CancelBtn->text());
        EXPECT_EQ("Save Settings", Dlg.ButtonSaveSetting->text());
        // Every named widget, apart from Qt's internal ones whose names start with qt_, must have
        // an accessible name.
        for (QWidget* W : Dlg.findChildren<QWidget*>()) {
            if (!W->objectName().isEmpty() && !W->objectName().startsWith("qt_")) {
                EXPECT_FALSE(W->accessibleName().isEmpty()) << W->objectName().toStdString();
            }
        }
        // Cancel makes EditSettings return false.
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
}

TEST_F(SettingsDialogTest, OKChangesTheRunOnlyCancelNothing) {
    EXPECT_TRUE(EditWith(Options, [](TOptionsDialog& Dlg) {
        SetText(Dlg.EditLostSize, "12k");
        // The box holds one character, so of the two typed only % is kept.
        SetText(Dlg.EditDeletedAnsi, "%x"); // one character fits
        Dlg.RadioButtonAnsi->click();
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    // "12k" is read as 12; the trailing k adds no factor.
    EXPECT_EQ(12u, Options.LostDefaultSize);
    EXPECT_EQ("%", Options.DeletedCharAnsi);
    EXPECT_FALSE(Options.DeletedUseMultiByte);
    // OK changes the options for this run only; the settings file is not written.
    EXPECT_FALSE(std::filesystem::exists(Options.SettingsPath));

    EXPECT_FALSE(EditWith(Options, [](TOptionsDialog& Dlg) {
        SetText(Dlg.EditLostSize, "99");
        SetText(Dlg.EditDeletedMultiByte, "");
        // Escape cancels: the 99 and the cleared two-byte mark never reach Options.
        QTest::keyClick(&Dlg, Qt::Key_Escape);
    }));
    EXPECT_EQ(12u, Options.LostDefaultSize);
    EXPECT_EQ("##", Options.DeletedCharMultibyte);
}

TEST_F(SettingsDialogTest, SaveSettingWritesTheFileAndKeepsTheDialogOpen) {
    bool OpenAfterSave = false;
    EXPECT_FALSE(EditWith(Options, [&](TOptionsDialog& Dlg) {
        // $100 is read as hexadecimal: 0x100 = 256, which the file holds as dword:00000100.
        SetText(Dlg.EditLostSize, "$100");
        SetText(Dlg.EditDeletedMultiByte, "~~");
        Dlg.CheckBoxCache->setChecked(false); // on the hidden page: passes through
        QTest::mouseClick(Dlg.ButtonSaveSetting, Qt::LeftButton);
        // Read before Cancel, this shows that Save left the dialog open.
        OpenAfterSave = Dlg.isVisible();
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_TRUE(OpenAfterSave);
    // Saved, and already held by the settings although the dialog was cancelled.
    EXPECT_EQ(256u, Options.LostDefaultSize);
    EXPECT_EQ("~~", Options.DeletedCharMultibyte);
    const std::string Text = ReadLocal(Options.SettingsPath);
    EXPECT_NE(std::string::npos, Text.find("\"LostDefaultSize\"=dword:00000100"));
    EXPECT_NE(std::string::npos, Text.find("\"DeletedCharMultibyte\"=\"~~\""));
    EXPECT_NE(std::string::npos, Text.find("\"EnableCache\"=dword:00000000"));

    TOptions Loaded;
    Loaded.SettingsPath = Options.SettingsPath;
    ASSERT_TRUE(Loaded.LoadFromRegistry());
    EXPECT_EQ(256u, Loaded.LostDefaultSize);
    EXPECT_EQ("~~", Loaded.DeletedCharMultibyte);
    EXPECT_FALSE(Loaded.EnableCache);
    // UseINT13 and FindLostFiles were never touched and load as true, like their checked boxes.
    EXPECT_TRUE(Loaded.UseINT13);
    EXPECT_TRUE(Loaded.FindLostFiles);
    EXPECT_EQ(Options.FileListFont, Loaded.FileListFont);
}

// The preview pane's limit has its box on the View page, in MB: shown, taken on OK, written
// by "Save Settings" and read back; a limit in bytes that is no whole MB passes through while
// the box is left alone.
TEST_F(SettingsDialogTest, ThePreviewLimitIsEditedSavedAndReadAsTheOtherValues) {
    EXPECT_TRUE(EditWith(Options, [](TOptionsDialog& Dlg) {
        EXPECT_EQ(Dlg.SpinEditPreviewLimit->parentWidget(), Dlg.PageControl1->widget(0));
        // 64 MB is the limit a fresh TOptions gives the box.
        EXPECT_EQ(64, Dlg.SpinEditPreviewLimit->value());
        EXPECT_EQ(" MB", Dlg.SpinEditPreviewLimit->suffix());
        EXPECT_FALSE(Dlg.SpinEditPreviewLimit->accessibleName().isEmpty());
        Dlg.SpinEditPreviewLimit->setFocus();
        Dlg.SpinEditPreviewLimit->selectAll();
        // With the text selected, typing 8 replaces it; OK then stores 8 × 1048576 = 8388608
        // bytes.
        QTest::keyClicks(Dlg.SpinEditPreviewLimit, "8");
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(8u << 20, Options.PreviewLimit);

    EXPECT_FALSE(EditWith(Options, [](TOptionsDialog& Dlg) {
        EXPECT_EQ(8, Dlg.SpinEditPreviewLimit->value());
        Dlg.SpinEditPreviewLimit->setValue(3);
        QTest::mouseClick(Dlg.ButtonSaveSetting, Qt::LeftButton);
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(3u << 20, Options.PreviewLimit);
    // 3 MB is 3 × 1048576 = 3145728 = 0x300000 bytes, written as dword:00300000.
    EXPECT_NE(std::string::npos, ReadLocal(Options.SettingsPath).find("\"PreviewLimit\"=dword:00300000"));
    TOptions Loaded;
    Loaded.SettingsPath = Options.SettingsPath;
    ASSERT_TRUE(Loaded.LoadFromRegistry());
    EXPECT_EQ(3u << 20, Loaded.PreviewLimit);

    // 1000000 bytes is just under one MB (1048576): the box shows 1, and since it is left alone OK
    // keeps 1000000 rather than 1048576.
    Options.PreviewLimit = 1000000;
    EXPECT_TRUE(EditWith(Options, [](TOptionsDialog& Dlg) {
        EXPECT_EQ(1, Dlg.SpinEditPreviewLimit->value());
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(1000000u, Options.PreviewLimit);
}

TEST_F(SettingsDialogTest, AFailedSaveSaysSoAndKeepsTheDialogOpen) {
    // Records each message box in Shown instead of opening it, so the text can be checked after
    // the dialog closes.
    ScriptedMessageBox Boxes;
    std::ofstream(Dir.File("file")) << "x";
    // The settings file's parent is a regular file, so the write fails.
    Options.SettingsPath = Dir.File("file/Stickmend.reg"); // a folder that is a file
    bool OpenAfterSave = false;
    // Inside never closes the dialog, so EditWith rejects it afterwards; the result is not used
    // here.
    EditWith(Options, [&](TOptionsDialog& Dlg) {
        QTest::mouseClick(Dlg.ButtonSaveSetting, Qt::LeftButton);
        OpenAfterSave = Dlg.isVisible();
    });
    EXPECT_TRUE(OpenAfterSave);
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_NE(std::string::npos,
              Boxes.Shown[0].find("Could not write to registry: Failed to set data for 'UseINT13'"));
}

// Works on the font dialog that "Select" opens, then ends it with OK.
void ChooseFont(TOptionsDialog& Dlg, const QFont& Font, bool* StayedOpen = nullptr) {
    // As in EditWith, queued before the click opens the font dialog, so it runs inside that
    // dialog's loop.
    QTimer::singleShot(0, [Font, StayedOpen] {
        auto* FontDlg = qobject_cast<TFontSelectDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(FontDlg, nullptr);
        FontDlg->setCurrentFont(Font);
        if (StayedOpen) {
            // Out of range: a message box says so, and the dialog stays.
            QTimer::singleShot(0, [] {
                auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(Box, nullptr);
                EXPECT_EQ(TFontSelectDialog::SizeMessage, Box->text());
                Box->accept();
            });
            FontDlg->accept();
            *StayedOpen = FontDlg->isVisible();
            FontDlg->reject();
            return;
        }
        FontDlg->accept();
    });
    QTest::mouseClick(Dlg.ButtonSelectFont, Qt::LeftButton);
}

TEST(FontSelectDialog, OpensOnTheUprightStyleWithoutEffects) {
    TFontSelectDialog Dlg(QFont(QStringLiteral("DejaVu Sans"), 8));
    const QFont Font = Dlg.currentFont();
    EXPECT_EQ("DejaVu Sans", Font.family());
    EXPECT_FALSE(Font.italic());
    EXPECT_FALSE(Font.bold());
    EXPECT_EQ(8, Font.pointSize());
    // The Effects group is hidden, so strike-out and underline cannot be chosen.
    for (QGroupBox* Box : Dlg.findChildren<QGroupBox*>()) {
        if (Box->title().contains("Effects")) {
            EXPECT_TRUE(Box->isHidden());
        }
    }
    // The sample shows its text: the row it shares with the hidden box keeps a height.
    Dlg.show();
    QApplication::processEvents();
    auto* Sample = Dlg.findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
    ASSERT_NE(nullptr, Sample);
    EXPECT_FALSE(Sample->text().isEmpty());
    // A height of two text lines shows that the row kept its space after the Effects box beside it
    // was hidden.
    EXPECT_GE(Sample->height(), Sample->fontMetrics().height() * 2);
}

TEST_F(SettingsDialogTest, SelectChangesTheSampleAndOKTheSettingsFont) {
    QFont Serif(QStringLiteral("DejaVu Serif"), 12);
    Serif.setBold(true);
    EXPECT_TRUE(EditWith(Options, [&](TOptionsDialog& Dlg) {
        // After OK in the font dialog, the name box and the sample take the family, size and
        // boldness at once.
        ChooseFont(Dlg, Serif);
        EXPECT_EQ("DejaVu Serif", Dlg.EditFontName->text());
        EXPECT_EQ("DejaVu Serif", Dlg.PanelDemo->font().family());
        EXPECT_EQ(12, Dlg.PanelDemo->font().pointSize());
        EXPECT_TRUE(Dlg.PanelDemo->font().bold());
        bool StayedOpen = false;
        QFont Big(QStringLiteral("DejaVu Sans"), 20);
        // 20 points is out of range: the dialog refuses it and the earlier choice stays.
        ChooseFont(Dlg, Big, &StayedOpen);
        EXPECT_TRUE(StayedOpen);
        EXPECT_EQ("DejaVu Serif", Dlg.EditFontName->text());
        QTest::mouseClick(Dlg.ButtonSaveSetting, Qt::LeftButton);
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ("DejaVu Serif", Options.FileListFont.Name);
    EXPECT_EQ(12, Options.FileListFont.Size());
    // -16 corresponds to 12 points at 96 dots per inch: 12 × 96 / 72 = 16, held as a negative
    // height.
    EXPECT_EQ(-16, Options.FileListFont.Height);
    EXPECT_EQ(FontRecord::WindowTextColor, Options.FileListFont.Color);
    EXPECT_EQ(FontRecord::StyleBold, Options.FileListFont.Style);
    // The style holds for the run only.
    TOptions Loaded;
    Loaded.SettingsPath = Options.SettingsPath;
    ASSERT_TRUE(Loaded.LoadFromRegistry());
    EXPECT_EQ("DejaVu Serif", Loaded.FileListFont.Name);
    EXPECT_EQ(-16, Loaded.FileListFont.Height);
    // Bold was chosen before Save, yet the loaded style is 0: the file keeps the font's name and
    // height but not its style.
    EXPECT_EQ(0, Loaded.FileListFont.Style);
}

} // namespace
