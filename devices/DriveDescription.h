#pragma once
#include "sector/DeviceIdentity.h"

#include <cstdint>
#include <string>

namespace stickmend {

struct VolumeProbeResult;

// What a person needs to tell one drive from another where a drive letter means nothing:
// where its sectors come from (an image file, or a block device and its model), its real
// size, its file system and its label. Made once by the engine, shown by the drive dialog,
// the imaging window, the main window's status bar and the CLI alike.
struct DriveDescription {
    uint8_t Letter = 0;     // 1 = A:, ...; 0 for a physical disk
    std::string Path;       // the block device or image file the sectors are read from
    bool IsImage = false;   // Path is an image file the user opened
    std::string Model;      // the device's vendor and model from sysfs; for a loop device
                            // its backing file; empty for an image file
    uint64_t Offset = 0;    // the volume's first byte on Path
    uint64_t Bytes = 0;     // the volume's (or disk's) whole size
    std::string FileSystem; // "FAT12", "FAT16", "FAT32", or another file system's name
    std::string Label;      // trailing blanks removed; empty when the volume has none
    std::string PartitionName;  // the name of its GPT partition (UTF-8); empty for none
    std::string PartitionTable; // "MBR", "GPT", "GPT backup header"; empty for a whole source
    // Which attachment of the block device Path was described (DriveSourceGone compares it
    // with the device there now); Block false for an image file.
    DeviceIdentity Identity;

    // "E:" for a letter, empty for a physical disk.
    std::string LetterText() const;
    // The image's file name, or the device path followed by its model in parentheses.
    std::string Source() const;
    // One line: source, size, file system and label in quotes, two spaces apart, the parts
    // that are unknown left out: camera.img  256.00 MB  FAT32  "CANON".
    std::string Line() const;
    // The drive named for a question about it: drive E: (device /dev/sdb, SanDisk Cruzer,
    // 7.45 GB, FAT32, label "CANON"); an image file with its whole path, and the byte it
    // starts at when that is not 0.
    std::string Named() const;
    // Several lines for a tooltip or a log: the letter, the whole path, the model, the
    // offset when it is not 0, the size in bytes too, the file system, the label, and the
    // partition's name and table when it lies on a GUID partition table.
    std::string Details() const;

    // "122.07 MB" below 1000 MiB, else "1.87 GB"; two decimals and a "." whatever the locale.
    static std::string SizeText(uint64_t Bytes);
};

// The description of a drive-letter volume of the volume table (its window's source and
// size, and what probing it answers; Probed, when given, is the answer of a probe already
// made). False when the letter has no volume.
bool DescribeLetter(uint8_t Letter, DriveDescription& Description,
                    const VolumeProbeResult* Probed = nullptr);
// The description of a physical disk of the disk table (BIOS-style drive number) whose
// whole size is Bytes: its path and model; no file system or label.
DriveDescription DescribeDisk(uint8_t DriveNumber, uint64_t Bytes);

// The vendor and model that sysfs gives the block device DevicePath (/dev/sdb: the files
// device/vendor and device/model of /sys/class/block/sdb; an SD card: device/name; a loop
// device: its backing file). Empty when none is known (an image file, no sysfs entry).
std::string DeviceModel(const std::string& DevicePath, const std::string& SysRoot = "/sys");

} // namespace stickmend
