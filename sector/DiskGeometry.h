#pragma once
#include <cstdint>

namespace stickmend {

// The record that both geometry queries fill.
struct DiskGeometry {
    uint16_t MediaKind = 0; // 0 unknown, 1 floppy, 2 removable medium, 3 fixed disk, 4 CD-ROM
    uint16_t Removable = 0; // 1 when the medium can be removed
    uint32_t Cylinders = 0;
    uint32_t Heads = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t BytesPerSector = 0;
    uint32_t TotalSectors = 0; // Cylinders * Heads * SectorsPerTrack, 32-bit
    // The target's whole size in bytes, sectors past the last whole cylinder included; 0 when
    // the query does not know it (then TotalSectors * BytesPerSector is all there is).
    uint64_t Bytes = 0;
};

} // namespace stickmend
