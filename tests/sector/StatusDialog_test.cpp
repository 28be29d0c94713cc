/*
 * Drives TStatusDialog with a clock the test controls and a view that records each notice. It
 * checks when refreshes fall due, how bar position and remaining time are rounded, what Setup
 * resets, and how texts and the cancel flag change. StepAt sets the tick before each StepProgress,
 * so every timing edge is exact. Refreshes need a tick difference strictly greater than
 * RefreshInterval, and the estimate counts only measuring windows longer than 5000 ms; most cases
 * sit on those two edges.
 */
#include "ui/StatusDialogView.h"
#include "sector/TStatusDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stickmend;

namespace {

// Records each notice as one string, so a test can compare the whole order of notices at once;
// progress notices carry the bar position and the time text.
struct RecordingView : StatusDialogView {
    std::vector<std::string> Events;
    void TextsChanged(const TStatusDialog& D) override {
        Events.push_back("texts:" + D.Caption() + "|" + D.Label(1));
    }
    void ProgressChanged(const TStatusDialog& D) override {
        Events.push_back("progress:" + std::to_string(D.BarPosition()) + "|" + D.TimeText());
    }
    void VisibilityChanged(const TStatusDialog& D) override {
        Events.push_back(D.Visible() ? "shown" : "hidden");
    }
};

class StatusDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog's only time source is Tick, so a test moves time by assigning it, including
        // across the 32-bit wrap.
        Dialog.SetClock([this] { return Tick; });
        Dialog.SetView(&View);
    }
    // One unit of work at the given tick.
    void StepAt(uint32_t T) {
        Tick = T;
        Dialog.StepProgress();
    }
    uint32_t Tick = 1000;
    TStatusDialog Dialog;
    RecordingView View;
};

} // namespace

// With interval 500, 1700 - 1200 = 500 is not enough and 1701 - 1200 = 501 is; the bar then jumps
// from 1 to 3 because the second step was counted but not shown. RefreshDue reports a refresh
// once, then answers false.
TEST_F(StatusDialogTest, FirstStepAndFirstQuestionAfterSetupRefresh) {
    Dialog.MaxProgress = 100;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 500;
    Dialog.Setup("Scan", "Line 1", "", "", "", true, false);
    // The first step after Setup refreshes at once: no refresh has happened yet.
    StepAt(1200);
    EXPECT_EQ(Dialog.LastRefresh(), 1200u);
    EXPECT_EQ(Dialog.BarPosition(), 1);
    EXPECT_TRUE(Dialog.RefreshDue());
    EXPECT_FALSE(Dialog.RefreshDue());
    // Within the interval: counted but not shown.
    StepAt(1700);
    EXPECT_EQ(Dialog.ProgressCount(), 2u);
    EXPECT_EQ(Dialog.BarPosition(), 1);
    EXPECT_FALSE(Dialog.RefreshDue());
    StepAt(1701);
    EXPECT_EQ(Dialog.BarPosition(), 3);
    EXPECT_EQ(Dialog.LastRefresh(), 1701u);
    EXPECT_TRUE(Dialog.RefreshDue());
    // While no steps arrive, RefreshDue keeps the same rhythm.
    Tick = 2202;
    EXPECT_TRUE(Dialog.RefreshDue());
    EXPECT_EQ(Dialog.LastRefresh(), 2202u);
    EXPECT_FALSE(Dialog.RefreshDue());
}

// Setup leaves one refresh to report; with none done yet, the next question records tick 1000 as
// the last refresh, and 1501 is 501 ms later.
TEST_F(StatusDialogTest, FirstQuestionAfterSetupIsDue) {
    Dialog.RefreshInterval = 500;
    Dialog.Setup("Detect", "", "", "", "", true, false);
    EXPECT_TRUE(Dialog.RefreshDue()); // Setup left a refresh to report
    EXPECT_TRUE(Dialog.RefreshDue()); // no refresh yet: this one starts the rhythm
    EXPECT_EQ(Dialog.LastRefresh(), 1000u);
    EXPECT_FALSE(Dialog.RefreshDue());
    Tick = 1501;
    EXPECT_TRUE(Dialog.RefreshDue());
}

// With interval 0, any later tick is due but the same tick is not; 1/8 of 100 is 12.5 and rounds
// to 12, and 4/8 gives 50 once the tick reaches 5001.
TEST_F(StatusDialogTest, IntervalZeroRefreshesOncePerTickChange) {
    Dialog.MaxProgress = 8;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 0;
    Dialog.Setup("Save", "", "", "", "", true, false);
    StepAt(5000);
    EXPECT_EQ(Dialog.BarPosition(), 12); // 12.5, halves to even
    StepAt(5000);
    StepAt(5000);
    EXPECT_EQ(Dialog.ProgressCount(), 3u);
    EXPECT_EQ(Dialog.BarPosition(), 12); // same tick: not greater
    StepAt(5001);
    EXPECT_EQ(Dialog.BarPosition(), 50);
}

// Rounds 100 x count / max to the nearest integer, halves to even (37.5 -> 38, 62.5 -> 62), and
// clamps at 100.
TEST_F(StatusDialogTest, BarPositionRoundsHalvesToEvenAndStopsAtFull) {
    EXPECT_EQ(TStatusDialog::BarPositionFor(1, 8), 12);
    EXPECT_EQ(TStatusDialog::BarPositionFor(3, 8), 38);
    EXPECT_EQ(TStatusDialog::BarPositionFor(5, 8), 62);
    EXPECT_EQ(TStatusDialog::BarPositionFor(8, 8), 100);
    EXPECT_EQ(TStatusDialog::BarPositionFor(9, 8), 100);
    EXPECT_EQ(TStatusDialog::BarPositionFor(0xFFFFFFFFu, 1), 100);
    // No maximum set: empty before any work, full after.
    EXPECT_EQ(TStatusDialog::BarPositionFor(0, 0), 0);
    EXPECT_EQ(TStatusDialog::BarPositionFor(1, 0), 100);
}

// Up to 60 s the text is in seconds; beyond that, minutes round halves to even (90 s -> 2, 150 s
// -> 2, 210 s -> 4), and zero or negative time reads as 0 seconds.
TEST_F(StatusDialogTest, TimeTextTable) {
    struct {
        int64_t Remaining;
        const char* Text;
    } Cases[] = {
        {60, "Time: 60 sec(s)"}, {61, "Time: 1 min(s)"},  {89, "Time: 1 min(s)"},
        {90, "Time: 2 min(s)"},  {150, "Time: 2 min(s)"}, {210, "Time: 4 min(s)"},
        {0, "Time: 0 sec(s)"},   {-40, "Time: 0 sec(s)"}, {3 * 3600, "Time: 180 min(s)"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TStatusDialog::TimeTextFor(C.Remaining), C.Text) << C.Remaining;
}

// A window closes only after more than 5000 ms, adds its rounded seconds to Elapsed and opens the
// next window at that tick.
TEST_F(StatusDialogTest, EstimateCountsClosedWindowsOfMoreThanFiveSeconds) {
    Dialog.MaxProgress = 100;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 0;
    Dialog.Setup("Scan", "", "", "", "", true, true);
    StepAt(1000); // opens the measuring window
    EXPECT_EQ(Dialog.EstimateStart(), 1000u);
    EXPECT_EQ(Dialog.TimeText(), "");
    StepAt(6000); // exactly 5000 ms: not yet
    EXPECT_EQ(Dialog.Elapsed(), 0u);
    EXPECT_EQ(Dialog.TimeText(), "");
    StepAt(6001);
    EXPECT_EQ(Dialog.Elapsed(), 5u);
    EXPECT_EQ(Dialog.EstimateStart(), 6001u);
    // 100 / 3 x 5 = 166.7 -> 167 in all, 162 s left -> 2.7 min.
    EXPECT_EQ(Dialog.TimeText(), "Time: 3 min(s)");

    // A message box in mid-work: its time does not count.
    Dialog.ResetEstimate();
    // After ResetEstimate, this step only opens a window at 60000, so the 53999 ms since 6001 are
    // not added.
    StepAt(60000);
    EXPECT_EQ(Dialog.Elapsed(), 5u);
    EXPECT_EQ(Dialog.EstimateStart(), 60000u);
    Dialog.StepSize = 46; // count 50
    StepAt(65500);        // 5.5 s, halves to even: 6
    // 5 + 6 = 11 s for a count of 4 + 46 = 50.
    EXPECT_EQ(Dialog.Elapsed(), 11u);
    EXPECT_EQ(Dialog.TimeText(), "Time: 11 sec(s)"); // 2 x 11 - 11

    // Past the maximum nothing is left.
    Dialog.StepSize = 100;
    StepAt(71000);
    EXPECT_EQ(Dialog.BarPosition(), 100);
    EXPECT_EQ(Dialog.TimeText(), "Time: 0 sec(s)");
}

// StepSize 0 keeps the count at 0: the 6000 ms window is counted, but no total can be projected.
// Later, a maximum of 0 with one step counts as finished.
TEST_F(StatusDialogTest, EstimateWithoutCountOrMaximum) {
    Dialog.MaxProgress = 10;
    Dialog.StepSize = 0;
    Dialog.RefreshInterval = 0;
    Dialog.Setup("Save", "", "", "", "", true, true);
    StepAt(1000);
    StepAt(7000);
    // Time was counted, but with nothing done there is nothing to extrapolate from.
    EXPECT_EQ(Dialog.Elapsed(), 6u);
    EXPECT_EQ(Dialog.TimeText(), "");
    EXPECT_EQ(Dialog.BarPosition(), 0);

    Dialog.MaxProgress = 0;
    Dialog.StepSize = 1;
    StepAt(13000);
    EXPECT_EQ(Dialog.BarPosition(), 100);
    EXPECT_EQ(Dialog.TimeText(), "Time: 0 sec(s)");
}

// Two steps over about 3999999 s project near 8.6e15 s in all, far past 32 bits; only the minutes
// form is checked.
TEST_F(StatusDialogTest, HugeTotalsDoNotOverflow) {
    Dialog.MaxProgress = 0xFFFFFFFFu;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 0;
    Dialog.Setup("Save", "", "", "", "", true, true);
    StepAt(1000);
    StepAt(4000000000u);
    EXPECT_EQ(Dialog.TimeText().rfind("Time: ", 0), 0u);
    EXPECT_NE(Dialog.TimeText().find("min(s)"), std::string::npos);
}

// Tick differences wrap at 2^32: 0xFFFFFF00 to 0x10 is 272 ms, to 0x200 is 768 ms, and to 0x1800
// is 6400 ms, which rounds to 6 s.
TEST_F(StatusDialogTest, TickCounterWrapAroundKeepsTheRhythm) {
    Dialog.MaxProgress = 100;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 500;
    Dialog.Setup("Scan", "", "", "", "", true, true);
    StepAt(0xFFFFFF00u);
    EXPECT_TRUE(Dialog.RefreshDue());
    StepAt(0x00000010u); // 272 ms later, across the wrap: not yet
    EXPECT_FALSE(Dialog.RefreshDue());
    StepAt(0x00000200u); // 768 ms later: due
    EXPECT_EQ(Dialog.LastRefresh(), 0x200u);
    EXPECT_TRUE(Dialog.RefreshDue());
    StepAt(0x00001800u); // 6.4 s after the window opened
    EXPECT_EQ(Dialog.Elapsed(), 6u);
}

// Setup with the bar shown clears the counters, window, last refresh and time text, but not the
// caller's MaxProgress or StepSize.
TEST_F(StatusDialogTest, SecondOperationStartsFromZero) {
    Dialog.MaxProgress = 10;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 0;
    Dialog.Setup("First", "", "", "", "", true, true);
    StepAt(1000);
    StepAt(8000);
    ASSERT_EQ(Dialog.Elapsed(), 7u);
    ASSERT_NE(Dialog.TimeText(), "");
    Dialog.Setup("Second", "", "", "", "", true, true);
    EXPECT_EQ(Dialog.ProgressCount(), 0u);
    EXPECT_EQ(Dialog.Elapsed(), 0u);
    EXPECT_EQ(Dialog.EstimateStart(), 0u);
    EXPECT_EQ(Dialog.LastRefresh(), 0u);
    EXPECT_EQ(Dialog.TimeText(), "");
    EXPECT_EQ(Dialog.BarPosition(), 0);
    StepAt(9000); // first step refreshes and opens a new window
    EXPECT_EQ(Dialog.EstimateStart(), 9000u);
    EXPECT_EQ(Dialog.Elapsed(), 0u);
    // The caller's fields stay as set.
    EXPECT_EQ(Dialog.MaxProgress, 10u);
    EXPECT_EQ(Dialog.StepSize, 1);
}

// Setup with the bar hidden keeps the count (two steps of 2), the 6 elapsed seconds and the time
// text, and hides the estimate.
TEST_F(StatusDialogTest, SetupWithoutProgressKeepsCountersAndTimeLine) {
    Dialog.MaxProgress = 10;
    Dialog.StepSize = 2;
    Dialog.RefreshInterval = 0;
    Dialog.Setup("Save", "", "", "", "", true, true);
    StepAt(1000);
    StepAt(7000);
    const std::string Time = Dialog.TimeText();
    ASSERT_NE(Time, "");
    Dialog.Setup("Detect", "Looking for disks", "", "", "", false, false);
    EXPECT_FALSE(Dialog.BarVisible());
    EXPECT_EQ(Dialog.TimeText(), Time);
    EXPECT_EQ(Dialog.ProgressCount(), 4u);
    EXPECT_EQ(Dialog.Elapsed(), 6u);
    EXPECT_FALSE(Dialog.EstimateShown());
    EXPECT_EQ(Dialog.Caption(), "Detect");
    EXPECT_EQ(Dialog.Label(1), "Looking for disks");
}

// Only non-empty arguments replace lines, with one texts notice per call; all-empty arguments send
// none.
TEST_F(StatusDialogTest, UpdateTextsReplacesOnlyNonEmptyTexts) {
    Dialog.Setup("Caption", "One", "Two", "Three", "Four", false, false);
    View.Events.clear();
    Dialog.UpdateTexts("", "", "", "", "");
    EXPECT_TRUE(View.Events.empty());
    EXPECT_EQ(Dialog.Caption(), "Caption");
    for (int I = 1; I <= 4; ++I)
        EXPECT_NE(Dialog.Label(I), "");
    Dialog.UpdateTexts("", "", "2", "", "4");
    EXPECT_EQ(Dialog.Label(1), "One");
    EXPECT_EQ(Dialog.Label(2), "2");
    EXPECT_EQ(Dialog.Label(3), "Three");
    EXPECT_EQ(Dialog.Label(4), "4");
    EXPECT_EQ(View.Events.size(), 1u);
    // Setup empties a line given as empty.
    Dialog.Setup("Caption", "", "x", "", "", false, false);
    EXPECT_EQ(Dialog.Label(1), "");
    // Texts hold at most 255 bytes, never a split UTF-8 character.
    std::string Long = std::string(254, 'a') + "\xE5\xAD\x97" + "tail";
    Dialog.UpdateTexts("", Long, "", "", "");
    EXPECT_EQ(Dialog.Label(1), std::string(254, 'a'));
}

// Only Show clears Cancelled; Setup and Hide keep it.
TEST_F(StatusDialogTest, CancelFlagLifecycle) {
    Dialog.Cancelled = true; // left over from an earlier run
    Dialog.Setup("Scan", "", "", "", "", true, false);
    EXPECT_TRUE(Dialog.Cancelled); // Setup does not clear it
    Dialog.Show();
    EXPECT_FALSE(Dialog.Cancelled);
    Dialog.CancelBtnClick();
    EXPECT_TRUE(Dialog.Cancelled);
    EXPECT_TRUE(Dialog.Visible()); // the caller hides the window
    Dialog.Hide();
    EXPECT_TRUE(Dialog.Cancelled);
    Dialog.Setup("Save", "", "", "", "", true, false);
    EXPECT_TRUE(Dialog.Cancelled);
    Dialog.Show();
    EXPECT_FALSE(Dialog.Cancelled);
}

// Setup sends texts and progress (bar 0, no time text while the estimate is off). The step at 1000
// refreshes at once (1/4 = 25), 1050 is only 50 ms later, and 1101 shows count 3 as 75.
TEST_F(StatusDialogTest, ViewSeesEveryVisibleChange) {
    Dialog.MaxProgress = 4;
    Dialog.StepSize = 1;
    Dialog.RefreshInterval = 100;
    Dialog.Setup("Saving", "file.txt", "", "", "", true, false);
    Dialog.Show();
    StepAt(1000);
    StepAt(1050); // not due: no notice
    StepAt(1101);
    Dialog.Hide();
    std::vector<std::string> Expected = {"texts:Saving|file.txt", "progress:0|", "shown",
                                         "progress:25|", "progress:75|", "hidden"};
    EXPECT_EQ(View.Events, Expected);
}
