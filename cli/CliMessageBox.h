#pragma once
#include "ui/MessageBox.h"

#include <cstdint>
#include <string>

namespace stickmend::cli {

// The CLI's answer to the engine's message boxes: messages go to standard error; the
// read-error prompt follows --on-read-error (ask on a terminal, abort otherwise by default);
// other questions are asked on a terminal and take their first answer otherwise.
//
// Only "ask" shows the read-error prompt. An answer given on the command line (or the abort
// taken without a terminal) shows nothing as it answers: the unreadable sectors are gathered
// into runs of neighbouring sectors answered alike, one line each under -v, and counted for
// the command's summary.
class CliMessageBox : public MessageBox {
public:
    explicit CliMessageBox(std::string OnReadError, bool Verbose = false);
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override;

    // Whether a read error was answered Abort: the sectors were not read.
    bool ReadErrorSeen = false;
    // Whether a read error was answered Ignore: the sectors were taken as zeros.
    bool ReadErrorIgnored = false;
    // How many read errors were answered Abort so far (a save tells which file they hit).
    unsigned ReadErrorsAborted = 0;
    // How many were answered Ignore so far.
    unsigned ReadErrorsIgnored = 0;
    // The sectors of the reads answered Abort, and of those answered Ignore.
    uint64_t SectorsNotRead = 0;
    uint64_t SectorsAsZeros = 0;
    // The last read error, in words: "cannot read sector S of 'PATH': REASON" (empty when
    // none has been seen).
    std::string LastReadError;

    // Whether some of the work could not be done as asked: a read error was answered Abort
    // or Ignore.
    bool Incomplete() const { return ReadErrorSeen || ReadErrorIgnored; }
    // The read errors for a summary: "3 unreadable sectors read as zeros", "8 unreadable
    // sectors not read", or both joined by ", "; empty when there were none.
    std::string ReadErrorSummary() const;
    // Ends the run of unreadable sectors being gathered: its line is printed (under -v)
    // before other output that follows it.
    void EndRun();

    // The report line for a read-error prompt's text (ReadErrorPrompt): the sector, the
    // source path of the drive number (from the disk table) and the reason of the error code;
    // empty when Text is not such a prompt.
    static std::string ReadErrorLine(const std::string& Text);

    // How often the automatic "retry" answer repeats the same read before it gives up with
    // Abort: a sector that never reads must not keep the program busy forever.
    static constexpr int MaxAutomaticRetries = 3;

private:
    // Unreadable sectors of one drive answered alike, between First and End (exclusive):
    // Sectors of them, as a scan that reads one sector per cluster leaves gaps that were
    // never read.
    struct Run {
        bool Open = false;
        std::string Source, Reason;
        uint64_t First = 0, End = 0, Sectors = 0;
        bool Ignored = false;
        bool GaveUpRetrying = false;
    };
    // The widest gap a run bridges: the sectors of the largest cluster (64 KiB).
    static constexpr uint64_t RunGap = 128;
    // Counts a read error's final answer and, unless it was Asked on the terminal (where the
    // prompt told of it), adds its sectors to the run or starts a new one.
    void Answered(const std::string& Text, bool Ignored, bool GaveUpRetrying, bool Asked);

    std::string Policy;
    bool Interactive;
    bool Verbose;
    std::string LastRetried; // the prompt text the automatic retries are counting
    int Retries = 0;
    Run Current;
};

// Reads one answer line from the terminal; false at end of input.
bool AskTerminal(const std::string& Question, std::string& Answer);

} // namespace stickmend::cli
