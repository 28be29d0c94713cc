#pragma once
#include <cstdint>

namespace stickmend {

// Little-endian fields of on-disk structures (boot sectors, FAT entries, directory records),
// read byte by byte: no alignment needed, the same on every host.
inline uint16_t Load16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
inline uint32_t Load32(const uint8_t* P) {
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline uint64_t Load64(const uint8_t* P) { return uint64_t(Load32(P)) | (uint64_t(Load32(P + 4)) << 32); }

} // namespace stickmend
