#pragma once
#include "ui/StatusDialogView.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace stickmend::cli {

// The terminal's view of a TStatusDialog: one line on standard error, redrawn in place, with
// the bar, the percentage, the remaining-time text and the dialog's first line:
//   [##########..........]  50%  Time: 12 sec(s)  file: /media/x/...
// It draws only when Enabled (standard error is a terminal and --quiet was not given), at
// most every 100 ms, and clears its line when the dialog is hidden.
class CliProgress : public StatusDialogView {
public:
    // Enabled by default when standard error is a terminal and Quiet is false.
    explicit CliProgress(bool Quiet, std::FILE* Out = stderr);

    bool Enabled = false;

    void TextsChanged(const TStatusDialog& Dialog) override;
    void ProgressChanged(const TStatusDialog& Dialog) override;
    void VisibilityChanged(const TStatusDialog& Dialog) override;

    // Removes the line (before other text goes to the terminal); the next change redraws it.
    void Clear();

    // The line for a dialog's state, cut to Width columns (pure; for the tests).
    static std::string Line(const TStatusDialog& Dialog, int Width);

private:
    void Draw(const TStatusDialog& Dialog, bool Force);
    int Columns() const;

    std::FILE* Out;
    bool Drawn = false;
    std::chrono::steady_clock::time_point LastDraw{};
};

} // namespace stickmend::cli
