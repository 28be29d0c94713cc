/*
 * Runs one block copy on its own thread, started as soon as the object is constructed. The thread
 * picks source and target from the copy mode and reports the result through Finished. The
 * destructor joins, so destroying the object waits for the copy. Host is captured by reference and
 * must outlive the thread.
 */
#include "imaging/window/DoDDThread.h"

#include "imaging/BlockCopyHost.h"
#include "imaging/TDDProgress.h"

namespace stickmend {

bool DoDDThread::SourceAndTarget(const Names& Run, std::string& Source, std::string& Target) {
    // Mode 1 images the drive to a file, 2 writes a file to the drive, 3 fills the drive from
    // /dev/zero; any other mode gives false.
    switch (Run.CopyMode) {
    case 1:
        Source = Run.DrivePath;
        Target = Run.ImageFileName;
        return true;
    case 2:
        Source = Run.SourceFileName;
        Target = Run.DrivePath;
        return true;
    case 3:
        Source = "/dev/zero";
        Target = Run.DrivePath;
        return true;
    default:
        return false;
    }
}

DoDDThread::DoDDThread(const Names& Run, BlockCopyHost& Host,
                       std::function<void(const std::string& Text)> StatusText,
                       std::function<void(const BlockCopyResult& Result)> Finished) {
    Thread = std::thread(
        [Run, &Host, StatusText = std::move(StatusText), Finished = std::move(Finished)] {
            BlockCopyResult Result;
            try {
                std::string Source, Target;
                if (SourceAndTarget(Run, Source, Target)) {
                    TDDProgress Progress;
                    Progress.BlockSize = BlockSize;
                    Progress.RecordCount = -1;
                    Progress.StatusText = StatusText;
                    Result = RunBlockCopy(Source, Target, false, BlockSize, -1, 0, 0,
                                          Progress.Callback(), &Host);
                } else {
                    // An unknown mode still returns the host to idle and reports a default Result.
                    Host.ReturnToIdle();
                }
            } catch (...) {
                // RunBlockCopy keeps its failures to itself; this is only the thread's own setup.
                Host.ReturnToIdle();
            }
            // Finished runs on the worker thread, after a failure as well as after a copy.
            if (Finished)
                Finished(Result);
        });
}

DoDDThread::~DoDDThread() {
    Join();
}

void DoDDThread::Join() {
    if (Thread.joinable())
        Thread.join();
}

} // namespace stickmend
