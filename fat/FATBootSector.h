#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// The one reader of a FAT boot sector: its fields through named offsets (the BPB of the
// published FAT format), the layout they describe (where the FATs, the root directory and
// the data area lie, the FAT type that the cluster count gives) and every check the engine
// makes on a boot sector. Mounting, detection, the volume search and the fall-back on the
// FAT32 backup all judge a sector through it; it reads only the first 90 bytes.
class FATBootSector {
public:
    static constexpr uint32_t SectorBytes = 512;
    // Where FAT32 keeps its backup when the boot sector does not say (offset 50), in the
    // volume's own sectors.
    static constexpr uint32_t DefaultBackupSector = 6;
    // The bytes a drive keeps of its boot sector: every field below lies within them.
    static constexpr uint32_t RecordBytes = 90;

    // Field offsets (BPB), with their sizes in bytes.
    static constexpr uint32_t BS_jmpBoot = 0;     // 3
    static constexpr uint32_t BPB_BytsPerSec = 11; // 2
    static constexpr uint32_t BPB_SecPerClus = 13; // 1
    static constexpr uint32_t BPB_RsvdSecCnt = 14; // 2
    static constexpr uint32_t BPB_NumFATs = 16;    // 1
    static constexpr uint32_t BPB_RootEntCnt = 17; // 2
    static constexpr uint32_t BPB_TotSec16 = 19;   // 2
    static constexpr uint32_t BPB_Media = 21;      // 1
    static constexpr uint32_t BPB_FATSz16 = 22;    // 2
    static constexpr uint32_t BPB_TotSec32 = 32;   // 4
    static constexpr uint32_t BPB_FATSz32 = 36;    // 4, FAT32
    static constexpr uint32_t BPB_RootClus = 44;   // 4, FAT32
    static constexpr uint32_t BPB_BkBootSec = 50;  // 2, FAT32
    static constexpr uint32_t BS_VolLab16 = 43;    // 11, FAT12 and FAT16
    static constexpr uint32_t BS_VolLab32 = 71;    // 11, FAT32

    explicit FATBootSector(const uint8_t* Sector);

    bool JumpInstruction = false; // EB xx 90 or E9 xx xx
    uint16_t BytesPerSector = 0;  // as the boot sector says
    // The engine counts in 512-byte sectors: every sector count below is in those units, the
    // volume's own sectors times Scale. Scale is BytesPerSector / 512 for a sector size the
    // engine reads (512, 1024, 2048 or 4096 bytes), else 1 (the counts are then the fields as
    // they stand, and no mount or plausibility check passes).
    uint32_t Scale = 1;
    uint8_t SectorsPerClusterField = 0; // offset 13: the volume's own sectors per cluster
    uint32_t SectorsPerCluster = 0;     // 512-byte sectors per cluster
    uint32_t ReservedSectors = 0;
    uint8_t NumberOfFATs = 0;
    uint16_t RootEntries = 0;
    uint8_t Media = 0;
    uint16_t FATSize16 = 0;       // the 16-bit field as it stands (0 on FAT32)
    uint64_t FATSize = 0;         // the 16-bit field, else the 32-bit one
    uint64_t TotalSectors = 0;    // the 16-bit field, else the 32-bit one
    uint32_t RootCluster = 0;     // offset 44, FAT32 layout
    uint16_t BackupField = 0;     // offset 50, FAT32 layout, in the volume's own sectors
    uint32_t RootDirSectors = 0;  // the fixed root region, in whole sectors of the volume
    uint64_t FirstDataSector = 0;
    uint32_t ClusterCount = 0;    // 0 when the data area does not fit the volume
    uint8_t FATType = 0;          // 1 FAT12, 2 FAT16, 3 FAT32 (from the cluster count), 0 none
    std::string Label;            // the 11 label bytes up to the first zero, blanks kept

    // The FAT type a cluster count gives (1 FAT12 below 4085 clusters, 2 FAT16 below 65525,
    // else 3 FAT32): the format's only rule for it.
    static uint8_t FATTypeOfClusters(uint32_t Clusters);
    // Sectors per cluster as the format allows them: a power of two from 1 to 128.
    static bool ValidSectorsPerCluster(uint32_t Value);
    // Whether a sector size is one the engine reads: 512, 1024, 2048 or 4096 bytes.
    static bool SupportedSectorSize(uint32_t Bytes);
    // Whether a sector starts as a boot sector: the jump instruction and a sector size of
    // 512 to 4096 bytes at offset 11. The volume search's first look at every sector it reads.
    static bool StartsLikeBootSector(const uint8_t* Sector);
    // The cluster size the format allows, in sectors of a size the engine reads.
    bool ValidClusterSize() const;

    // A FAT boot sector by its look, whatever the layout: a jump instruction, a power-of-two
    // sector size of 512..4096 bytes, a power-of-two cluster size, at least one reserved
    // sector, one to four FATs and a valid media byte. Tells a volume formatted without a
    // partition table from a partition table.
    bool LooksLikeBootSector() const;
    // The checks that end mounting when they fail: a sector size the engine reads, a cluster size the
    // format allows, a data area that starts within the volume, and on FAT32 a root cluster
    // among the clusters.
    bool PassesMountChecks() const;
    // The sector describes a volume the engine can read and that holds together: a jump
    // instruction, a sector size of 512 to 4096 bytes, a power-of-two cluster size, at least one reserved
    // sector, one to four FATs, a valid media byte, a data area inside the volume, FATs with
    // an entry for every cluster, and a layout that matches the FAT type (FAT32: no fixed
    // root region, the root cluster among the clusters; FAT12/16: a fixed root region and a
    // 16-bit FAT size).
    bool Plausible() const;
    // The volume sector (512-byte units, as every sector below) of the root directory's first
    // sector.
    uint64_t RootDirectorySector() const;
    // The volume sector of the FAT32 backup: offset 50 when it names a reserved sector after
    // the first, else the volume's own sector 6. 0 on FAT12 and FAT16, which keep no backup.
    uint32_t BackupSector() const;
    // Where to look for the backup of this boot sector when it failed the mount checks: the
    // sector offset 50 names while the sector still has the FAT32 layout (no 16-bit FAT size)
    // and names a reserved sector after the first; else the volume's own sector 6.
    uint32_t BackupSectorOfDamaged() const;
    // True when Sector, the volume's first FAT sector, starts with the entry that FAT[0]
    // holds: the media byte, then bits all set (the low nibble of the second byte on FAT12).
    bool FATStartMatches(const uint8_t* FATSector) const;

private:
    // Offset 50 names a reserved sector after the first.
    bool NamesBackup() const;
};

} // namespace stickmend
