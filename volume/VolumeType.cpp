/*
 * Turns volume types into display names, tells the FAT family apart, and maps a FAT type number to
 * its volume type.
 */
#include "volume/VolumeType.h"

namespace stickmend {

const char* VolumeTypeName(VolumeType Type) {
    switch (Type) {
    case VolumeType::FAT12: return "FAT12";
    case VolumeType::FAT16: return "FAT16";
    case VolumeType::FAT32: return "FAT32";
    case VolumeType::ExFAT: return "exFAT";
    case VolumeType::None: break;
    }
    // None, and any value outside the listed cases, falls through to the empty name.
    return "";
}

bool IsFATFamily(VolumeType Type) {
    return Type == VolumeType::FAT12 || Type == VolumeType::FAT16 || Type == VolumeType::FAT32;
}

VolumeType VolumeTypeOfFAT(uint8_t FATType) {
    switch (FATType) {
    case 1: return VolumeType::FAT12;
    case 2: return VolumeType::FAT16;
    case 3: return VolumeType::FAT32;
    // 0 and every number above 3 give None.
    default: return VolumeType::None;
    }
}

} // namespace stickmend
