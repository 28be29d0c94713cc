#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace stickmend {

class StatusDialogView;

// The progress window shared by every long operation: its state and arithmetic. It never
// drives work: the caller reports each unit with StepProgress, asks RefreshDue when to repaint
// its texts and let window messages run, and polls Cancelled. A view (GUI window, CLI bar)
// shows the state. Texts hold at most 255 bytes. GUI thread only.
//
// Calling order: set MaxProgress, StepSize and RefreshInterval; Setup; Show; per unit: work,
// StepProgress, and when RefreshDue: UpdateTexts and PumpMessages; stop on Cancelled; Hide.
class TStatusDialog {
public:
    static constexpr size_t MaxText = 255;
    static constexpr uint32_t EstimateWindowMs = 5000;

    TStatusDialog() = default;

    // Set by the caller, kept from one operation to the next.
    uint32_t MaxProgress = 0;     // the count that stands for 100 %
    int32_t StepSize = 0;         // what one StepProgress adds
    uint32_t RefreshInterval = 0; // least milliseconds between two refreshes
    // Set by the Cancel button, cleared each time the window is shown.
    bool Cancelled = false;

    void Setup(const std::string& Caption, const std::string& Line1, const std::string& Line2,
               const std::string& Line3, const std::string& Line4, bool ShowProgress,
               bool ShowEstimate);
    // Each non-empty argument replaces its text; an empty one leaves it.
    void UpdateTexts(const std::string& Caption, const std::string& Line1,
                     const std::string& Line2, const std::string& Line3,
                     const std::string& Line4);
    void StepProgress();
    bool RefreshDue();
    // Drops the open measuring window of the estimate (after a modal box in mid-work).
    void ResetEstimate() { EstimateStartTick = 0; }
    void CancelBtnClick() { Cancelled = true; }
    // Runs each time the window becomes visible.
    void FormShow() { Cancelled = false; }

    // Showing and hiding the window (the caller's part): Show runs FormShow.
    void Show();
    void Hide();

    // The view notified of changes (not owned; null for none).
    void SetView(StatusDialogView* V) { View = V; }
    // The millisecond clock; empty uses GetTickCount.
    void SetClock(std::function<uint32_t()> C) { Clock = std::move(C); }

    // What the window shows.
    bool Visible() const { return IsVisible; }
    const std::string& Caption() const { return CaptionText; }
    // Label1 to Label5 by number (Label5 is the remaining-time line); "" for other numbers.
    const std::string& Label(int Number) const;
    const std::string& TimeText() const { return Labels[4]; }
    bool BarVisible() const { return IsBarVisible; }
    int BarPosition() const { return Position; } // 0 to 100

    // The counters, for the views and the tests.
    uint32_t ProgressCount() const { return Count; }
    uint32_t LastRefresh() const { return LastRefreshTick; }
    uint32_t EstimateStart() const { return EstimateStartTick; }
    uint32_t Elapsed() const { return ElapsedSeconds; }
    bool EstimateShown() const { return ShowEstimate; }

    // The time line for a remaining time in seconds: "Time: %d sec(s)" up to 60 seconds, else
    // "Time: %d min(s)" with minutes rounded to the nearest, halves to even. Nothing is left
    // once the count has reached the maximum: a negative remainder shows as 0 seconds.
    static std::string TimeTextFor(int64_t RemainingSeconds);
    // Bar position for a count: Count / Max x 100 rounded, halves to even, at most 100.
    // A maximum of 0 shows an empty bar for a count of 0 and a full bar otherwise.
    static int BarPositionFor(uint32_t Count, uint32_t Max);

private:
    uint32_t Now() const;
    bool IntervalPassed(uint32_t T) const;
    void UpdateTimeText();
    void SetText(std::string& Field, const std::string& Value, bool& Changed);
    void NotifyTexts();
    void NotifyProgress();

    uint32_t LastRefreshTick = 0;
    uint32_t EstimateStartTick = 0;
    uint32_t ElapsedSeconds = 0;
    bool ShowEstimate = false;
    bool RefreshPending = false;
    uint32_t Count = 0;

    std::string CaptionText;
    std::array<std::string, 5> Labels;
    bool IsBarVisible = false;
    int Position = 0;
    bool IsVisible = false;

    StatusDialogView* View = nullptr;
    std::function<uint32_t()> Clock;
};

} // namespace stickmend
