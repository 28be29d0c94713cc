#pragma once
#include "fat/ClusterJumps.h"

#include <cstdint>

namespace stickmend {

// The position of a reader in one file's clusters. Made by TFATdrive::OpenChain, moved by
// ReadChain and SeekChain. Invariant kept by those: Position <= Size, except when a caller
// sets the fields itself. A read that fails ends the file (Ended).
struct ChainCursor {
    uint32_t StartCluster = 0; // first cluster of the file
    uint32_t Cluster = 0;      // cluster that holds the byte at Position
    uint32_t Position = 0;     // byte position in the file
    uint32_t Size = 0;         // file size in bytes
    // Sectors of the first cluster before the file's first byte: 0, except for files that
    // the lost-data scan found by their data inside a cluster (an older, smaller geometry).
    uint32_t SkipSectors = 0;
    // A file found by its data that leaves its consecutive clusters (not owned; none: it
    // does not). Followed whatever the FAT choice.
    const ClusterJumps* Jumps = nullptr;
    // Clusters of the chain (for the FAT choice MeasuredFor) before it ends or comes back to
    // a cluster read already; measured when a read first leaves the first cluster.
    uint32_t ChainClusters = 0;
    uint8_t MeasuredFor = 0;   // 0 = not measured
    // What could not be read. UnreadSectors: sectors delivered as zeros (the user chose
    // Ignore, or the read failed). Ended: a read failed (Abort, or a reader that cannot ask):
    // the file ends after that sector and further reads deliver nothing.
    uint32_t UnreadSectors = 0;
    bool Ended = false;
    // Opened by TFATdrive::OpenFile: the reader follows Choice, the plan's FAT choice, and not
    // the one its caller passes.
    bool Planned = false;
    uint8_t Choice = 0;
};

} // namespace stickmend
