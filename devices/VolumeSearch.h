#pragma once
#include "sector/ByteSource.h"
#include "volume/VolumeType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

class TStatusDialog;

// A volume found by the search: where it starts on the source, how many sectors its boot
// sector counts, and which boot sector vouched for it.
struct FoundVolume {
    uint64_t FirstSector = 0;  // the volume's sector 0, in 512-byte sectors of the source
    uint32_t SectorCount = 0;  // its length by its boot sector, in 512-byte sectors
    VolumeType Type = VolumeType::None; // FAT12, FAT16, FAT32 or exFAT
    std::string Label;         // as the boot sector holds it, blanks kept (exFAT: the root's
                               // volume label)
    bool FromBackup = false;   // found only through its backup boot sector (the primary fails)
    uint64_t BootSector = 0;   // source sector of the boot sector that was used
};

// Looks for FAT and exFAT volumes on a source whose partition table is gone or wrong.
// FAT: boot sectors and FAT32 backup boot sectors, each candidate checked for consistency
// before it counts:
// - the boot sector is plausible (FATBootSector::Plausible) and the volume ends within the
//   source;
// - the first FAT starts with the media byte (FAT[0]);
// - the first sector of the root directory reads as a directory.
// A backup at sector S that names itself at offset 50 as sector k stands for a volume at
// S - k. Found volumes are deduplicated by their first sector: a backup whose volume starts
// where a found primary starts is that volume. A volume that lies inside another one (an
// image file kept on a card, the remains of an earlier format) is listed when it passes the
// same checks.
// Other formats (exFAT): a sector that a format of the registry (devices/VolumeFormats.h)
// claims as a boot sector, or as a backup boot sector, is handed to that format's Examine,
// which mounts the volume it stands for (exFAT: main boot region, else the backup twelve
// sectors on; the root folder naming the allocation bitmap and the up-case table).
//
// Quick mode reads only where volumes usually start: sector 0, 63, every multiple of 2048,
// every cylinder start of the geometry, and sectors 6 (the FAT32 backup) and 12 (exFAT's
// backup boot region with 512-byte sectors) after each of these.
// Deep mode reads every sector, in large sequential reads. Only reads; never writes.
//
// Progress goes through a TStatusDialog (units of 2048 sectors); Cancelled ends the search
// with what was found so far.
class VolumeSearch {
public:
    enum class Mode { Quick, Deep };
    static constexpr uint32_t Alignment = 2048;        // sectors
    static constexpr uint32_t TrackStart = 63;         // sectors
    static constexpr uint32_t ExFATBackup = 12;        // sectors after a quick candidate
    static constexpr uint32_t DeepChunkBytes = 4u << 20;

    explicit VolumeSearch(ByteSource& Source);

    Mode SearchMode = Mode::Quick;
    // The geometry whose cylinder starts are candidates (255 heads, 63 sectors per track
    // unless the source reports its own).
    uint32_t Heads = 255;
    uint32_t SectorsPerTrack = 63;

    // Runs the search. False when it was cancelled (Volumes holds what was found until then).
    bool Run(TStatusDialog* Progress = nullptr);
    const std::vector<FoundVolume>& Volumes() const { return Found; }

    // What the last run read, for the benchmarks: read requests and bytes.
    uint64_t ReadCalls() const { return Reads; }
    uint64_t BytesRead() const { return Bytes; }
    // Sectors of the source that could not be read (deep mode skips them).
    uint64_t UnreadableSectors() const { return Unreadable; }

    // Whether the 512 bytes of Sector read as the first sector of a directory: records up to
    // the end marker are long-name records or short entries with name bytes, attributes and a
    // first cluster a directory entry can have; an all-zero sector is an empty directory.
    static bool LooksLikeDirectory(const uint8_t* Sector);
    // The quick mode's next candidate at or after From (a start, not its backup).
    uint64_t NextQuickCandidate(uint64_t From) const;

private:
    bool Read(uint64_t Sector, uint8_t* Buffer, size_t Count = 1);
    // Judges a sector read at Sector as a boot sector and as a FAT32 backup.
    void Examine(uint64_t Sector, const uint8_t* Data);
    // Judges it as the boot sector or backup boot sector of the registry's other formats.
    void ExamineFormats(uint64_t Sector, const uint8_t* Data);
    bool Consistent(uint64_t VolumeStart, const class FATBootSector& Boot);
    void Add(const FoundVolume& Volume);
    bool RunQuick(TStatusDialog* Progress);
    bool RunDeep(TStatusDialog* Progress);
    // Steps the progress to the unit of Sector; false when cancelled.
    bool Advance(TStatusDialog* Progress, uint64_t Sector);

    ByteSource& Source;
    uint64_t SourceSectors = 0;
    std::vector<FoundVolume> Found;
    uint64_t Reads = 0, Bytes = 0, Unreadable = 0;
    uint64_t UnitsDone = 0;
};

} // namespace stickmend
