#pragma once
#include <functional>
#include <string>

namespace stickmend {

// The imaging tool's debug log. Nothing is recorded unless a receiver is installed; the CLI
// installs one with -v, the tests install one to read the run's lines.
using DebugCallbackFn = std::function<void(const std::string& Text)>;

// Installs (or, with an empty function, removes) the process-wide receiver. Install it before a
// run starts, never during one.
void SetDebugCallback(DebugCallbackFn Callback);
// Passes Text to the receiver, if any.
void DebugLog(const std::string& Text);
// DebugLog("Error " + What + ": " + errno in decimal + " " + strerror(errno)); errno is kept.
void LogLastError(const std::string& What);

// The thread's last system error: errno on Linux.
int GetLastSystemError();
void SetLastSystemError(int Code);

} // namespace stickmend
