#include "fat/ClusterRunBytes.h"

#include "fat/TFATdrive.h"

#include <climits>

namespace stickmend {

namespace {
constexpr uint32_t SectorBytes = 512;
}

ClusterRunBytes::ClusterRunBytes(TFATdrive& Drive, uint32_t First)
    : Drive(Drive), First(First), Size(uint32_t(Drive.SectorsPerCluster()) * SectorBytes) {}

bool ClusterRunBytes::Piece(uint64_t Index, const uint8_t*& Data) {
    const uint64_t Cluster = uint64_t(First) + Index;
    if (Size == 0 || !Drive.IsUsableCluster(First) || Cluster > Drive.LastUsableCluster())
        return false;
    if (Buffer.size() < Size)
        Buffer.resize(Size);
    const uint64_t Sector = Drive.ClusterToSector(static_cast<uint32_t>(Cluster));
    if (Sector > uint64_t(INT32_MAX))
        return false;
    return Drive.ReadSectorsInPlace(static_cast<int32_t>(Sector),
                                    static_cast<uint16_t>(Drive.SectorsPerCluster()), Buffer.data(),
                                    false, Data);
}

} // namespace stickmend
