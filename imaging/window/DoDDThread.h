#pragma once
#include "imaging/BlockCopy.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace stickmend {

class BlockCopyHost;

// One copy of the imaging window on a thread of its own: created running, never reused.
// The copy runs as the window always runs it: blocks of 8192 bytes, no record limit, no skip or
// seek, the size of a native source not asked, progress through a fresh TDDProgress.
//
//   CopyMode 1 (Image):    DrivePath     -> ImageFileName
//   CopyMode 2 (Restore):  SourceFileName -> DrivePath
//   CopyMode 3 (LLFormat): "/dev/zero"    -> DrivePath
//
// Another mode copies nothing; the host is still returned to idle. StatusText receives every
// progress text and Finished the run's result, both on the copy's thread; Finished is the
// thread's last call. Destroying the object waits for the thread: stop the copy first (the
// host's StopRequested) so that the wait is one block long.
class DoDDThread {
  public:
    struct Names {
        int32_t CopyMode = 0;
        std::string DrivePath;
        std::string ImageFileName;
        std::string SourceFileName;
    };

    DoDDThread(const Names& Run, BlockCopyHost& Host,
               std::function<void(const std::string& Text)> StatusText,
               std::function<void(const BlockCopyResult& Result)> Finished);
    ~DoDDThread();
    DoDDThread(const DoDDThread&) = delete;
    DoDDThread& operator=(const DoDDThread&) = delete;

    // Waits for the thread to end (at once when it has).
    void Join();

    // The source and target of a mode; false for a mode that copies nothing.
    static bool SourceAndTarget(const Names& Run, std::string& Source, std::string& Target);

    static constexpr int64_t BlockSize = 8192;

  private:
    std::thread Thread;
};

} // namespace stickmend
