#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// How the bytes of one file entry are read for a FAT choice, decided once by the volume
// (TFATdrive::PlanRead) for the save, the viewer and the save's summary.
//
// - A live file whose first cluster is in use in the FAT is read along its chain, whatever
//   the choice (FAT copy 1 when the choice follows none); the choice applies to deleted and
//   lost entries.
// - A deleted file read through a FAT copy whose entry for its first cluster is free (its
//   chain was freed) is read over the free clusters, as "free clusters only" reads it.
// - A chain that ends, loops or runs into a free cluster before the file's size is covered
//   goes on with the clusters that follow its last cluster.
// - A first cluster that is not a cluster of the volume gives nothing, and no file gives
//   more bytes than the clusters it can reach from its first cluster hold.
struct ReadPlan {
    uint8_t Choice = 0;      // the FAT choice the reader follows
    uint32_t Bytes = 0;      // the bytes the file gives
    // Why some of those bytes (or of the file's size) do not come from the file's own clusters
    // as the choice reads them; empty when they all do. For the save's summary.
    std::string Note;
};

} // namespace stickmend
