#pragma once
#include "sector/ByteSource.h"

#include <cstdint>
#include <set>
#include <vector>

namespace stickmend {

// An image held in memory, with a list of bad 512-byte sectors: a read that touches a bad
// sector fails with EIO, as a damaged card does. Counts its reads, for tests of the caches.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<uint8_t> Bytes) : Bytes(std::move(Bytes)) {}

    bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override;
    uint64_t Size() const override { return Bytes.size(); }
    uint32_t SectorSize() const override { return SectorBytes; }

    std::vector<uint8_t> Bytes;
    std::set<uint64_t> BadSectors; // 512-byte units
    unsigned ReadCount = 0;
    uint32_t SectorBytes = 512; // what SectorSize reports
};

} // namespace stickmend
