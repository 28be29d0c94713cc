#include "fat/ClusterRunBytes.h"

#include "fat/TFATdrive.h"

#include <climits>

namespace stickmend {

namespace {
constexpr uint32_t SectorBytes = 512;
}

ClusterRunBytes::ClusterRunBytes(TFATdrive& Drive, uint32_t First, uint32_t SkipSectors)
    : Drive(Drive), First(First), Skip(SkipSectors),
      Size(uint32_t(Drive.SectorsPerCluster()) * SectorBytes) {}

ClusterRunBytes::ClusterRunBytes(TFATdrive& Drive, uint32_t First, const ClusterJumps& Jumps)
    : ClusterRunBytes(Drive, First, 0) {
    this->Jumps = &Jumps;
}

bool ClusterRunBytes::Piece(uint64_t Index, const uint8_t*& Data) {
    const uint64_t PerCluster = Drive.SectorsPerCluster();
    if (Size == 0 || !Drive.IsUsableCluster(First) || Skip >= PerCluster)
        return false;
    // The piece's last sector must lie in a usable cluster.
    const uint64_t LastCluster = uint64_t(First) + (Skip + (Index + 1) * PerCluster - 1) / PerCluster;
    if (LastCluster > Drive.LastUsableCluster())
        return false;
    if (Buffer.size() < Size)
        Buffer.resize(Size);
    if (Jumps && !Jumps->empty()) {
        const uint32_t Cluster = ClusterOfPiece(First, *Jumps, Index);
        if (!Drive.IsUsableCluster(Cluster) || Cluster > Drive.LastUsableCluster())
            return false;
        const uint64_t At = Drive.ClusterToSector(Cluster);
        return At <= uint64_t(INT32_MAX) &&
               Drive.ReadSectorsInPlace(static_cast<int32_t>(At), static_cast<uint16_t>(PerCluster),
                                        Buffer.data(), false, Data);
    }
    const uint64_t Sector = uint64_t(Drive.ClusterToSector(First)) + Skip + Index * PerCluster;
    if (Sector > uint64_t(INT32_MAX))
        return false;
    return Drive.ReadSectorsInPlace(static_cast<int32_t>(Sector),
                                    static_cast<uint16_t>(Drive.SectorsPerCluster()), Buffer.data(),
                                    false, Data);
}

} // namespace stickmend
