#pragma once
#include <cstdint>
#include <vector>

namespace stickmend {

// Where a file found by its data leaves the run of consecutive clusters: from its piece Piece
// on (piece k: the file's k-th cluster) it goes on at Cluster, Cluster + 1, ... A photo
// written around other files, found again by decoding it.
struct ClusterJump {
    uint64_t Piece = 0;
    uint32_t Cluster = 0;
};

// The jumps of one file, in ascending order of Piece (none: consecutive clusters).
using ClusterJumps = std::vector<ClusterJump>;

// The cluster that holds piece Index of a file that starts at First and jumps so.
inline uint32_t ClusterOfPiece(uint32_t First, const ClusterJumps& Jumps, uint64_t Index) {
    uint64_t FromPiece = 0, FromCluster = First;
    for (const ClusterJump& J : Jumps) {
        if (J.Piece > Index)
            break;
        FromPiece = J.Piece;
        FromCluster = J.Cluster;
    }
    const uint64_t Cluster = FromCluster + (Index - FromPiece);
    return Cluster > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Cluster);
}

} // namespace stickmend
