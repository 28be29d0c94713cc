#pragma once
#include "sector/MessageBox.h"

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
    // Whether any read error was ignored or aborted (the work is then incomplete).
    bool ReadErrorSeen = false;

private:
    std::string Policy;
    bool Interactive;
};

// Reads one answer line from the terminal; false at end of input.
bool AskTerminal(const std::string& Question, std::string& Answer);

} // namespace stickmend::cli
