#pragma once
#include "fat/ClusterJumps.h"
#include "fat/FileBytes.h"

#include <vector>

namespace stickmend {

class TFATdrive;
class TFATFile;

// The bytes of a file that starts at a cluster of a volume, or SkipSectors sectors into it,
// read as consecutive clusters (as files found by their signature are saved): piece k is the
// cluster's worth of sectors from the file's first sector on (cluster First + k when the file
// starts a cluster). A file that leaves the consecutive run where Jumps say is read along
// them as the volume's reader reads it (ChainCursor): the file's k-th cluster (counted from
// the one it starts in) is ClusterOfPiece(First, Jumps, k), so a piece of a file that starts
// inside a cluster is the rest of one of its clusters and the start of the next. A piece that
// reaches past the volume's last usable cluster, or one that cannot be read, is not
// delivered; reads never prompt (the lost-data scan asks about such a cluster when it
// examines it itself). Reads go through the device, so they come from its read-ahead cache
// while the scan has it on.
class ClusterRunBytes : public FileBytes {
public:
    ClusterRunBytes(TFATdrive& Drive, uint32_t First, uint32_t SkipSectors = 0);
    // A file that leaves the consecutive run where Jumps say (not owned; none: consecutive).
    ClusterRunBytes(TFATdrive& Drive, uint32_t First, const ClusterJumps& Jumps, uint32_t SkipSectors = 0);
    // The bytes of File, a file found by its data, as the volume's reader gives them: from
    // its first sector, along its jumps when it has any (File must outlive this object).
    ClusterRunBytes(TFATdrive& Drive, const TFATFile& File);

    uint32_t PieceSize() const override { return Size; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override;

private:
    // Reads Count sectors from the start of the file's Nth cluster plus From into Buffer at
    // Offset bytes; false when that cluster is not a usable one or the read fails.
    bool ReadPart(uint64_t N, uint32_t From, uint32_t Count, uint32_t Offset);

    TFATdrive& Drive;
    uint32_t First;
    uint32_t Skip;
    uint32_t Size;
    const ClusterJumps* Jumps = nullptr;
    std::vector<uint8_t> Buffer;
};

} // namespace stickmend
