#include "imaging/BlockCopy.h"

#include "imaging/BlockCopyHost.h"
#include "imaging/DebugLog.h"
#include "imaging/MersenneTwister.h"
#include "imaging/NativeAccess.h"
#include "imaging/TBinaryFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace stickmend {

namespace {

enum class SourceKind { Zero, Random, File };

// Opens the source; false when the run must end (the reason is logged).
bool OpenSource(const std::string& Name, bool QuerySize, SourceKind& Kind, TBinaryFile& Source,
                uint64_t& DeviceSize) {
    std::string Rest;
    if (Name == "/dev/zero") {
        Kind = SourceKind::Zero;
        return true;
    }
    if (Name == "/dev/random") {
        Kind = SourceKind::Random;
        BlockCopyRandom().Seed(FreshRandomSeed());
        return true;
    }
    Kind = SourceKind::File;
    if (Name == "stdin") {
        // A duplicate, so that closing the run's file leaves the process's standard input open.
        int Fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (Fd < 0) {
            LogLastError("native opening standard input");
            return false;
        }
        FileHandle H;
        H.Fd = Fd;
        Source.AssignHandle(H);
        return true;
    }
    if (StripPrefix(Name, "\\\\:\\", Rest)) {
        DebugLog("NYI Reading DISK " + Rest);
        SetLastSystemError(0); // not a system failure
        return false;
    }
    if (StripPrefix(Name, "\\\\?\\", Rest)) {
        FileHandle H = NativeCreateFile("\\" + Rest, GenericRead);
        if (!H.Valid()) {
            LogLastError("native opening input file");
            return false;
        }
        Source.AssignHandle(H);
        if (QuerySize)
            DeviceSize = GetDeviceSize(H);
        return true;
    }
    Source.SetFileName(Name);
    if (!Source.Open(0)) {
        LogLastError("opening input file");
        return false;
    }
    return true;
}

bool OpenTarget(const std::string& Name, TBinaryFile& Target) {
    std::string Rest;
    if (StripPrefix(Name, "\\\\?\\", Rest)) {
        FileHandle H = NativeCreateFile("\\" + Rest, GenericWrite);
        if (!H.Valid()) {
            LogLastError("native opening file");
            return false;
        }
        Target.AssignHandle(H);
        return true;
    }
    Target.SetFileName(Name);
    if (Target.CreateNew())
        return true;
    // An existing file or a device name: written in place from its start.
    if (!Target.Open(2)) {
        LogLastError("opening output file");
        return false;
    }
    return true;
}

// The end of a device or volume target shows up as "no space"; on an ordinary file the same
// error means the disk holding it is full, and the copy is then incomplete.
bool IsTargetEnd(const TBinaryFile& Target, int Error) { return Error == ENOSPC && Target.IsDevice(); }

} // namespace

bool StripPrefix(const std::string& Text, const std::string& Prefix, std::string& Rest) {
    if (Text.compare(0, Prefix.size(), Prefix) != 0)
        return false;
    Rest = Text.substr(Prefix.size());
    return true;
}

BlockCopyResult RunBlockCopy(const std::string& SourceName, const std::string& TargetName,
                             bool QuerySize, int64_t BlockSize, int64_t RecordCount,
                             int64_t SkipBytes, int64_t SeekBytes, const ProgressCallback& Progress,
                             BlockCopyHost* Host) {
    BlockCopyResult R;
    auto Idle = [&] {
        if (Host)
            Host->ReturnToIdle();
    };
    // Both files close on every path, also when something below throws.
    TBinaryFile Source, Target;
    try {
        // The buffer is BlockSize bytes; a size that does not fit 32 bits (or is not positive)
        // would read more than the buffer holds.
        if (BlockSize <= 0 || BlockSize > 0x7FFFFFFF) {
            DebugLog("Error block size " + std::to_string(BlockSize));
            Idle();
            return R;
        }
        const size_t Block = static_cast<size_t>(BlockSize);
        std::vector<unsigned char> Buffer(Block);

        SourceKind Kind = SourceKind::File;
        uint64_t DeviceSize = 0;
        if (!OpenSource(SourceName, QuerySize, Kind, Source, DeviceSize)) {
            R.OpenError = GetLastSystemError();
            Idle();
            return R;
        }
        R.SourceOpened = true;
        if (SkipBytes > 0 && Kind == SourceKind::File && !Source.Seek(SkipBytes)) {
            // Reading from the start instead would copy the wrong bytes.
            LogLastError("seeking input file");
            Idle();
            return R;
        }
        if (!OpenTarget(TargetName, Target)) {
            R.OpenError = GetLastSystemError();
            Idle();
            return R;
        }
        R.TargetOpened = true;
        if (SeekBytes > 0 && !Target.Seek(SeekBytes)) {
            LogLastError("seeking output file");
            Idle();
            return R;
        }
        // An existing file ends where this copy ends: an old, longer image must not leave its
        // tail behind the new one.
        if (Target.IsRegularFile() && !Target.Truncate(SeekBytes > 0 ? SeekBytes : 0)) {
            LogLastError("truncating output file");
            Idle();
            return R;
        }

        if (Progress)
            Progress(static_cast<uint32_t>(GetLastSystemError()), 0);
        const bool BoundBySize = QuerySize && DeviceSize > 0 && Kind == SourceKind::File;
        const uint64_t Skip = SkipBytes > 0 ? static_cast<uint64_t>(SkipBytes) : 0;
        for (int64_t I = 0; RecordCount == -1 || I < RecordCount; ++I) {
            if (Host && Host->StopRequested.load())
                break;
            size_t Amount = Block;
            if (BoundBySize) {
                uint64_t Here = static_cast<uint64_t>(I) * Block + Skip;
                if (Here >= DeviceSize)
                    break;
                if (DeviceSize - Here < Block)
                    Amount = static_cast<size_t>(DeviceSize - Here);
            }
            size_t Got = 0;
            if (Kind == SourceKind::Zero) {
                std::memset(Buffer.data(), 0, Block);
                Got = Block;
            } else if (Kind == SourceKind::Random) {
                BlockCopyRandom().FillRandom(Buffer.data(), Block);
                Got = Block;
            } else {
                Got = Source.Read(Buffer.data(), Amount);
            }
            if (Got == Block) {
                ++R.FullRecordsIn;
            } else if (Got > 0) {
                ++R.PartialRecordsIn;
            } else {
                if (GetLastSystemError() != 0) {
                    R.ReadError = GetLastSystemError();
                    LogLastError("reading file");
                }
                break;
            }

            size_t Put = Target.Write(Buffer.data(), Got);
            int WriteErr = GetLastSystemError();
            if (Put == Got) {
                if (Put == Block)
                    ++R.FullRecordsOut;
                else
                    ++R.PartialRecordsOut;
            } else if (Put > 0) {
                R.PartialRecordsOut += 2; // a torn record counts twice, as it always has
                if (IsTargetEnd(Target, WriteErr)) {
                    R.TargetEnded = true;
                } else {
                    // Going on would shift every later byte against its place in the source.
                    R.WriteError = WriteErr;
                    R.Total += Put;
                    LogLastError("writing file");
                    if (Progress)
                        Progress(static_cast<uint32_t>(WriteErr), R.Total);
                    break;
                }
            } else {
                if (WriteErr != 0) {
                    if (IsTargetEnd(Target, WriteErr))
                        R.TargetEnded = true;
                    else
                        R.WriteError = WriteErr;
                    LogLastError("writing file");
                    if (Progress)
                        Progress(static_cast<uint32_t>(WriteErr), R.Total);
                }
                break;
            }
            R.Total += Put;
            if (Progress && Progress(0, R.Total))
                break;
            if (Amount < Block)
                break;
        }

        // A target that ended while the source still had bytes did not receive the source; an
        // endless source always meets the target's end, and that is its normal end.
        R.SourceLeftOver = R.TargetEnded && Kind == SourceKind::File;

        // What was written must be on the target before the run calls itself complete.
        if (R.Total > 0 && !Target.Flush()) {
            if (R.WriteError == 0)
                R.WriteError = GetLastSystemError();
            LogLastError("writing file");
            if (Progress)
                Progress(static_cast<uint32_t>(GetLastSystemError()), R.Total);
        }

        if (Progress)
            DebugLog("");
        DebugLog(std::to_string(R.FullRecordsIn) + "+" + std::to_string(R.PartialRecordsIn) +
                 " records in");
        DebugLog(std::to_string(R.FullRecordsOut) + "+" + std::to_string(R.PartialRecordsOut) +
                 " records out");
        Target.Close();
        Source.Close();

        R.Stopped = Host && Host->StopRequested.load();
        R.Status = R.Stopped                           ? StatusUserStop
                   : (R.ReadError || R.WriteError || R.SourceLeftOver) ? StatusFailed
                                                   : StatusComplete;
        if (Host)
            Host->EndOfRun(R.Status);
        Idle();
    } catch (const std::bad_alloc&) {
        DebugLog("Error out of memory");
        Idle();
    } catch (...) {
        DebugLog("Error unexpected failure");
        Idle();
    }
    return R;
}

} // namespace stickmend
