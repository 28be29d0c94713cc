#pragma once
#include "fat/ClusterJumps.h"
#include "fat/FileBytes.h"

#include <vector>

namespace stickmend {

class TFATdrive;

// The bytes of a file that starts at a cluster of a volume, or SkipSectors sectors into it,
// read as consecutive clusters (as files found by their signature are saved): piece k is the
// cluster's worth of sectors from the file's first sector on (cluster First + k when the file
// starts a cluster). A piece that reaches past the volume's last usable cluster, or one that
// cannot be read, is not delivered; reads never
// prompt (the lost-data scan asks about such a cluster when it examines it itself). Reads go
// through the device, so they come from its read-ahead cache while the scan has it on.
class ClusterRunBytes : public FileBytes {
public:
    ClusterRunBytes(TFATdrive& Drive, uint32_t First, uint32_t SkipSectors = 0);
    // A file that starts a cluster and leaves the consecutive run where Jumps say (not owned).
    ClusterRunBytes(TFATdrive& Drive, uint32_t First, const ClusterJumps& Jumps);

    uint32_t PieceSize() const override { return Size; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override;

private:
    TFATdrive& Drive;
    uint32_t First;
    uint32_t Skip;
    uint32_t Size;
    const ClusterJumps* Jumps = nullptr;
    std::vector<uint8_t> Buffer;
};

} // namespace stickmend
