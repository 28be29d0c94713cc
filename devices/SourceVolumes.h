#pragma once
#include "sector/ByteSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

class DiskTable;
class VolumeTable;

// One FAT volume of a source (a disk, an image file): its first sector and sector count in
// 512-byte sectors, and the partition type it came from (0 for a source read as a whole).
struct SourceVolume {
    SourceVolume(uint32_t First = 0, uint32_t Count = 0, uint8_t PartitionType = 0)
        : FirstSector(First), SectorCount(Count), Type(PartitionType) {}
    uint32_t FirstSector = 0;
    uint32_t SectorCount = 0;
    uint8_t Type = 0;
    // For a volume that a search found: its file system ("FAT12", "FAT16", "FAT32") and label,
    // which the volume's probe answers when the volume's own boot sector is unreadable to it
    // (a volume found through its backup). Empty for table entries.
    std::string FoundFileSystem;
    std::string FoundLabel;
    // For a table entry: the partition's name (GPT entries) and the table it came from
    // ("MBR", "GPT", "GPT backup header"; TPartitionWalk::SchemeName).
    std::string PartitionName;
    std::string PartitionTable;
};

// True when Sector (512 bytes) looks like a FAT boot sector: a jump instruction, a power-of-two
// sector size of 512..4096 bytes, a power-of-two cluster size, at least one reserved sector,
// one to four FATs and a valid media byte.
bool IsFATBootSector(const uint8_t* Sector);

// True when sector 0 of a source holds a partition table: the 0x55 0xAA signature, a boot
// flag of 0x00 or 0x80 in every entry, at least one entry with a type and a sector count, and
// the sector is not itself a FAT boot sector (a volume formatted without a partition table).
bool LooksPartitioned(const uint8_t* Sector0);

// The FAT volumes of a source in detection order: with a partition table, the FAT partitions
// found by the same walk that device detection uses (primary ones first, then the logical
// ones in chain order; on a GPT disk its volumes in entry order); without one, the whole
// source. Partitioned is set accordingly. False when sector 0 cannot be read.
bool FindSourceVolumes(ByteSource& Source, std::vector<SourceVolume>& Volumes, bool& Partitioned);

// Rebuilds Volumes from Disks, playing the system's drive letters: the FAT volumes of the
// removable block devices first, then those of the image files, each in table order, from C:
// on. Floppies, CD-ROMs and fixed disks get no letter. A partitioned source gives one letter
// per FAT partition (with a sector count), an unpartitioned one a letter for the whole of it.
// Volumes that a search found on a disk (FoundVolumeTable) join as if its table named them.
void BuildVolumeTable(const DiskTable& Disks, VolumeTable& Volumes);

// Fills the process-wide tables for a detection: the whole-disk block devices of SysRoot
// (opened under DevRoot), then the image files in the order given, and the volume table made
// from them.
void LoadSystemTables(const std::vector<std::string>& Images, const std::string& SysRoot = "/sys",
                      const std::string& DevRoot = "/dev");

} // namespace stickmend
