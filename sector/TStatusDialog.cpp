/*
 * Holds the progress window's state and arithmetic. StepProgress advances the count and, at most
 * once per RefreshInterval, recomputes the bar position; when the estimate is shown, it also adds
 * up elapsed seconds in windows longer than EstimateWindowMs and extrapolates the remaining time
 * into the fifth label. Setup resets the counters and sets all texts, while UpdateTexts replaces
 * only non-empty texts and notifies the view only on a change. RefreshDue tells the caller when to
 * repaint and consumes the pending flag that Setup or StepProgress set. Every time comes from Now,
 * and differences are taken in uint32_t so that a clock wrap does no harm.
 */
#include "sector/TStatusDialog.h"

#include "ui/StatusDialogView.h"
#include "sector/TickClock.h"

#include <cmath>
#include <cstdio>

namespace stickmend {

namespace {

// Nearest integer, halves to even, whatever the floating-point rounding mode.
int64_t RoundHalfEven(double X) {
    double Floor = std::floor(X);
    double Fraction = X - Floor;
    // Traced: 2.5 gives Floor 2, which is even, so 2. 3.5 gives 4. -0.5 gives Floor -1, whose fmod
    // is -1, so the result is 0.
    if (Fraction > 0.5 || (Fraction == 0.5 && std::fmod(Floor, 2.0) != 0.0))
        Floor += 1.0;
    return static_cast<int64_t>(Floor);
}

// Cut to MaxText bytes without splitting a UTF-8 sequence.
std::string Clip(const std::string& Text) {
    if (Text.size() <= TStatusDialog::MaxText)
        return Text;
    size_t End = TStatusDialog::MaxText;
    // Text[End] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut
    // moves back before its lead byte: a two-byte character at bytes 254 and 255 leaves 254 bytes.
    while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80)
        --End;
    return Text.substr(0, End);
}

} // namespace

uint32_t TStatusDialog::Now() const { return Clock ? Clock() : GetTickCount(); }

// "now > T + interval" taken as elapsed time, so that the tick counter's wrap-around after
// 49.7 days neither stalls the refreshes (and with them Cancel) nor hurries them.
bool TStatusDialog::IntervalPassed(uint32_t T) const {
    return static_cast<uint32_t>(Now() - T) > RefreshInterval;
}

const std::string& TStatusDialog::Label(int Number) const {
    static const std::string None;
    // Numbers outside 1 to 5 get a static empty string, so the returned reference stays valid.
    return (Number >= 1 && Number <= 5) ? Labels[Number - 1] : None;
}

void TStatusDialog::SetText(std::string& Field, const std::string& Value, bool& Changed) {
    std::string Clipped = Clip(Value);
    // Changed is only ever set, so one flag gathers changes over several calls. The comparison
    // uses the clipped text, so an over-long value given again counts as unchanged.
    if (Field != Clipped) {
        Field = std::move(Clipped);
        Changed = true;
    }
}

void TStatusDialog::NotifyTexts() {
    if (View)
        View->TextsChanged(*this);
}

void TStatusDialog::NotifyProgress() {
    if (View)
        View->ProgressChanged(*this);
}

void TStatusDialog::Setup(const std::string& Caption, const std::string& Line1,
                          const std::string& Line2, const std::string& Line3,
                          const std::string& Line4, bool ShowProgress, bool ShowEstimateArg) {
    // Only a progress setup resets the count, ticks and time line. A setup without progress keeps
    // the previous count and position.
    if (ShowProgress) {
        Labels[4].clear();
        Position = 0;
        IsBarVisible = true;
        Count = 0;
        // A tick of 0 stands for "never refreshed", so the next StepProgress refreshes at once.
        LastRefreshTick = 0;
        EstimateStartTick = 0;
        ElapsedSeconds = 0;
        RefreshPending = true;
    } else {
        IsBarVisible = false;
    }
    ShowEstimate = ShowEstimateArg;
    bool Changed = false;
    SetText(CaptionText, Caption, Changed);
    SetText(Labels[0], Line1, Changed);
    SetText(Labels[1], Line2, Changed);
    SetText(Labels[2], Line3, Changed);
    SetText(Labels[3], Line4, Changed);
    // Both notifications go out whether or not any text changed.
    NotifyTexts();
    NotifyProgress();
}

void TStatusDialog::UpdateTexts(const std::string& Caption, const std::string& Line1,
                                const std::string& Line2, const std::string& Line3,
                                const std::string& Line4) {
    bool Changed = false;
    const std::string* Args[] = {&Line1, &Line2, &Line3, &Line4};
    if (!Caption.empty())
        SetText(CaptionText, Caption, Changed);
    for (int I = 0; I < 4; ++I)
        if (!Args[I]->empty())
            SetText(Labels[I], *Args[I], Changed);
    if (Changed)
        NotifyTexts();
}

int TStatusDialog::BarPositionFor(uint32_t CountArg, uint32_t Max) {
    if (Max == 0)
        return CountArg == 0 ? 0 : 100;
    // Count 1 of 8 gives 12.5, shown as 12; 3 of 8 gives 37.5, shown as 38. A count above Max is
    // held at 100.
    int64_t P = RoundHalfEven(static_cast<double>(CountArg) / static_cast<double>(Max) * 100.0);
    return P > 100 ? 100 : static_cast<int>(P);
}

std::string TStatusDialog::TimeTextFor(int64_t Remaining) {
    if (Remaining < 0)
        Remaining = 0;
    char Text[64];
    // 60 seconds stays "Time: 60 sec(s)". 90 seconds gives 1.5, shown as 2 min(s); 150 seconds
    // gives 2.5, also 2 min(s).
    if (Remaining <= 60)
        std::snprintf(Text, sizeof Text, "Time: %lld sec(s)", static_cast<long long>(Remaining));
    else
        std::snprintf(Text, sizeof Text, "Time: %lld min(s)",
                      static_cast<long long>(RoundHalfEven(static_cast<double>(Remaining) / 60.0)));
    return Text;
}

void TStatusDialog::StepProgress() {
    // A negative StepSize converts to a large unsigned value and so lowers the count modulo 2^32.
    Count += static_cast<uint32_t>(StepSize); // wraps
    const uint32_t T = Now();
    // Only the counting is done for every unit; the bar and estimate are updated after more than
    // RefreshInterval ms.
    if (LastRefreshTick != 0 && static_cast<uint32_t>(T - LastRefreshTick) <= RefreshInterval)
        return;
    RefreshPending = true;
    LastRefreshTick = T;
    Position = BarPositionFor(Count, MaxProgress);
    if (ShowEstimate) {
        if (EstimateStartTick == 0) {
            EstimateStartTick = T; // a measuring window opens; no time counted yet
        } else if (static_cast<uint32_t>(T - EstimateStartTick) > EstimateWindowMs) {
            ElapsedSeconds += static_cast<uint32_t>(
                RoundHalfEven(static_cast<uint32_t>(T - EstimateStartTick) / 1000.0));
            EstimateStartTick = T;
            UpdateTimeText();
        }
    }
    NotifyProgress();
}

void TStatusDialog::UpdateTimeText() {
    // Without a single counted unit there is nothing to extrapolate from: the line keeps
    // what it showed.
    if (Count == 0)
        return;
    // The projected total time: MaxProgress 1000, Count 250 and 10 elapsed seconds give 40, so
    // "Time: 30 sec(s)" remain.
    double Estimate = static_cast<double>(MaxProgress) / static_cast<double>(Count) *
                      static_cast<double>(ElapsedSeconds);
    // A first tiny step of a huge total extrapolates beyond any sensible time; keep the
    // figure representable.
    if (Estimate > 1e12)
        Estimate = 1e12;
    int64_t Total = RoundHalfEven(Estimate);
    // A count beyond MaxProgress makes the remainder negative, which TimeTextFor shows as 0.
    Labels[4] = TimeTextFor(Total - static_cast<int64_t>(ElapsedSeconds));
}

bool TStatusDialog::RefreshDue() {
    if (RefreshPending) {
        RefreshPending = false;
        return true;
    }
    // A time-based refresh also moves LastRefreshTick, which throttles StepProgress's next update.
    if (LastRefreshTick == 0 || IntervalPassed(LastRefreshTick)) {
        RefreshPending = false;
        LastRefreshTick = Now();
        return true;
    }
    return false;
}

void TStatusDialog::Show() {
    IsVisible = true;
    // Cancelled is cleared before the view hears of the change.
    FormShow();
    if (View)
        View->VisibilityChanged(*this);
}

void TStatusDialog::Hide() {
    IsVisible = false;
    if (View)
        View->VisibilityChanged(*this);
}

} // namespace stickmend
