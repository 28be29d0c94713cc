#pragma once
#include <cstddef>
#include <cstdint>

namespace stickmend::exfat {

// Little-endian loaders for on-disk fields. The caller has checked that the bytes lie in its
// buffer (every record the readers take apart has a fixed size).
inline uint16_t Load16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
inline uint32_t Load32(const uint8_t* P) {
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline uint64_t Load64(const uint8_t* P) { return uint64_t(Load32(P)) | (uint64_t(Load32(P + 4)) << 32); }

} // namespace stickmend::exfat
