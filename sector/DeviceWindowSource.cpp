/*
 * Turns byte reads inside a window of a TDevice into whole-sector ReadSectors calls of at most 128
 * sectors. It copies the wanted bytes out of each chunk and records whether any chunk held sectors
 * the user chose to Ignore.
 */
#include "sector/DeviceWindowSource.h"

#include "sector/TDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace stickmend {

bool DeviceWindowSource::ReadAt(uint64_t Offset, void* Buffer, size_t Count) {
    LastIgnored = false;
    // A device that reports 0 bytes per sector is read as 512.
    const uint32_t SectorBytes = Device.BytesPerSector ? Device.BytesPerSector : 512;
    if (Offset > Length || Count > Length - Offset) {
        LastErrno = EIO;
        return false;
    }
    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    // Whole sectors are read, at most 128 at a time (the sector layer counts in 16 bits).
    constexpr uint64_t MaxSectors = 128;
    std::vector<uint8_t> Chunk;
    while (Count > 0) {
        // Example with FirstSector 2048, 512-byte sectors, Offset 700 and Count 1000: Absolute is
        // 1049276, so Sector is 2049, Skip is 188, and Sectors is (188+1000+511)/512 = 3.
        const uint64_t Absolute = FirstSector * SectorBytes + Offset;
        const uint64_t Sector = Absolute / SectorBytes;
        const uint64_t Skip = Absolute % SectorBytes;
        const uint64_t Sectors = std::min<uint64_t>(MaxSectors, (Skip + Count + SectorBytes - 1) / SectorBytes);
        // ReadSectors takes a signed 32-bit sector number, so a read that reaches past INT32_MAX
        // fails with EIO instead.
        if (Sector + Sectors > uint64_t(INT32_MAX)) {
            LastErrno = EIO;
            return false;
        }
        Chunk.resize(size_t(Sectors * SectorBytes));
        if (!Device.ReadSectors(int32_t(Sector), uint16_t(Sectors), Chunk.data(), Prompt)) {
            LastErrno = EIO;
            return false;
        }
        // The flag is sticky across the chunks of one call, so one Ignored chunk marks the whole
        // read.
        LastIgnored = LastIgnored || Device.LastReadIgnored();
        // For the example above, 3*512-188 = 1348 bytes are available, and the remaining 1000 are
        // taken.
        const size_t Take = size_t(std::min<uint64_t>(Count, Sectors * SectorBytes - Skip));
        std::memcpy(Out, Chunk.data() + Skip, Take);
        Out += Take;
        Offset += Take;
        Count -= Take;
    }
    return true;
}

} // namespace stickmend
