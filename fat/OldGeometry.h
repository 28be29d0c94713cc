#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// The layout of a volume's data area as a format before the present one laid it out: where
// cluster 2 began (an absolute sector of the volume) and how many sectors a cluster had.
// Folders found after a format with another cluster size or data start name clusters of that
// layout; it turns them into places on the volume.
class OldGeometry {
public:
    uint64_t DataStart = 0;         // sector of cluster 2
    uint32_t SectorsPerCluster = 0; // 0: no geometry

    bool Valid() const { return SectorsPerCluster != 0; }
    // The first sector of Cluster (>= 2).
    uint64_t SectorOf(uint32_t Cluster) const {
        return DataStart + uint64_t(Cluster - 2) * SectorsPerCluster;
    }
    // Whether a folder whose "." names Cluster and that begins at Sector fits this geometry.
    bool Places(uint32_t Cluster, uint64_t Sector) const {
        return Valid() && Cluster >= 2 && SectorOf(Cluster) == Sector;
    }
    // The geometry under which cluster Cluster begins at Sector, with PerCluster sectors per
    // cluster; none when the data area would begin before the volume.
    static OldGeometry Through(uint32_t Cluster, uint64_t Sector, uint32_t PerCluster);
    // "N sectors per cluster, cluster 2 at sector S", for logs and listings.
    std::string Text() const;
    bool operator==(const OldGeometry&) const = default;
};

} // namespace stickmend
