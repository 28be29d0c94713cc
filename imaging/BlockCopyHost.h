#pragma once
#include <atomic>
#include <string>

namespace stickmend {

// End-of-run status texts appended to the imaging window's status text.
inline constexpr const char* StatusComplete = "......complete";
inline constexpr const char* StatusUserStop = "......User stop";
// A read or write failed for another reason than the end of the source or target device, or
// the data could not be flushed to the target: the copy is not whole.
inline constexpr const char* StatusFailed = "......failed";

// What a block copy run needs of the window that started it (the imaging window, the CLI,
// the tests). The run calls it on its own thread; the window hands the calls on to the thread
// that owns its controls.
class BlockCopyHost {
public:
    virtual ~BlockCopyHost() = default;

    // Cleared by the window before a run starts, set by its Stop; read once before each block.
    std::atomic<bool> StopRequested{false};

    // A run that opened both ends has ended: append Suffix (one of the status texts above) to
    // the status text and add the whole status text as a line of the run log.
    virtual void EndOfRun(const std::string& Suffix) = 0;
    // After every run, also one that failed to open a name: Image, Restore, LLFormat and
    // Refresh enabled, Stop disabled.
    virtual void ReturnToIdle() = 0;
};

} // namespace stickmend
