#include "sector/SectorAccess.h"

#include "sector/DiskTable.h"
#include "sector/LegacySectorAccess.h"
#include "sector/ReadErrorPrompt.h"
#include "ui/MessageBox.h"
#include "sector/VolumeTable.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

namespace {

constexpr size_t PhysicalChunk = 65536;
constexpr uint32_t LogicalChunkSectors = 128;

// One open reader handle and what it was opened for. A handle is reused while reads go to
// the same drive number of the same table generation (a rescan may renumber the drives).
struct OpenTarget {
    std::unique_ptr<ByteSource> Handle;
    bool Opened = false;
    uint8_t DriveNumber = 0;
    uint32_t Generation = 0;
    std::string Path;

    bool IsFor(uint8_t Number, uint32_t Gen, const std::string& TargetPath) const {
        return Opened && Handle && DriveNumber == Number && Generation == Gen &&
               Path == TargetPath;
    }
    void Remember(uint8_t Number, uint32_t Gen, const std::string& TargetPath) {
        Handle.reset();
        Opened = true;
        DriveNumber = Number;
        Generation = Gen;
        Path = TargetPath;
    }
};

struct PhysicalReader {
    bool NT = IsWindowsNT(); // read once, at start-up
    OpenTarget Target;
    bool IgnoredChunk = false; // the last read delivered an ignored chunk
};

struct LogicalReader {
    bool NT = IsWindowsNT();
    OpenTarget Target;
    DiskGeometry Geometry;
    uint32_t BytesPerSector = 512;
    unsigned Shift = 9;
    // One chunk: 128 sectors of the opened volume's sector size (256 KiB with 2048-byte
    // sectors), set when a volume is opened.
    size_t ChunkBytes = size_t(512) * LogicalChunkSectors;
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
    const DiskTable& Table = DiskTable::Instance();
    const DiskEntry* Entry = Table.ForDriveNumber(DriveNumber);
    std::string Path = Entry ? Entry->Path : std::string();
    if (R.Target.IsFor(DriveNumber, Table.Generation(), Path))
        return true;
    R.Target.Remember(DriveNumber, Table.Generation(), Path);
    if (Entry && Entry->Open)
        R.Target.Handle = Entry->Open();
    return R.Target.Handle != nullptr;
}

bool OpenLogical(uint8_t DriveNumber) {
    LogicalReader& R = Logical();
    const VolumeTable& Table = VolumeTable::Instance();
    const VolumeEntry* Entry = Table.ForLetter(DriveNumber);
    std::string Path = Entry ? Entry->Path : std::string();
    if (R.Target.IsFor(DriveNumber, Table.Generation(), Path))
        return true;
    R.Target.Remember(DriveNumber, Table.Generation(), Path);
    if (Entry && Entry->Open)
        R.Target.Handle = Entry->Open();
    if (!R.Target.Handle)
        return false;
    // The volume's geometry is taken again after every new open.
    R.Geometry = DiskGeometry{};
    GetLogicalGeometry(DriveNumber, R.Geometry);
    R.BytesPerSector = R.Geometry.BytesPerSector ? R.Geometry.BytesPerSector : 512;
    R.Shift = static_cast<unsigned>(std::lround(std::log2(static_cast<double>(R.BytesPerSector))));
    R.ChunkBytes = static_cast<size_t>(R.BytesPerSector) * LogicalChunkSectors;
    return true;
}

// Cylinders, heads and sectors per track of a target of Size bytes: the CHS geometry the
// target reports, else 255 heads and 63 sectors per track; cylinders are the whole cylinders
// that fit, and TotalSectors is the 32-bit product (sectors beyond the last whole cylinder
// are not counted, as the system reports it for such media).
void FillGeometry(uint64_t Size, uint32_t BytesPerSector, const ByteSource* Source,
                  DiskGeometry& G) {
    uint32_t Heads = 255, SectorsPerTrack = 63;
    if (Source) {
        uint32_t H = 0, S = 0;
        if (Source->ReportedGeometry(H, S) && H > 0 && S > 0) {
            Heads = H;
            SectorsPerTrack = S;
        }
    }
    G.Heads = Heads;
    G.SectorsPerTrack = SectorsPerTrack;
    G.BytesPerSector = BytesPerSector;
    G.Cylinders = static_cast<uint32_t>(Size / (uint64_t(Heads) * SectorsPerTrack * BytesPerSector));
    G.TotalSectors = G.Cylinders * G.Heads * G.SectorsPerTrack;
    G.Bytes = Size;
}

} // namespace

std::string ReadErrorText(int Error, uint8_t DriveNumber, uint32_t Sector, uint16_t Count) {
    return ReadErrorPrompt::For(Error, DriveNumber, Sector, Count).Text();
}

bool IsWindowsNT() { return true; }

bool ReadPhysicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer,
                         bool Prompt) {
    PhysicalReader& R = Physical();
    R.IgnoredChunk = false;
    if (!R.NT)
        return Legacy::ReadPhysicalSectors(DriveNumber, Sector, Count, Buffer, Prompt);
    if (!OpenPhysical(DriveNumber))
        return false;
    ByteSource& Handle = *R.Target.Handle;
    auto* Out = static_cast<unsigned char*>(Buffer);
    // Sectors are 512 bytes on this path, whatever the geometry says.
    uint64_t Offset = uint64_t(Sector) * 512;
    size_t Remaining = size_t(Count) * 512;
    while (Remaining > 0) {
        size_t Chunk = Remaining < PhysicalChunk ? Remaining : PhysicalChunk;
        bool Good;
        for (;;) {
            // Each chunk goes straight into the caller's buffer: a staging copy would cost a
            // second pass over every byte (a cache fill is 2 MiB). A chunk that fails leaves
            // its place in the buffer undefined; the read then returns false, or the chunk is
            // read again (Retry) or zeroed (Ignore).
            Good = Handle.ReadAt(Offset, Out, Chunk);
            if (Good || !Prompt)
                break;
            MessageResult Answer =
                ShowMessage(ReadErrorPrompt::Caption, ReadErrorText(Handle.LastError(), DriveNumber, Sector, Count),
                            MessageIcon::Warning, MessageButtons::AbortRetryIgnore);
            if (Answer == MessageResult::Retry)
                continue;
            if (Answer == MessageResult::Ignore) {
                // An ignored chunk is delivered as zeros, never as what a failed read left.
                std::memset(Out, 0, Chunk);
                Good = true;
                R.IgnoredChunk = true;
            }
            break;
        }
        Out += Chunk;
        Offset += Chunk;
        Remaining -= Chunk;
        if (!Good)
            return false;
    }
    return true;
}

bool LastPhysicalReadIgnoredChunk() { return Physical().IgnoredChunk; }

bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer) {
    LogicalReader& R = Logical();
    if (!R.NT)
        return Legacy::ReadLogicalSectors(DriveNumber, Sector, Count, Buffer);
    if (!OpenLogical(DriveNumber))
        return false;
    ByteSource& Handle = *R.Target.Handle;
    auto* Out = static_cast<unsigned char*>(Buffer);
    uint64_t Offset = uint64_t(Sector) << R.Shift;
    size_t Remaining = size_t(Count) * R.BytesPerSector;
    while (Remaining > 0) {
        size_t Chunk = Remaining < R.ChunkBytes ? Remaining : R.ChunkBytes;
        // Straight into the caller's buffer, as the physical reader does.
        if (!Handle.ReadAt(Offset, Out, Chunk))
            return false;
        Out += Chunk;
        Offset += Chunk;
        Remaining -= Chunk;
    }
    return true;
}

bool GetPhysicalGeometry(uint8_t DriveNumber, DiskGeometry& G) {
    if (!Physical().NT)
        return Legacy::GetPhysicalGeometry(DriveNumber, G);
    const DiskEntry* Entry = DiskTable::Instance().ForDriveNumber(DriveNumber);
    if (!Entry || !Entry->Open)
        return false;
    std::unique_ptr<ByteSource> Source = Entry->Open();
    // A drive without a medium (an empty floppy or card reader) does not answer.
    if (!Source || Source->Size() == 0)
        return false;
    uint32_t Bps = Source->SectorSize() ? Source->SectorSize() : 512;
    FillGeometry(Source->Size(), Bps, Source.get(), G);
    if (DriveNumber <= 1) {
        G.MediaKind = 1; // a floppy format
        G.Removable = 1;
    } else if (Entry->Removable || Entry->CdRom || Entry->IsImage) {
        G.MediaKind = 2; // RemovableMedia
        G.Removable = 1;
    } else {
        G.MediaKind = 3; // FixedMedia
        G.Removable = 0;
    }
    return true;
}

bool GetLogicalGeometry(uint8_t DriveNumber, DiskGeometry& G) {
    if (!Logical().NT)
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
    std::unique_ptr<ByteSource> Source = Entry->Open();
    if (!Source || Source->Size() == 0)
        return false;
    // The totals are those of the volume's own window.
    uint32_t Bps = Entry->BytesPerSector ? Entry->BytesPerSector : 512;
    FillGeometry(Source->Size(), Bps, nullptr, G);
    if (DriveNumber <= 2) {
        G.MediaKind = 1; // A: and B: are only ever floppies
        G.Removable = 1;
    } else if (Entry->Type == DriveType::Removable) {
        G.MediaKind = 2;
        G.Removable = 1;
    } else if (Entry->Type == DriveType::Fixed) {
        G.MediaKind = 3;
        G.Removable = 0;
    } else {
        G.MediaKind = 0;
        G.Removable = 0;
    }
    return true;
}

void CloseSectorReaders() {
    Physical().Target = OpenTarget{};
    Logical().Target = OpenTarget{};
}

} // namespace stickmend
