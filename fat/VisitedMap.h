#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace stickmend {

// One bit per cluster number from 0 to the last cluster of a scan range: bit n is bit
// (n mod 8) of byte n / 8, least significant bit first. (Last + 1) / 8 + 1 bytes, all clear
// at the start. Marks for numbers beyond Last are not recorded, and such numbers read as
// unmarked.
class VisitedMap {
public:
    explicit VisitedMap(uint32_t LastCluster);

    void Mark(uint32_t Cluster);
    bool IsMarked(uint32_t Cluster) const;
    uint32_t LastCluster() const { return Last; }
    size_t SizeInBytes() const { return Bits.size(); }

private:
    uint32_t Last;
    std::vector<uint8_t> Bits;
};

} // namespace stickmend
