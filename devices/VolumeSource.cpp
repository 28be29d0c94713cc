// Naming a volume on an image file or a block device: the whole source, a partition, a byte
// offset or a volume a search found. Only reads.
#include "devices/VolumeSource.h"

#include "devices/DeviceAccess.h"
#include "devices/SourceVolumes.h"
#include "sector/FileByteSource.h"
#include "sector/TStatusDialog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace stickmend {

namespace {

// Picks volume Number (1-based) of a whole source [0, Size).
bool SelectVolume(ByteSource& Source, const std::string& Path, uint64_t Size, unsigned Number, VolumeWindow& Out,
                  std::string& Error) {
    // A false return from FindSourceVolumes is reported as a failed read of sector 0, using the
    // error the source last recorded.
    std::vector<SourceVolume> Found;
    bool Partitioned = false;
    if (!FindSourceVolumes(Source, Found, Partitioned)) {
        Error = "cannot read sector 0 of '" + Path + "': " + std::strerror(Source.LastError());
        return false;
    }
    // Without a table the whole source is the only volume, so only Number 1 exists and its window
    // is [0, Size).
    if (!Partitioned) {
        if (Number != 1) {
            Error = "'" + Path + "' has no partition table and no volume " + std::to_string(Number);
            return false;
        }
        Out.Offset = 0;
        Out.Length = Size;
        return true;
    }
    // Entries with no sectors are dropped before numbering. For example, entries of 0, 2048 and
    // 4096 sectors give volume 1 as the second entry and volume 2 as the third.
    std::vector<SourceVolume> Volumes;
    for (const SourceVolume& V : Found)
        if (V.SectorCount != 0)
            Volumes.push_back(V);
    if (Volumes.empty()) {
        Error = "'" + Path + "' has a partition table without FAT partitions";
        return false;
    }
    // A Number past the count fails with the count in the text, for example "has 1 FAT volume; no
    // volume 2".
    if (Number > Volumes.size()) {
        Error = "'" + Path + "' has " + std::to_string(Volumes.size()) + " FAT volume" +
                (Volumes.size() == 1 ? "" : "s") + "; no volume " + std::to_string(Number);
        return false;
    }
    const SourceVolume& V = Volumes[Number - 1];
    // The sector fields are converted to 64 bits before multiplying by 512. For example, sector
    // 2048 gives byte offset 1048576.
    Out.Offset = uint64_t(V.FirstSector) * 512;
    Out.Length = uint64_t(V.SectorCount) * 512;
    Out.PartitionName = V.PartitionName;
    Out.PartitionTable = V.PartitionTable;
    // Only the start is checked against Size; Length stays as the table lists it, even when it
    // reaches past the end.
    if (Out.Offset >= Size) {
        Error = "volume " + std::to_string(Number) + " of '" + Path + "' starts beyond its end";
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<FileByteSource> OpenSourceFile(const std::string& Path, VolumeWindow& Out, std::string& Error) {
    struct stat St {};
    // errno from stat is read by the next test before any other call can change it.
    const bool Seen = stat(Path.c_str(), &St) == 0;
    // A device node that cannot be seen here (a sandbox) may still be opened through the
    // device service.
    if (!Seen && !(errno == ENOENT && Path.rfind("/dev/", 0) == 0)) {
        Error = "cannot open '" + Path + "': " + std::strerror(errno);
        return nullptr;
    }
    // A path that exists must be a regular file or a block device; directories, character devices
    // and the like are refused.
    if (Seen && !S_ISREG(St.st_mode) && !S_ISBLK(St.st_mode)) {
        Error = "'" + Path + "' is neither an image file nor a block device";
        return nullptr;
    }
    auto File = FileByteSource::Open(Path);
    if (!File) {
        Error = OpenFailureText(Path, errno);
        return nullptr;
    }
    Out.Path = Path;
    // A /dev path that stat could not see but that still opened is treated as a block device.
    Out.IsBlockDevice = !Seen || S_ISBLK(St.st_mode);
    return File;
}

bool ResolveVolumeSource(const VolumeSource& Source, VolumeWindow& Out, std::string& Error) {
    // Out is reset first so fields from an earlier result, such as PartitionName, never carry
    // over.
    Out = VolumeWindow{};
    if (Source.Path.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    // A misaligned offset fails before the source is opened.
    if (Source.How == VolumeSource::Kind::Offset && Source.Offset % 512 != 0) {
        Error = "offset " + std::to_string(Source.Offset) + " is not a multiple of 512 bytes (one sector)";
        return false;
    }
    auto File = OpenSourceFile(Source.Path, Out, Error);
    if (!File)
        return false;
    const uint64_t Size = File->Size();
    switch (Source.How) {
    case VolumeSource::Kind::Whole:
        Out.Offset = 0;
        Out.Length = Size;
        Out.SourceBytes = Size;
        Out.Whole = true;
        return true;
    case VolumeSource::Kind::Partition:
        // A source shorter than one sector cannot hold sector 0, so it fails before the table is
        // read.
        if (Size < 512) {
            Error = "'" + Source.Path + "' is too small to hold a FAT volume";
            return false;
        }
        Out.SourceBytes = Size;
        return SelectVolume(*File, Source.Path, Size, Source.Number, Out, Error);
    case VolumeSource::Kind::Offset:
        // At least one full sector must follow the offset. For example, with Size 4096, offset
        // 3584 passes and offset 4096 fails. Length then runs to the end of the source.
        if (Source.Offset + 512 > Size) {
            Error = "offset " + std::to_string(Source.Offset) + " leaves no sector of '" + Source.Path + "' (" +
                    std::to_string(Size) + " bytes)";
            return false;
        }
        Out.Offset = Source.Offset;
        Out.Length = Size - Source.Offset;
        return true;
    case VolumeSource::Kind::Found: {
        // Whole keeps Path and IsBlockDevice from OpenSourceFile and covers the entire source;
        // FoundVolumeWindow cuts the found volume out of it.
        VolumeWindow Whole = Out;
        Whole.Offset = 0;
        Whole.Length = Size;
        Whole.SourceBytes = Size;
        if (Source.Found.FirstSector * 512 >= Size) {
            Error = "the found volume at sector " + std::to_string(Source.Found.FirstSector) +
                    " starts beyond the end of '" + Source.Path + "'";
            return false;
        }
        Out = FoundVolumeWindow(Whole, Source.Found);
        return true;
    }
    }
    // Reached only for a Kind value outside the four cases.
    return false;
}

VolumeWindow FoundVolumeWindow(const VolumeWindow& Whole, const FoundVolume& Volume) {
    VolumeWindow Out = Whole;
    // Start is clamped to Whole.Length so Whole.Length - Start cannot wrap. For example, with a 10
    // MiB Whole, FirstSector 2048 and SectorCount 20480, the start is 1048576 and the length is
    // min(10485760, 9437184) = 9437184.
    const uint64_t Start = std::min(Volume.FirstSector * 512, Whole.Length);
    Out.Whole = false;
    Out.Offset = Whole.Offset + Start;
    Out.Length = std::min<uint64_t>(uint64_t(Volume.SectorCount) * 512, Whole.Length - Start);
    return Out;
}

bool SearchVolumes(const VolumeWindow& Whole, VolumeSearch::Mode Mode, TStatusDialog* Progress,
                   std::vector<FoundVolume>& Found, std::string& Error, VolumeSearchCounts* Counts) {
    // The source is limited to the window, so the search's offsets are relative to Whole.Offset.
    auto Source = FileByteSource::Open(Whole.Path, Whole.Offset, Whole.Length);
    if (!Source) {
        Error = "cannot open '" + Whole.Path + "': " + std::strerror(errno);
        return false;
    }
    VolumeSearch Search(*Source);
    Search.SearchMode = Mode;
    // A false from Run is also reported as a cancellation.
    const bool Done = Search.Run(Progress) && !(Progress && Progress->Cancelled);
    // Found is filled before the check, so a cancelled search still returns what it had found.
    Found = Search.Volumes();
    if (Counts) {
        Counts->Reads = Search.ReadCalls();
        Counts->Bytes = Search.BytesRead();
        Counts->Unreadable = Search.UnreadableSectors();
        Counts->Cancelled = !Done;
    }
    if (!Done) {
        Error = "the volume search was cancelled";
        return false;
    }
    return true;
}

} // namespace stickmend
