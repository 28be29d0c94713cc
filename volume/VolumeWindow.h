#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// Where a volume lies: a window of an image file or a block device.
struct VolumeWindow {
    std::string Path;
    uint64_t Offset = 0; // bytes
    uint64_t Length = 0; // bytes
    uint8_t Letter = 0;  // drive-letter number in the volume table, 0 when none
    bool IsBlockDevice = false;
    bool Whole = false;  // the whole file or device, partition table and all
    // Bytes of the file or device the window lies in, 0 when not known. A partition entry
    // may describe more than a cut-short image holds.
    uint64_t SourceBytes = 0;
    // The partition the window is: its name (GPT entries) and the table that named it ("MBR",
    // "GPT", "GPT backup header"); empty for a whole source or an offset.
    std::string PartitionName;
    std::string PartitionTable;
};

} // namespace stickmend
