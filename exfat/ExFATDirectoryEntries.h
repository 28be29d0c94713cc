#pragma once
#include "exfat/ExFATEntrySet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

// What one parse of directory entries found: the entry sets in order, and the root folder's
// own entries (allocation bitmap 0x81, up-case table 0x82, volume label 0x83).
struct ExFATDirectoryEntries {
    struct Allocation {
        uint32_t FirstCluster = 0;
        uint64_t DataLength = 0;
        uint32_t TableChecksum = 0; // up-case table only
        bool Present = false;
    };
    std::vector<ExFATEntrySet> Sets;
    Allocation Bitmap;               // the first bitmap (flags bit 0 clear)
    Allocation UpCase;
    std::string Label;               // UTF-8
    bool HasLabel = false;
    bool EndSeen = false;            // an end-of-directory entry (0x00) was reached
    size_t EntriesRead = 0;          // 32-byte entries looked at before the end
};

} // namespace stickmend
