#pragma once
#include "ui/MessageBox.h"

#include <string>

namespace stickmend::cli {

// The CLI's answer to the engine's message boxes: messages go to standard error; the
// read-error prompt follows --on-read-error (ask on a terminal, abort otherwise by default);
// other questions are asked on a terminal and take their first answer otherwise.
class CliMessageBox : public MessageBox {
public:
    explicit CliMessageBox(std::string OnReadError);
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override;
    // Whether a read error was answered Abort: the sectors were not read and not ignored, so
    // the work is incomplete (exit status 1). An ignored read error does not count.
    bool ReadErrorSeen = false;
    // Whether a read error was answered Ignore (the sectors were taken as zeros).
    bool ReadErrorIgnored = false;
    // How many read errors were answered Abort so far (a save tells which file they hit).
    unsigned ReadErrorsAborted = 0;
    // The last read error, in words: "cannot read sector S of 'PATH': REASON" (empty when
    // none has been seen).
    std::string LastReadError;

    // The report line for a read-error prompt's text (ReadErrorPrompt): the sector, the
    // source path of the drive number (from the disk table) and the reason of the error code;
    // empty when Text is not such a prompt.
    static std::string ReadErrorLine(const std::string& Text);

    // How often the automatic "retry" answer repeats the same read before it gives up with
    // Abort: a sector that never reads must not keep the program busy forever.
    static constexpr int MaxAutomaticRetries = 3;
    // Read errors answered by --on-read-error that are shown before the rest go unshown.
    static constexpr unsigned MaxReadErrorsShown = 20;

private:
    std::string Policy;
    bool Interactive;
    std::string LastRetried; // the prompt text the automatic retries are counting
    int Retries = 0;
    unsigned ReadErrorPrompts = 0;
};

// Reads one answer line from the terminal; false at end of input.
bool AskTerminal(const std::string& Question, std::string& Answer);

} // namespace stickmend::cli
