/*
 * Derives an old data-area geometry from one cluster known to start at one sector, and formats a
 * geometry for display.
 */
#include "fat/OldGeometry.h"

namespace stickmend {

OldGeometry OldGeometry::Through(uint32_t Cluster, uint64_t Sector, uint32_t PerCluster) {
    OldGeometry G;
    if (Cluster < 2 || PerCluster == 0)
        return G;
    // Example: cluster 10 at sector 1000 with 8 sectors per cluster gives Before 64 and DataStart
    // 936.
    const uint64_t Before = uint64_t(Cluster - 2) * PerCluster;
    // Cluster 2 would lie before sector 0, so no geometry is returned.
    if (Before > Sector)
        return G;
    G.DataStart = Sector - Before;
    G.SectorsPerCluster = PerCluster;
    return G;
}

std::string OldGeometry::Text() const {
    return std::to_string(SectorsPerCluster) + " sectors per cluster, cluster 2 at sector " +
           std::to_string(DataStart);
}

} // namespace stickmend
