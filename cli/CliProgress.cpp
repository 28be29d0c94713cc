/*
 * Renders a TStatusDialog as one self-overwriting line on a terminal stream. The dialog's change
 * notifications all lead to Draw, which builds the text with Line, sizes it with Columns and skips
 * redraws closer than 100 ms apart unless forced when the dialog becomes visible. Drawn records
 * whether a line is on screen, so Clear erases only what was drawn, and the first draw after a
 * Clear is never held back.
 */
#include "cli/CliProgress.h"

#include "sector/TStatusDialog.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace stickmend::cli {

namespace {
constexpr int BarWidth = 20;
constexpr auto MinRedraw = std::chrono::milliseconds(100);
} // namespace

CliProgress::CliProgress(bool Quiet, std::FILE* Out) : Out(Out) {
    Enabled = !Quiet && Out && isatty(fileno(Out));
}

std::string CliProgress::Line(const TStatusDialog& Dialog, int Width) {
    std::string L;
    if (Dialog.BarVisible()) {
        int Pos = Dialog.BarPosition();
        // Integer scaling of the 0..100 position onto 20 cells: 50% gives 10 '#' and 10 '.', 99%
        // gives 19 '#'.
        int Filled = Pos * BarWidth / 100;
        L = "[" + std::string(Filled, '#') + std::string(BarWidth - Filled, '.') + "] ";
        std::string Pct = std::to_string(Pos) + "%";
        // Right-aligns the percentage in four columns: "5%" gets two leading spaces, "100%" none.
        L += std::string(Pct.size() < 4 ? 4 - Pct.size() : 0, ' ') + Pct;
        if (!Dialog.TimeText().empty())
            L += "  " + Dialog.TimeText();
    } else {
        L = Dialog.Caption();
    }
    if (!Dialog.Label(1).empty())
        L += "  " + Dialog.Label(1);
    // Cut at a character boundary of UTF-8 text, counting characters as columns.
    int Columns = 0;
    size_t I = 0;
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted; the loop
    // stops at the lead byte of character Width+1, never inside a multi-byte character.
    for (; I < L.size(); ++I) {
        if ((static_cast<unsigned char>(L[I]) & 0xC0) != 0x80) {
            if (Columns == Width)
                break;
            ++Columns;
        }
    }
    L.resize(I);
    return L;
}

int CliProgress::Columns() const {
    winsize W{};
    // One column is left unused; 79 is taken when the size cannot be read.
    if (ioctl(fileno(Out), TIOCGWINSZ, &W) == 0 && W.ws_col > 1)
        return W.ws_col - 1;
    return 79;
}

void CliProgress::Draw(const TStatusDialog& Dialog, bool Force) {
    if (!Enabled || !Dialog.Visible())
        return;
    auto Now = std::chrono::steady_clock::now();
    if (!Force && Drawn && Now - LastDraw < MinRedraw)
        return;
    LastDraw = Now;
    std::string L = Line(Dialog, Columns());
    // "\r" returns to the line's start and "\033[K" erases to its end, so a shorter line leaves no
    // old text behind.
    std::fprintf(Out, "\r\033[K%s", L.c_str());
    std::fflush(Out);
    Drawn = true;
}

void CliProgress::Clear() {
    if (Enabled && Drawn) {
        std::fputs("\r\033[K", Out);
        std::fflush(Out);
    }
    Drawn = false;
}

void CliProgress::TextsChanged(const TStatusDialog& Dialog) { Draw(Dialog, false); }
void CliProgress::ProgressChanged(const TStatusDialog& Dialog) { Draw(Dialog, false); }

void CliProgress::VisibilityChanged(const TStatusDialog& Dialog) {
    if (Dialog.Visible())
        Draw(Dialog, true);
    else
        Clear();
}

} // namespace stickmend::cli
