// The terminal progress line drawn from the progress dialog's state.
#include "cli/CliProgress.h"
#include "sector/TStatusDialog.h"

#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::cli;

TEST(SaveProgressLine, BarPercentTimeAndFirstLine) {
    TStatusDialog D;
    uint32_t Tick = 1;
    D.SetClock([&] { return Tick; });
    D.MaxProgress = 1000;
    D.RefreshInterval = 0;
    D.Setup("Save files...", "Saving...", "", "", "", true, true);
    D.StepSize = 500;
    D.StepProgress();
    EXPECT_EQ(CliProgress::Line(D, 200), "[##########..........]  50%  Saving...");
    // A measuring window of more than 5 s gives the time line.
    Tick = 6002;
    D.StepSize = 250;
    D.StepProgress();
    EXPECT_EQ(D.TimeText(), "Time: 2 sec(s)");
    D.UpdateTexts("Save...", "file: /tmp/x/ab\xc3\xa9", "", "", "");
    EXPECT_EQ(CliProgress::Line(D, 200), "[###############.....]  75%  Time: 2 sec(s)  file: /tmp/x/ab\xc3\xa9");
    // Cut to the terminal's width without splitting a UTF-8 character.
    EXPECT_EQ(CliProgress::Line(D, 61), "[###############.....]  75%  Time: 2 sec(s)  file: /tmp/x/ab\xc3\xa9");
    EXPECT_EQ(CliProgress::Line(D, 60), "[###############.....]  75%  Time: 2 sec(s)  file: /tmp/x/ab");
    // Without a bar (the scan's first phase, say) the caption stands first.
    D.Setup("Scan", "reading folders", "", "", "", false, false);
    EXPECT_EQ(CliProgress::Line(D, 200), "Scan  reading folders");
}
