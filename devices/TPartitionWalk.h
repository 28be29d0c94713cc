#pragma once
#include <cstdint>
#include <functional>
#include <set>

namespace stickmend {

// The walk over the classic partition tables of a master boot record and of the extended boot
// records it leads to. Device detection and the volume table both use it, so a disk and the
// drive letters made from it always agree on which FAT volumes it holds and in which order:
// a table's own FAT entries first, then whatever its extended entries lead to, depth first.
//
// Data entries are relative to the table that holds them; links to further extended boot
// records are relative to the first extended boot record (the MBR's extended entry).
// Entries are taken as they stand: the boot flag, the CHS fields and the 0x55 0xAA signature
// are not examined, and a FAT-typed entry with a start or count of 0 is still reported.
//
// A damaged chain must not be followed forever: the walk remembers every table sector it has
// read and ends a branch at a repeat, and it follows at most MaxLinks extended entries.
class TPartitionWalk {
public:
    // Reads one 512-byte sector (device-relative) into Buffer; false when it cannot.
    using SectorReader = std::function<bool(uint32_t Sector, uint8_t* Buffer)>;
    // Called for each FAT partition, and each partition of type ExFATType, in walk order: first
    // device sector, sector count, type. The handler tells an exFAT volume of that type from
    // NTFS and HPFS, which share it, by its boot sector.
    using PartitionHandler = std::function<void(uint32_t FirstSector, uint32_t SectorCount, uint8_t Type)>;

    static constexpr unsigned MaxLinks = 128;
    static constexpr unsigned EntryOffset = 446; // first of four 16-byte entries
    static constexpr unsigned EntrySize = 16;
    static constexpr unsigned EntryType = 4;     // offsets inside an entry
    static constexpr unsigned EntryFirst = 8;
    static constexpr unsigned EntryCount = 12;

    TPartitionWalk(SectorReader Read, PartitionHandler OnFATPartition);

    // Walks the table at TableSector; ExtendedBase is 0 for the master boot record, else the
    // first extended boot record's sector.
    void Walk(uint32_t TableSector, uint32_t ExtendedBase);

    // How the last walk ended, for diagnostics and tests.
    unsigned LinksFollowed() const { return Links; }
    bool StoppedAtRepeat() const { return RepeatSeen; }
    bool StoppedAtLimit() const { return LimitHit; }

    // FAT12 (0x01), FAT16 below 32 MiB (0x04), FAT16 (0x06), FAT32 (0x0B), FAT32 LBA (0x0C),
    // FAT16 LBA (0x0E).
    static bool IsFATType(uint8_t Type);
    // Extended partition, CHS (0x05) or LBA (0x0F) addressed.
    static bool IsExtendedType(uint8_t Type);
    // The type exFAT partitions carry (as NTFS and HPFS do).
    static constexpr uint8_t ExFATType = 0x07;

private:
    void Scan(uint32_t TableSector, uint32_t ExtendedBase);

    SectorReader Read;
    PartitionHandler OnFATPartition;
    std::set<uint32_t> TablesRead;
    unsigned Links = 0;
    bool RepeatSeen = false;
    bool LimitHit = false;
};

} // namespace stickmend
