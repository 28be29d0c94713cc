// Opening a command's SOURCE: an image file, a block device or a drive letter of the volume
// table, read only, mounted the way detection mounts a drive.
#include "cli/CliSource.h"

#include "cli/CliProgress.h"
#include "cli/InterruptAsCancel.h"
#include "devices/DeviceAccess.h"
#include "devices/SourceVolumes.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/VolumeTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace stickmend::cli {

namespace {

// "E:" or "e:".
bool IsDriveLetter(const std::string& Source) {
    return Source.size() == 2 && std::isalpha(static_cast<unsigned char>(Source[0])) && Source[1] == ':';
}

bool ResolveLetter(const std::string& Source, unsigned VolumeNumber, VolumeWindow& Out, std::string& Error) {
    uint8_t Letter = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(Source[0])) - 'A' + 1);
    // A fresh process knows no letters yet: run the detection that hands them out.
    if (VolumeTable::Instance().Entries().empty())
        LoadSystemTables({});
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(Letter);
    if (!Entry) {
        Error = "no volume has the drive letter " + Source;
        // The letter may belong to a device this user cannot read.
        std::string Refused = RightsSummary(FindUnreadableDisks(DiskTable::Instance(), false));
        if (!Refused.empty())
            Error += "; " + Refused;
        return false;
    }
    // A drive letter names exactly one volume.
    if (VolumeNumber != 1) {
        Error = "drive " + Source + " is a single volume; --volume " + std::to_string(VolumeNumber) +
                " does not exist";
        return false;
    }
    Out.Path = Entry->Path;
    Out.Offset = Entry->Offset;
    Out.Length = Entry->Length;
    Out.Letter = Letter;
    Out.PartitionName = Entry->PartitionName;
    Out.PartitionTable = Entry->PartitionTable;
    struct stat St {};
    Out.IsBlockDevice = stat(Entry->Path.c_str(), &St) == 0 && S_ISBLK(St.st_mode);
    return true;
}

// Picks volume VolumeNumber (1-based) of a whole source [0, Size). A source with a partition
// table holds its FAT partitions in detection order (primary ones first, then the logical
// ones in chain order, by the same walk that detection uses); partitions listed without
// sectors are no volumes, as for drive letters. A source read as a whole holds one volume.
bool SelectVolume(ByteSource& Source, const std::string& Path, uint64_t Size, unsigned VolumeNumber,
                  VolumeWindow& Out, std::string& Error) {
    std::vector<SourceVolume> Found;
    bool Partitioned = false;
    if (!FindSourceVolumes(Source, Found, Partitioned)) {
        Error = "cannot read sector 0 of '" + Path + "': " + std::strerror(Source.LastError());
        return false;
    }
    if (!Partitioned) {
        if (VolumeNumber != 1) {
            Error = "'" + Path + "' has no partition table and no volume " + std::to_string(VolumeNumber);
            return false;
        }
        Out.Offset = 0;
        Out.Length = Size;
        return true;
    }
    std::vector<SourceVolume> Volumes;
    for (const SourceVolume& V : Found)
        if (V.SectorCount != 0)
            Volumes.push_back(V);
    if (Volumes.empty()) {
        Error = "'" + Path + "' has a partition table without FAT partitions";
        return false;
    }
    if (VolumeNumber > Volumes.size()) {
        Error = "'" + Path + "' has " + std::to_string(Volumes.size()) + " FAT volume" +
                (Volumes.size() == 1 ? "" : "s") + "; no volume " + std::to_string(VolumeNumber);
        return false;
    }
    const SourceVolume& V = Volumes[VolumeNumber - 1];
    Out.Offset = uint64_t(V.FirstSector) * 512;
    Out.Length = uint64_t(V.SectorCount) * 512;
    Out.PartitionName = V.PartitionName;
    Out.PartitionTable = V.PartitionTable;
    if (Out.Offset >= Size) {
        Error = "volume " + std::to_string(VolumeNumber) + " of '" + Path + "' starts beyond its end";
        return false;
    }
    return true;
}

// Opens SOURCE when it is an image file or a block device (not a drive letter) for reading.
// Null with Error set when it cannot be opened.
std::unique_ptr<FileByteSource> OpenSourceFile(const std::string& Source, VolumeWindow& Out,
                                               std::string& Error) {
    struct stat St {};
    if (stat(Source.c_str(), &St) != 0) {
        Error = "cannot open '" + Source + "': " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(St.st_mode) && !S_ISBLK(St.st_mode)) {
        Error = "'" + Source + "' is neither an image file nor a block device";
        return nullptr;
    }
    auto File = FileByteSource::Open(Source);
    if (!File) {
        Error = OpenFailureText(Source, errno);
        return nullptr;
    }
    Out.Path = Source;
    Out.IsBlockDevice = S_ISBLK(St.st_mode);
    return File;
}

// A name such as "E:" that is no file of the current folder.
bool NamesDriveLetter(const std::string& Source) {
    struct stat St {};
    return IsDriveLetter(Source) && stat(Source.c_str(), &St) != 0;
}

} // namespace

bool ResolveWholeSource(const std::string& Source, VolumeWindow& Out, std::string& Error) {
    Out = VolumeWindow{};
    if (Source.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    if (NamesDriveLetter(Source))
        return ResolveLetter(Source, 1, Out, Error);
    auto File = OpenSourceFile(Source, Out, Error);
    if (!File)
        return false;
    Out.Offset = 0;
    Out.Length = File->Size();
    Out.SourceBytes = Out.Length;
    Out.Whole = true;
    return true;
}

bool ResolveVolume(const std::string& Source, unsigned VolumeNumber, VolumeWindow& Out, std::string& Error) {
    Out = VolumeWindow{};
    if (VolumeNumber == 0) {
        Error = "--volume counts from 1";
        return false;
    }
    if (Source.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    if (NamesDriveLetter(Source))
        return ResolveLetter(Source, VolumeNumber, Out, Error);
    auto File = OpenSourceFile(Source, Out, Error);
    if (!File)
        return false;
    uint64_t Size = File->Size();
    if (Size < 512) {
        Error = "'" + Source + "' is too small to hold a FAT volume";
        return false;
    }
    Out.SourceBytes = Size;
    return SelectVolume(*File, Source, Size, VolumeNumber, Out, Error);
}

namespace {

bool VolumeNumber(const CliArgs& Args, unsigned& Number, std::string& Error) {
    unsigned long long N = 1;
    if (Args.Value("volume") && !Args.UnsignedValue("volume", N, Error))
        return false;
    if (N == 0 || N > 0xFFFFFFFFull) {
        Error = "--volume counts from 1";
        return false;
    }
    Number = static_cast<unsigned>(N);
    return true;
}

bool ResolveOffset(const CliArgs& Args, const std::string& Source, VolumeWindow& Out, std::string& Error) {
    unsigned long long Offset = 0;
    if (!Args.UnsignedValue("offset", Offset, Error))
        return false;
    if (Args.Value("volume") || Args.Flag("search")) {
        Error = "--offset names the volume by itself; it goes with neither --volume nor --search";
        return false;
    }
    if (Offset % 512 != 0) {
        Error = "--offset " + std::to_string(Offset) + " is not a multiple of 512 bytes (one sector)";
        return false;
    }
    if (NamesDriveLetter(Source)) {
        Error = "--offset takes an image file or a block device, not the drive letter " + Source;
        return false;
    }
    auto File = OpenSourceFile(Source, Out, Error);
    if (!File)
        return false;
    const uint64_t Size = File->Size();
    if (Offset + 512 > Size) {
        Error = "--offset " + std::to_string(Offset) + " leaves no sector of '" + Source + "' (" +
                std::to_string(Size) + " bytes)";
        return false;
    }
    Out.Offset = Offset;
    Out.Length = Size - Offset;
    return true;
}

bool ResolveSearched(const CliArgs& Args, const std::string& Source, VolumeWindow& Out, std::string& Error) {
    unsigned Number = 1;
    if (!VolumeNumber(Args, Number, Error))
        return false;
    VolumeWindow Whole;
    if (!ResolveWholeSource(Source, Whole, Error))
        return false;
    std::vector<FoundVolume> Found;
    if (!SearchSourceVolumes(Whole, Args.Flag("deep"), Args.Quiet, Found, Error))
        return false;
    if (Number > Found.size()) {
        Error = "the search found " + std::to_string(Found.size()) + " FAT volume" +
                (Found.size() == 1 ? "" : "s") + " on '" + Source + "'; no volume " + std::to_string(Number);
        return false;
    }
    const FoundVolume& V = Found[Number - 1];
    Out = Whole;
    Out.Whole = false;
    Out.Offset = Whole.Offset + V.FirstSector * 512;
    Out.Length = std::min<uint64_t>(uint64_t(V.SectorCount) * 512, Whole.Length - V.FirstSector * 512);
    return true;
}

} // namespace

bool SearchSourceVolumes(const VolumeWindow& Whole, bool Deep, bool Quiet, std::vector<FoundVolume>& Found,
                         std::string& Error, VolumeSearchCounts* Counts) {
    auto Source = FileByteSource::Open(Whole.Path, Whole.Offset, Whole.Length);
    if (!Source) {
        Error = "cannot open '" + Whole.Path + "': " + std::strerror(errno);
        return false;
    }
    VolumeSearch Search(*Source);
    Search.SearchMode = Deep ? VolumeSearch::Mode::Deep : VolumeSearch::Mode::Quick;
    TStatusDialog Progress;
    CliProgress Bar(Quiet);
    Progress.SetView(&Bar);
    bool Done = false;
    {
        InterruptAsCancel Interrupt(Progress);
        Done = Search.Run(&Progress) && !Interrupt.Seen();
    }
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

bool ResolveSourceArgs(const CliArgs& Args, const std::string& Source, bool WholeByDefault, VolumeWindow& Out,
                       std::string& Error) {
    Out = VolumeWindow{};
    if (Source.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    if (Args.Value("offset"))
        return ResolveOffset(Args, Source, Out, Error);
    if (Args.Flag("search"))
        return ResolveSearched(Args, Source, Out, Error);
    if (Args.Flag("deep")) {
        Error = "--deep goes with --search";
        return false;
    }
    if (WholeByDefault && !Args.Value("volume"))
        return ResolveWholeSource(Source, Out, Error);
    unsigned Number = 1;
    if (!VolumeNumber(Args, Number, Error))
        return false;
    return ResolveVolume(Source, Number, Out, Error);
}

OpenedVolume::OpenedVolume() = default;
OpenedVolume::~OpenedVolume() = default;
OpenedVolume::OpenedVolume(OpenedVolume&&) noexcept = default;

bool OpenVolume(const CliArgs& Args, OpenedVolume& Out, std::string& Error) {
    if (Args.Positionals.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    const std::string& Source = Args.Positionals[0];
    if (!ResolveSourceArgs(Args, Source, false, Out.Window, Error))
        return false;
    const VolumeWindow& W = Out.Window;
    // Device sector numbers of the drive are signed 32-bit: the volume must end within 1 TiB.
    if ((W.Offset + W.Length) / 512 > 0x7FFFFFFFull) {
        Error = "'" + Source + "' is too large: volumes must end within the first 1 TiB";
        return false;
    }

    // The source joins the disk table as a physical disk, so the read-error prompt (and with
    // it --on-read-error) applies to every read.
    int Index = DiskTable::Instance().AddImage(W.Path);
    if (Index < 0) {
        Error = "too many disks are open";
        return false;
    }
    Out.Device = std::make_unique<TDevice>();
    TDevice& D = *Out.Device;
    D.Kind = 0;
    D.DriveNumber = static_cast<uint8_t>(128 + Index);
    D.BytesPerSector = 512;
    D.TotalSectors = static_cast<uint32_t>((W.Offset + W.Length) / 512);
    D.Description = W.Path;
    D.DeviceFlags = 1;

    Out.Drive = std::make_unique<TFATdrive>();
    TFATdrive& Drive = *Out.Drive;
    Drive.Device = Out.Device.get();
    Drive.BootSector = static_cast<int32_t>(W.Offset / 512);
    Drive.SectorOffset = static_cast<int32_t>(W.Offset / 512);
    Drive.SectorCount = static_cast<uint32_t>(W.Length / 512);
    // What the source really holds bounds every walk and the scan: the window, or less when
    // the file or device ends inside it.
    uint64_t OnSource = W.Length;
    if (W.SourceBytes != 0)
        OnSource = std::min(OnSource, W.SourceBytes > W.Offset ? W.SourceBytes - W.Offset : 0);
    Drive.SourceSectors = OnSource / 512;
    if (!Drive.Mount(false)) {
        Error = "cannot mount a FAT volume on '" + Source + "'";
        return false;
    }
    return true;
}

} // namespace stickmend::cli
