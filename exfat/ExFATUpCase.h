#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace stickmend {

// The up-case table of an exFAT volume: the upper case of each UTF-16 unit, as the volume
// hashes its names with it. Stored compressed (0xFFFF, N: the next N units map to themselves).
class ExFATUpCase {
public:
    // Starts as the fallback table (ASCII and Latin-1 letters), for a volume whose own table
    // cannot be read.
    ExFATUpCase();
    // Takes the table from its Length stored bytes; false (the table unchanged) when they do
    // not hold a table (odd length, a run past 0xFFFF units).
    bool Load(const uint8_t* Data, size_t Length);
    uint16_t Upper(uint16_t Unit) const { return Map[Unit]; }
    // The table checksum the up-case entry stores (the boot checksum's rotation, 32 bits).
    static uint32_t Checksum(const uint8_t* Data, size_t Length);

private:
    std::vector<uint16_t> Map; // 65536 units
};

} // namespace stickmend
