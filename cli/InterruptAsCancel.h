#pragma once

#include <csignal>

namespace stickmend {
class TStatusDialog;
}

namespace stickmend::cli {

// Ctrl+C is the progress dialog's Cancel button while an object of this class lives: the
// SIGINT handler only raises a flag, which the message pump (run whenever the dialog lets
// messages run) hands to the dialog. The previous handler and pump come back afterwards.
class InterruptAsCancel {
public:
    explicit InterruptAsCancel(TStatusDialog& Dialog);
    ~InterruptAsCancel();
    InterruptAsCancel(const InterruptAsCancel&) = delete;
    InterruptAsCancel& operator=(const InterruptAsCancel&) = delete;
    // Whether Ctrl+C was pressed since construction.
    bool Seen() const;

private:
    struct sigaction Old {};
};

} // namespace stickmend::cli
