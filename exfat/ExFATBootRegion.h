#pragma once
#include "exfat/ExFATBootSector.h"

#include <cstdint>
#include <string>

namespace stickmend {

class ByteSource;

// The boot region of an exFAT volume: twelve sectors (boot sector, eight extended boot
// sectors, OEM parameters, reserved, boot checksum) at sector 0, and their backup at sector
// 12. Read reads the main region and uses it when its boot sector passes the checks and the
// checksum sector matches; otherwise the backup region, under the same two conditions. A
// main region whose fields pass but whose checksum fails, with no usable backup, is used
// with a warning: its fields are all there is. Nothing is written.
class ExFATBootRegion {
public:
    static constexpr uint32_t RegionSectors = 12;
    static constexpr uint32_t BackupSector = 12;
    static constexpr uint32_t ChecksumSector = 11; // inside the region

    // Reads the region of the volume that starts at Source's byte 0. False with Error set
    // when neither region can be used.
    bool Read(ByteSource& Source);

    ExFATBootSector Boot;
    bool FromBackup = false;   // Boot came from sector 12
    bool ChecksumOk = false;   // the used region's checksum sector matches
    std::string Error;         // why the volume cannot be mounted
    std::string Warning;       // what was wrong with the main region that was passed over, or
                               // that the checksum of the region used does not match

    // The boot checksum over the first eleven sectors of a region (Bytes: 11 * sector size),
    // leaving out VolumeFlags and PercentInUse, which change without the checksum.
    static uint32_t Checksum(const uint8_t* Bytes, uint32_t SectorSize);

private:
    // Judges the region at byte Offset with sector size 1 << Shift (Shift 0: the shift the
    // region's boot sector names). Problem empty: Out holds it; ChecksumMatches tells the
    // checksum.
    bool ReadRegion(ByteSource& Source, uint64_t Offset, unsigned Shift, ExFATBootSector& Out,
                    bool& ChecksumMatches, std::string& Problem);
};

} // namespace stickmend
