/*
 * Keeps one process-wide debug receiver behind a mutex; DebugLog hands text to it, and
 * LogLastError turns errno into a logged error line.
 */
#include "imaging/DebugLog.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace stickmend {

namespace {
std::mutex CallbackLock;
DebugCallbackFn& Callback() {
    static DebugCallbackFn Fn;
    return Fn;
}
} // namespace

void SetDebugCallback(DebugCallbackFn Fn) {
    std::lock_guard<std::mutex> Guard(CallbackLock);
    Callback() = std::move(Fn);
}

void DebugLog(const std::string& Text) {
    DebugCallbackFn Fn;
    {
        std::lock_guard<std::mutex> Guard(CallbackLock);
        // The receiver is copied under the lock and called after the lock is released, so a
        // receiver that logs again does not lock the mutex twice.
        Fn = Callback();
    }
    if (Fn)
        Fn(Text);
}

void LogLastError(const std::string& What) {
    int Code = errno;
    char Buffer[256];
    // GNU strerror_r returns the text (which may or may not live in Buffer).
    const char* Text = strerror_r(Code, Buffer, sizeof Buffer);
    DebugLog("Error " + What + ": " + std::to_string(Code) + " " + Text);
    // Building the text and calling the receiver may change errno, and callers read the error
    // again after logging it.
    errno = Code;
}

int GetLastSystemError() { return errno; }

void SetLastSystemError(int Code) { errno = Code; }

} // namespace stickmend
