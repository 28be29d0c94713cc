/*
 * Lets a walk mark clusters it has read and test them later, as the exFAT folder walk does to skip
 * folders it has already read.
 */
#include "fat/VisitedMap.h"

namespace stickmend {

// For LastCluster 15 this gives (15 + 1) / 8 + 1 = 3 bytes. Widening to size_t first keeps
// 0xFFFFFFFF + 1 from wrapping to 0.
VisitedMap::VisitedMap(uint32_t LastCluster)
    : Last(LastCluster), Bits((size_t(LastCluster) + 1) / 8 + 1, 0) {}

void VisitedMap::Mark(uint32_t Cluster) {
    if (Cluster > Last)
        return;
    Bits[Cluster / 8] |= uint8_t(1u << (Cluster % 8));
}

bool VisitedMap::IsMarked(uint32_t Cluster) const {
    if (Cluster > Last)
        return false;
    return (Bits[Cluster / 8] >> (Cluster % 8)) & 1u;
}

} // namespace stickmend
