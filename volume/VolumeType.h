#pragma once
#include <cstdint>

namespace stickmend {

// The file system of a volume, as its boot sector tells it.
enum class VolumeType : uint8_t {
    None = 0, // nothing the engine can read (not formatted, another file system, damage)
    FAT12,
    FAT16,
    FAT32,
    ExFAT,
};

// "FAT12", "FAT16", "FAT32", "exFAT"; "" for None.
const char* VolumeTypeName(VolumeType Type);
// FAT12, FAT16 or FAT32: volumes whose clusters are chained in a FAT of 12, 16 or 32 bits.
bool IsFATFamily(VolumeType Type);
// The FAT volume of a FAT type number (1 FAT12, 2 FAT16, 3 FAT32); None for any other number.
VolumeType VolumeTypeOfFAT(uint8_t FATType);

} // namespace stickmend
