#pragma once
#include "imaging/BlockCopy.h"

#include <cstdint>
#include <functional>
#include <string>

namespace stickmend {

// The progress receiver of one imaging run: turns the running byte total into the window's
// status text.
class TDDProgress {
public:
    int64_t BlockSize = 0;
    int64_t RecordCount = 0;
    // Receives the new status text (the window's status bar, the CLI's progress line).
    std::function<void(const std::string& Text)> StatusText;

    // Sets the status text to ProgressText(Total); ignores ErrorCode; never asks to stop.
    bool ReportProgress(uint32_t ErrorCode, uint64_t Total);
    // This object's ReportProgress as a block copy callback.
    ProgressCallback Callback();

    // ".." + Total ÷ 1024 (rounded down) with "," before every complete group of three digits
    // counted from the right + "KB": 0 gives "..0KB", 1048576000 gives "..1,024,000KB".
    static std::string ProgressText(uint64_t Total);
};

} // namespace stickmend
