#pragma once
#include "devices/VolumeSearch.h"
#include "volume/VolumeWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

class FileByteSource;
class TStatusDialog;

// How a volume is named on an image file or a block device.
struct VolumeSource {
    enum class Kind {
        Whole,     // the whole file or device, partition table and all
        Partition, // volume Number of its partition table, or the whole when it has none
        Offset,    // the volume whose sector 0 is byte Offset, to the end of the source
        Found,     // a volume a search found (Found), its offsets relative to the source
    };
    std::string Path;
    Kind How = Kind::Partition;
    unsigned Number = 1;  // Partition: 1-based, in detection order
    uint64_t Offset = 0;  // Offset: bytes, a multiple of 512
    FoundVolume Found;    // Found
};

// Opens Path (an image file or a block device) for reading and fills Out's Path and
// IsBlockDevice. Null with Error set when it does not exist, is neither, or cannot be opened.
std::unique_ptr<FileByteSource> OpenSourceFile(const std::string& Path, VolumeWindow& Out, std::string& Error);

// The window of the volume Source names. A source with a partition table holds its FAT
// partitions in detection order (primary ones first, then the logical ones in chain order, by
// the walk detection uses); partitions listed without sectors are no volumes. A source
// without one holds one volume, itself. False with Error set when the source does not open,
// the volume is not there, or an offset is not a multiple of 512 or leaves no sector (those
// texts start with "offset").
bool ResolveVolumeSource(const VolumeSource& Source, VolumeWindow& Out, std::string& Error);

// The window of a volume a search of Whole found: from its first sector for the sectors its
// boot sector counts, at most to the end of Whole.
VolumeWindow FoundVolumeWindow(const VolumeWindow& Whole, const FoundVolume& Volume);

// What a search read, for callers that report it and the benchmarks.
struct VolumeSearchCounts {
    uint64_t Reads = 0, Bytes = 0, Unreadable = 0;
    bool Cancelled = false;
};

// Searches the window Whole (a whole source) for volumes, quick or deep, showing its progress
// through Progress (may be null). Found holds them (offsets relative to Whole). False with
// Error set when the source does not open or the search was cancelled (Found then holds what
// was found until then).
bool SearchVolumes(const VolumeWindow& Whole, VolumeSearch::Mode Mode, TStatusDialog* Progress,
                   std::vector<FoundVolume>& Found, std::string& Error, VolumeSearchCounts* Counts = nullptr);

} // namespace stickmend
