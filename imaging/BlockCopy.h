#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace stickmend {

class BlockCopyHost;

// Called with an error code and the running total of bytes written; true asks the run to
// stop (heeded only for the call after a block).
using ProgressCallback = std::function<bool(uint32_t ErrorCode, uint64_t Total)>;

// What a run did; the window learns the same through its BlockCopyHost.
struct BlockCopyResult {
    bool SourceOpened = false;
    bool TargetOpened = false;
    // errno of the name that failed to open (0 when both opened, or no system error applies),
    // so that a window can tell a busy device from a missing file.
    int OpenError = 0;
    bool Stopped = false; // StopRequested was set when the run ended
    uint64_t FullRecordsIn = 0, PartialRecordsIn = 0;
    uint64_t FullRecordsOut = 0, PartialRecordsOut = 0;
    uint64_t Total = 0;      // bytes written
    int ReadError = 0;       // errno of a failed read (the end of a source is no error)
    int WriteError = 0;      // errno of a failed write or flush, other than the target's end
    bool TargetEnded = false; // a write stopped at the end of a device or volume target
    // The target ended before a source of its own length (a file, a device, standard input)
    // did: bytes of the source were left out, and the run failed.
    bool SourceLeftOver = false;
    // The status text appended at the end, empty when a name failed to open.
    std::string Status;
};

// Copies SourceName to TargetName in blocks of BlockSize bytes.
// Sources: "/dev/zero" (zero blocks), "/dev/random" (blocks from the block copy's generator,
// freshly seeded from the clock), "stdin" (a duplicate of descriptor 0), "\\:\..." (not
// supported: logs "NYI Reading DISK " + the rest and ends), "\\?\..." (the native path
// "\" + the rest, NativeCreateFile), anything else a TBinaryFile opened for reading.
// Targets: "\\?\..." native, anything else created new, or opened for writing when that fails.
// An existing regular file is cut at the position where writing starts (SeekBytes), so that
// after the run it ends exactly where the copy ended; devices and volumes keep their size.
// The end of a device or volume target ends the run normally for "/dev/zero" and
// "/dev/random"; for any other source it means the target was too small: the run fails.
// QuerySize: for a native source, stop at the device's size. RecordCount -1: no limit.
// SkipBytes / SeekBytes: byte offsets in source / target, used when > 0.
// The debug log gets the errors and the "N+M records in" / "N+M records out" lines. Host may
// be null; when given, the run reads its StopRequested before each block and reports its end.
BlockCopyResult RunBlockCopy(const std::string& SourceName, const std::string& TargetName,
                             bool QuerySize, int64_t BlockSize, int64_t RecordCount,
                             int64_t SkipBytes, int64_t SeekBytes, const ProgressCallback& Progress,
                             BlockCopyHost* Host);

// True when Text begins with Prefix; Rest then holds what follows it.
bool StripPrefix(const std::string& Text, const std::string& Prefix, std::string& Rest);

} // namespace stickmend
