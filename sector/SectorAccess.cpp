#include "sector/SectorAccess.h"

#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/LegacySectorAccess.h"
#include "sector/MessageBox.h"
#include "sector/VolumeTable.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace stickmend {

namespace {

constexpr size_t PhysicalChunk = 65536;
constexpr uint32_t LogicalChunkSectors = 128;

struct PhysicalReader {
    std::unique_ptr<ByteSource> Handle;
    bool Opened = false;
    uint8_t DriveNumber = 0;
    unsigned char Staging[PhysicalChunk];
};

struct LogicalReader {
    std::unique_ptr<ByteSource> Handle;
    bool Opened = false;
    uint8_t DriveNumber = 0;
    DiskGeometry Geometry;
    unsigned Shift = 9;
    // Sized for 128 sectors of the opened volume's sector size.
    std::vector<unsigned char> Staging;
};

PhysicalReader& Physical() {
    static PhysicalReader R;
    return R;
}

LogicalReader& Logical() {
    static LogicalReader R;
    return R;
}

bool OpenPhysical(uint8_t DriveNumber) {
    PhysicalReader& R = Physical();
    if (R.Opened && R.DriveNumber == DriveNumber && R.Handle)
        return true;
    R.Handle.reset();
    R.Opened = true;
    R.DriveNumber = DriveNumber;
    const DiskEntry* Entry = DiskTable::Instance().ForDriveNumber(DriveNumber);
    if (Entry && Entry->Open)
        R.Handle = Entry->Open();
    return R.Handle != nullptr;
}

bool OpenLogical(uint8_t DriveNumber) {
    LogicalReader& R = Logical();
    if (R.Opened && R.DriveNumber == DriveNumber && R.Handle)
        return true;
    R.Handle.reset();
    R.Opened = true;
    R.DriveNumber = DriveNumber;
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(DriveNumber);
    if (Entry && Entry->Open)
        R.Handle = Entry->Open();
    if (!R.Handle)
        return false;
    R.Geometry = DiskGeometry{};
    GetLogicalGeometry(DriveNumber, R.Geometry);
    uint32_t Bps = R.Geometry.BytesPerSector ? R.Geometry.BytesPerSector : 512;
    R.Shift = static_cast<unsigned>(std::lround(std::log2(static_cast<double>(Bps))));
    R.Staging.assign(static_cast<size_t>(Bps) * LogicalChunkSectors, 0);
    return true;
}

std::string ReadErrorText(int Error, uint8_t DriveNumber, uint32_t Sector, uint16_t Count) {
    return "错误" + std::to_string(static_cast<unsigned>(Error)) + "\r\n" + "drv:" +
           std::to_string(DriveNumber) + " LBA:" + std::to_string(Sector) + " 模块:" +
           std::to_string(Count) + "\r\n\r\n" + "中断, 重试 或 忽略?";
}

// The geometry of a target of Size bytes for which no CHS geometry is reported: 255 heads,
// 63 sectors per track, and as many whole cylinders as fit.
void FillGeometryFromSize(uint64_t Size, uint32_t BytesPerSector, DiskGeometry& G) {
    G.Heads = 255;
    G.SectorsPerTrack = 63;
    G.BytesPerSector = BytesPerSector;
    G.Cylinders = static_cast<uint32_t>(Size / (255ull * 63ull * BytesPerSector));
    G.TotalSectors = G.Cylinders * G.Heads * G.SectorsPerTrack;
}

// Size, sector size and CHS geometry of a path: block devices by ioctl, files by stat.
bool QueryPath(const std::string& Path, DiskGeometry& G) {
    int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return false;
    uint64_t Size = 0;
    bool Ok = FileByteSource::DescriptorSize(Fd, Size);
    uint32_t Bps = 512;
    struct stat St {};
    if (Ok && fstat(Fd, &St) == 0 && S_ISBLK(St.st_mode)) {
        int SectorSize = 0;
        if (ioctl(Fd, BLKSSZGET, &SectorSize) == 0 && SectorSize > 0)
            Bps = static_cast<uint32_t>(SectorSize);
    }
    if (Ok) {
        FillGeometryFromSize(Size, Bps, G);
        struct hd_geometry Chs {};
        if (S_ISBLK(St.st_mode) && ioctl(Fd, HDIO_GETGEO, &Chs) == 0 && Chs.heads && Chs.sectors) {
            G.Heads = Chs.heads;
            G.SectorsPerTrack = Chs.sectors;
            G.Cylinders = static_cast<uint32_t>(Size / (uint64_t(Chs.heads) * Chs.sectors * Bps));
            G.TotalSectors = G.Cylinders * G.Heads * G.SectorsPerTrack;
        }
    }
    ::close(Fd);
    return Ok;
}

} // namespace

bool IsWindowsNT() { return true; }

bool ReadPhysicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer,
                         bool Prompt) {
    if (!IsWindowsNT())
        return Legacy::ReadPhysicalSectors(DriveNumber, Sector, Count, Buffer, Prompt);
    if (!OpenPhysical(DriveNumber))
        return false;
    PhysicalReader& R = Physical();
    auto* Out = static_cast<unsigned char*>(Buffer);
    uint64_t Offset = uint64_t(Sector) * 512;
    size_t Remaining = size_t(Count) * 512;
    while (Remaining > 0) {
        size_t Chunk = Remaining < PhysicalChunk ? Remaining : PhysicalChunk;
        bool Good;
        for (;;) {
            Good = R.Handle->ReadAt(Offset, R.Staging, Chunk);
            if (Good || !Prompt)
                break;
            MessageResult Answer =
                ShowMessage("读取错误", ReadErrorText(R.Handle->LastError(), DriveNumber, Sector, Count),
                            MessageIcon::Warning, MessageButtons::AbortRetryIgnore);
            if (Answer == MessageResult::Retry)
                continue;
            if (Answer == MessageResult::Ignore) {
                // An ignored chunk is delivered as zeros rather than stale staging memory.
                std::memset(R.Staging, 0, Chunk);
                Good = true;
            }
            break;
        }
        if (Good)
            std::memcpy(Out, R.Staging, Chunk);
        Out += Chunk;
        Offset += Chunk;
        Remaining -= Chunk;
        if (!Good)
            return false;
    }
    return true;
}

bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer) {
    if (!IsWindowsNT())
        return Legacy::ReadLogicalSectors(DriveNumber, Sector, Count, Buffer);
    if (!OpenLogical(DriveNumber))
        return false;
    LogicalReader& R = Logical();
    uint32_t Bps = 1u << R.Shift;
    auto* Out = static_cast<unsigned char*>(Buffer);
    uint64_t Offset = uint64_t(Sector) << R.Shift;
    size_t Remaining = size_t(Count) * Bps;
    while (Remaining > 0) {
        size_t Chunk = Remaining < R.Staging.size() ? Remaining : R.Staging.size();
        if (!R.Handle->ReadAt(Offset, R.Staging.data(), Chunk))
            return false;
        std::memcpy(Out, R.Staging.data(), Chunk);
        Out += Chunk;
        Offset += Chunk;
        Remaining -= Chunk;
    }
    return true;
}

bool GetPhysicalGeometry(uint8_t DriveNumber, DiskGeometry& G) {
    if (!IsWindowsNT())
        return Legacy::GetPhysicalGeometry(DriveNumber, G);
    const DiskEntry* Entry = DiskTable::Instance().ForDriveNumber(DriveNumber);
    if (!Entry)
        return false;
    DiskGeometry Found;
    if (Entry->IsImage || !Entry->Path.empty()) {
        if (!QueryPath(Entry->Path, Found)) {
            // Entries without a real path (tests) are sized through their reader.
            if (!Entry->Open)
                return false;
            auto Source = Entry->Open();
            if (!Source)
                return false;
            FillGeometryFromSize(Source->Size(), 512, Found);
        }
    } else {
        if (!Entry->Open)
            return false;
        auto Source = Entry->Open();
        if (!Source)
            return false;
        FillGeometryFromSize(Source->Size(), 512, Found);
    }
    G.Cylinders = Found.Cylinders;
    G.Heads = Found.Heads;
    G.SectorsPerTrack = Found.SectorsPerTrack;
    G.BytesPerSector = Found.BytesPerSector;
    G.TotalSectors = Found.TotalSectors;
    if (DriveNumber <= 1) {
        G.MediaKind = 1;
        G.Removable = 1;
    } else if (Entry->Removable || Entry->CdRom) {
        G.MediaKind = 2; // RemovableMedia
        G.Removable = 1;
    } else {
        G.MediaKind = 3; // FixedMedia
        G.Removable = 0;
    }
    return true;
}

bool GetLogicalGeometry(uint8_t DriveNumber, DiskGeometry& G) {
    if (!IsWindowsNT())
        return Legacy::GetLogicalGeometry(DriveNumber, G);
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(DriveNumber);
    if (!Entry || !Entry->Open)
        return false;
    if (Entry->Type == DriveType::CdRom) {
        G = DiskGeometry{};
        G.MediaKind = 4;
        G.Removable = 1;
        G.BytesPerSector = 2048;
        return true;
    }
    auto Source = Entry->Open();
    if (!Source)
        return false;
    uint32_t Bps = Entry->BytesPerSector ? Entry->BytesPerSector : 512;
    FillGeometryFromSize(Source->Size(), Bps, G);
    if (Entry->Type == DriveType::Removable) {
        G.MediaKind = 2;
        G.Removable = 1;
    } else {
        G.MediaKind = 3;
        G.Removable = 0;
    }
    return true;
}

void CloseSectorReaders() {
    Physical().Handle.reset();
    Physical().Opened = false;
    Logical().Handle.reset();
    Logical().Opened = false;
}

} // namespace stickmend
