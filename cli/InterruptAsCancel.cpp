/*
 * Turns SIGINT into a click on a status dialog's Cancel button: the handler sets a flag, and the
 * message pump checks it and calls CancelBtnClick.
 */
#include "cli/InterruptAsCancel.h"

#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"

namespace stickmend::cli {

namespace {
volatile std::sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }
} // namespace

InterruptAsCancel::InterruptAsCancel(TStatusDialog& Dialog) {
    // Reset so that an earlier Ctrl+C does not cancel this dialog.
    Interrupted = 0;
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, &Old);
    SetMessagePump([&Dialog] {
        if (Interrupted)
            Dialog.CancelBtnClick();
    });
}

InterruptAsCancel::~InterruptAsCancel() {
    SetMessagePump(nullptr);
    sigaction(SIGINT, &Old, nullptr);
}

bool InterruptAsCancel::Seen() const { return Interrupted != 0; }

} // namespace stickmend::cli
