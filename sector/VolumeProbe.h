#pragma once
#include "sector/VolumeTable.h"

#include <cstdint>
#include <string>

namespace stickmend {

// What the system's volume-information query answers for a volume: its label and the name
// of its file system, found by probing the volume's window with libblkid.
// File-system names: vfat gives its version (FAT12, FAT16 or FAT32; "FAT" when blkid names
// none), exfat gives EXFAT, anything else its blkid type in upper case (EXT2, NTFS, ...).
struct VolumeProbeResult {
    std::string VolumeName;     // the label, empty when the volume has none
    std::string FileSystemName; // never empty when the probe succeeded
};

// Probes the window [Offset, Offset + Length) of a file or block device. False when it does
// not open, the window is empty, or no file system is recognised (unformatted, all zeros).
bool ProbeVolumeWindow(const std::string& Path, uint64_t Offset, uint64_t Length,
                       VolumeProbeResult& Result);
// Probes an open descriptor's window (the descriptor is not closed).
bool ProbeVolumeDescriptor(int Fd, uint64_t Offset, uint64_t Length, VolumeProbeResult& Result);

// The volume-information query of a drive letter (1 = A:): probes the window that the
// letter's reader opens; a reader without a descriptor (an in-memory volume of the tests, at
// most 256 MiB) is copied into a memory file first. False when the letter has no volume, it
// does not open (no medium), or nothing is recognised. A volume that a search found (its
// entry's FoundFileSystem) answers what the search found when probing recognises nothing.
bool GetVolumeInformation(uint8_t Letter, VolumeProbeResult& Result);

// The drive-type query of a letter: the type the volume table gives it (removable, fixed,
// CD-ROM, ...), NoRootDir when the letter has no volume.
DriveType GetDriveType(uint8_t Letter);

} // namespace stickmend
