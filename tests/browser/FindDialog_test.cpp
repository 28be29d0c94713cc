/*
 * Tests the find dialog on its own, then on a real FAT16 image where the drive's FindFiles runs
 * the dialog and walks the volume. A zero-delay timer puts each scripted action inside the
 * dialog's wait, and ExecuteWith, TypeAndSearch and Hits play the user's part and read the list.
 * PumpingEvents installs a message pump, so timers queued during a walk fire between entries. The
 * checks cover the pattern built from the typed text, the three ways to cancel, the reset between
 * uses, the scrolled hit list, and hits kept after a cancel.
 */
#include "browser/finddlg.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATdrive.h"
#include "sector/TickClock.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace stickmend;
using namespace stickmend::test;

// The printers sit in QString's namespace so googletest's argument-dependent lookup finds them
// when Qt is built inside a namespace; otherwise the macros expand to nothing.
QT_BEGIN_NAMESPACE
// Readable failures.
inline void PrintTo(const QString& S, std::ostream* Out) { *Out << '"' << S.toStdString() << '"'; }
// A list prints as its items joined in braces, e.g. {ABC.TXT, AC.TXT}.
inline void PrintTo(const QStringList& L, std::ostream* Out) {
    *Out << '{' << L.join(QStringLiteral(", ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

// The search lets the windows work between entries, as the program does.
struct PumpingEvents {
    // The hook lives as long as this object: the destructor sets it back to null so later tests do
    // not pump.
    PumpingEvents() { SetMessagePump([] { QCoreApplication::processEvents(); }); }
    ~PumpingEvents() { SetMessagePump(nullptr); }
};

// Runs Execute and lets Inside act once the dialog waits.
bool ExecuteWith(TFindDialog& Dlg, const std::function<void()>& Inside) {
    // The timer fires only once Execute spins its wait, so Inside runs while the dialog is up;
    // Inside is copied into the lambda because the caller's function may be a temporary.
    QTimer::singleShot(0, &Dlg, [&Dlg, Inside] {
        Inside();
        // When Inside neither started a search nor cancelled, a Cancel click ends the wait with
        // false, as in NextExecuteKeepsTheTextAndClearsTheRest.
        if (Dlg.isVisible() && !Dlg.SearchStarted && !Dlg.CancelRequested())
            Dlg.ButtonCancelClick(); // never hang in the wait
    });
    return Dlg.Execute();
}

// Types Text and presses "Search".
std::function<void()> TypeAndSearch(TFindDialog& Dlg, const QString& Text) {
    // The dialog is captured by reference and must outlive the returned function.
    return [&Dlg, Text] {
        Dlg.EditName->setText(Text);
        // A real click is used rather than the slot, so a disabled button would swallow it.
        QTest::mouseClick(Dlg.ButtonSearch, Qt::LeftButton);
    };
}

QStringList Hits(const TFindDialog& Dlg) {
    QStringList L;
    for (int I = 0; I < Dlg.ListBoxFound->count(); ++I)
        L << Dlg.ListBoxFound->item(I)->text();
    return L;
}

// The table shows that text with a dot stays as typed, text without one (even with ?) is wrapped
// in stars, and empty text gives three stars.
TEST(FindDialog, SearchPreparesThePatternAndLocksTheEdit) {
    struct Case {
        const char* Typed;
        const char* Pattern;
    };
    for (const Case& C : {Case{"abc", "*abc*"}, Case{"", "***"}, Case{"*.jpg", "*.jpg"},
                          Case{"a?c", "*a?c*"}, Case{"abc.txt", "abc.txt"}}) {
        SCOPED_TRACE(C.Typed);
        TFindDialog Dlg;
        // Execute returns true as soon as Search is pressed, while the dialog stays up for the
        // walk.
        EXPECT_TRUE(ExecuteWith(Dlg, TypeAndSearch(Dlg, QString::fromUtf8(C.Typed))));
        EXPECT_EQ(C.Pattern, Dlg.Pattern());
        EXPECT_TRUE(Dlg.isVisible()); // stays up for the search
        EXPECT_FALSE(Dlg.EditName->isEnabled());
        EXPECT_FALSE(Dlg.ButtonSearch->isEnabled());
        EXPECT_FALSE(Dlg.CancelRequested());
        // No walk follows here, so the dialog is hidden by hand before the next case.
        Dlg.Hide();
    }
}

TEST(FindDialog, CancelEscAndCloseBoxEndTheWaitWithFalse) {
    const std::pair<const char*, std::function<void(TFindDialog&)>> Ways[] = {
        {"Cancel", [](TFindDialog& D) { QTest::mouseClick(D.ButtonCancel, Qt::LeftButton); }},
        {"Esc", [](TFindDialog& D) { QTest::keyClick(D.EditName, Qt::Key_Escape); }},
        {"close box", [](TFindDialog& D) { D.close(); }},
    };
    for (const auto& [Name, Act] : Ways) {
        SCOPED_TRACE(Name);
        TFindDialog Dlg;
        // Each way cancels inside the wait, so ExecuteWith's fallback never runs.
        EXPECT_FALSE(ExecuteWith(Dlg, [&] { Act(Dlg); }));
        EXPECT_TRUE(Dlg.CancelRequested());
        EXPECT_FALSE(Dlg.isVisible());
    }
}

TEST(FindDialog, NextExecuteKeepsTheTextAndClearsTheRest) {
    TFindDialog Dlg;
    ASSERT_TRUE(ExecuteWith(Dlg, TypeAndSearch(Dlg, QStringLiteral("photo"))));
    // Status text and one hit stand in for a finished walk, so the second Execute has something to
    // clear.
    Dlg.SetLabelScanning("DCIM\\100PHOTO");
    Dlg.AddFound("PHOTO.JPG");
    Dlg.Hide();
    // The inner lambda only checks, so the fallback Cancel ends this wait and Execute returns
    // false.
    EXPECT_FALSE(ExecuteWith(Dlg, [&] {
        EXPECT_EQ(QStringLiteral("photo"), Dlg.EditName->text());
        EXPECT_TRUE(Dlg.EditName->isEnabled());
        EXPECT_TRUE(Dlg.ButtonSearch->isEnabled());
        EXPECT_TRUE(Dlg.LabelScanning->text().isEmpty());
        EXPECT_TRUE(Dlg.LabelHits->text().isEmpty());
        EXPECT_EQ(0, Dlg.ListBoxFound->count());
        EXPECT_FALSE(Dlg.CancelRequested());
    }));
}

TEST(FindDialog, AddFoundKeepsTheLastFiveHitsInViewAndCounts) {
    TFindDialog Dlg;
    Dlg.show();
    for (int I = 1; I <= 8; ++I) {
        Dlg.AddFound("FILE" + std::to_string(I) + ".TXT");
        EXPECT_EQ(QString::number(I), Dlg.LabelHits->text());
        // Five rows fit, so the scroll value stays 0 up to five hits and is I - 5 after, e.g. 3 at
        // the eighth hit.
        EXPECT_EQ(I > 5 ? I - 5 : 0, Dlg.ListBoxFound->verticalScrollBar()->value());
    }
    // The box shows exactly the last five lines, also once it has laid them out.
    QApplication::processEvents();
    EXPECT_EQ(3, Dlg.ListBoxFound->verticalScrollBar()->value());
    const QRect View = Dlg.ListBoxFound->viewport()->rect();
    // A 2-pixel inset keeps the probes off the frame; rows 3 to 7 (FILE4 to FILE8) are the visible
    // ones.
    EXPECT_EQ(3, Dlg.ListBoxFound->indexAt(View.topLeft() + QPoint(2, 2)).row());
    EXPECT_EQ(7, Dlg.ListBoxFound->indexAt(QPoint(2, View.bottom() - 2)).row());
    Dlg.hide();
}

// DCIM/100PHOTO with two photos and a note, a text in the root and a deleted photo.
class FindOnImage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        // The sector tables are reset before and after, so state from another test cannot leak
        // into this volume.
        ResetSectorTables();
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 16384;
        RealImage Img = RealImage::Create(Dir.File("find.img"), O);
        Img.Mmd("DCIM/100PHOTO");
        Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", "jpeg one");
        Img.PutFile("DCIM/100PHOTO/IMG_0002.JPG", "jpeg two");
        Img.PutFile("DCIM/100PHOTO/NOTE.TXT", "note");
        Img.PutFile("ABC.TXT", "abc");
        Img.PutFile("AC.TXT", "ac");
        Img.PutFile("OLD.JPG", "old");
        // Writing OLD.JPG and then deleting it leaves a deleted entry that the search still lists.
        Img.Mdel("OLD.JPG");
        Volume = std::make_unique<ImageVolume>(Img.Path());
        ASSERT_TRUE(Volume->Mounted);
    }
    void TearDown() override {
        Volume.reset();
        ResetSectorTables();
    }
    // Typing is queued before FindFiles, which runs the dialog; after a search it returns true and
    // hides the dialog.
    QStringList Find(TFindDialog& Dlg, const QString& Typed) {
        QTimer::singleShot(0, &Dlg, TypeAndSearch(Dlg, Typed));
        EXPECT_TRUE(Volume->Drive->FindFiles(Dlg));
        EXPECT_FALSE(Dlg.isVisible());
        return Hits(Dlg);
    }
    TempDir Dir;
    ScriptedMessageBox Boxes;
    PumpingEvents Pump;
    std::unique_ptr<ImageVolume> Volume;
};

TEST_F(FindOnImage, PatternsListTheirHitsInTheDialog) {
    TFindDialog Dlg;
    // The deleted photo is shown with the marker text in place of its first letter.
    QStringList Jpg = Find(Dlg, QStringLiteral("*.jpg"));
    EXPECT_EQ(3, Jpg.size()) << Jpg.join(u',').toStdString();
    EXPECT_TRUE(Jpg.contains(QStringLiteral("IMG_0001.JPG")));
    EXPECT_TRUE(Jpg.contains(QStringLiteral("IMG_0002.JPG")));
    EXPECT_EQ(QStringLiteral("3"), Dlg.LabelHits->text());
    EXPECT_FALSE(Dlg.LabelScanning->text().isEmpty());

    // a?c becomes *a?c*, where ? needs one character between A and C, so AC.TXT is left out.
    EXPECT_EQ(QStringList{QStringLiteral("ABC.TXT")}, Find(Dlg, QStringLiteral("a?c")));
    // With a dot the text is kept as typed, so ? stands for the single letter before C.
    EXPECT_EQ(QStringList{QStringLiteral("AC.TXT")}, Find(Dlg, QStringLiteral("?c.txt")));
    EXPECT_EQ(QStringList{QStringLiteral("ABC.TXT")}, Find(Dlg, QStringLiteral("abc.txt")));
    // No hits: the list and the count stay empty.
    EXPECT_TRUE(Find(Dlg, QStringLiteral("nothing-like-this")).isEmpty());
    EXPECT_TRUE(Dlg.LabelHits->text().isEmpty());
    // A search with no hits still leaves a result node, with an empty child list.
    ASSERT_TRUE(Volume->Drive->SearchedFiles->Children);
    EXPECT_TRUE(Volume->Drive->SearchedFiles->Children->empty());
}

TEST_F(FindOnImage, CancelBeforeTheSearchKeepsTheEarlierHits) {
    TFindDialog Dlg;
    Find(Dlg, QStringLiteral("*.jpg"));
    ASSERT_EQ(3u, Volume->Drive->SearchedFiles->Children->size());
    QTimer::singleShot(0, &Dlg, [&Dlg] { Dlg.close(); });
    // Closing before Search makes FindFiles return false, and the earlier three hits stay.
    EXPECT_FALSE(Volume->Drive->FindFiles(Dlg));
    EXPECT_EQ(3u, Volume->Drive->SearchedFiles->Children->size());
}

TEST_F(FindOnImage, CancelAndCloseBoxDuringTheWalkStopItAndKeepTheHitsSoFar) {
    for (bool CloseBox : {false, true}) {
        SCOPED_TRACE(CloseBox ? "close box" : "Cancel");
        TFindDialog Dlg;
        QTimer::singleShot(0, &Dlg, [&Dlg, CloseBox] {
            // The inner timer is queued only after Search is pressed, so it fires at the pump's
            // first call during the walk.
            TypeAndSearch(Dlg, QString())();
            // Runs at the walk's first chance to let the windows work.
            QTimer::singleShot(0, &Dlg, [&Dlg, CloseBox] {
                if (CloseBox)
                    Dlg.close();
                else
                    QTest::mouseClick(Dlg.ButtonCancel, Qt::LeftButton);
            });
        });
        // FindFiles still returns true because the search had started before the cancel.
        EXPECT_TRUE(Volume->Drive->FindFiles(Dlg));
        EXPECT_TRUE(Dlg.CancelRequested());
        EXPECT_FALSE(Dlg.isVisible());
        const size_t Kept = Volume->Drive->SearchedFiles->Children->size();
        // Every hit kept in the result node is also in the list.
        EXPECT_EQ(static_cast<size_t>(Dlg.ListBoxFound->count()), Kept);
        // "*" would find all eight entries (the deleted photo, the live folders and files).
        EXPECT_LT(Kept, 8u);
    }
}

} // namespace
