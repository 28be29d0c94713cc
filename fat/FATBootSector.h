#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// The layout a FAT boot sector describes, read from its 512 bytes through named offsets: where
// the FATs, the root directory and the data area lie, and the FAT type that the cluster count
// gives. Used to judge a sector that may be a boot sector (the backup of a damaged one, a
// candidate of the volume search) before anything is mounted from it.
class FATBootSector {
public:
    static constexpr uint32_t SectorBytes = 512;
    // Where FAT32 keeps its backup when the boot sector does not say (offset 50).
    static constexpr uint32_t DefaultBackupSector = 6;

    explicit FATBootSector(const uint8_t* Sector);

    bool JumpInstruction = false; // EB xx 90 or E9 xx xx
    uint16_t BytesPerSector = 0;
    uint8_t SectorsPerCluster = 0;
    uint16_t ReservedSectors = 0;
    uint8_t NumberOfFATs = 0;
    uint16_t RootEntries = 0;
    uint8_t Media = 0;
    uint16_t FATSize16 = 0;
    uint32_t FATSize = 0;         // the 16-bit field, else the 32-bit one
    uint32_t TotalSectors = 0;    // the 16-bit field, else the 32-bit one
    uint32_t RootCluster = 0;     // offset 44, FAT32 layout
    uint16_t BackupField = 0;     // offset 50, FAT32 layout
    uint32_t RootDirSectors = 0;
    uint64_t FirstDataSector = 0;
    uint32_t ClusterCount = 0;    // 0 when the data area does not fit the volume
    uint8_t FATType = 0;          // 1 FAT12, 2 FAT16, 3 FAT32 (from the cluster count), 0 none
    std::string Label;            // the 11 label bytes up to the first zero, blanks kept

    // The sector describes a volume the engine can read and that holds together: a jump
    // instruction, 512-byte sectors, a power-of-two cluster size, at least one reserved
    // sector, one to four FATs, a valid media byte, a data area inside the volume, FATs with
    // an entry for every cluster, and a layout that matches the FAT type (FAT32: no fixed
    // root region, the root cluster among the clusters; FAT12/16: a fixed root region and a
    // 16-bit FAT size).
    bool Plausible() const;
    // The volume sector of the root directory's first sector.
    uint64_t RootDirectorySector() const;
    // The volume sector of the FAT32 backup: offset 50 when it names a reserved sector after
    // the first, else sector 6. 0 on FAT12 and FAT16, which keep no backup.
    uint32_t BackupSector() const;
    // True when Sector, the volume's first FAT sector, starts with the entry that FAT[0]
    // holds: the media byte, then bits all set (the low nibble of the second byte on FAT12).
    bool FATStartMatches(const uint8_t* FATSector) const;
};

} // namespace stickmend
