#pragma once
#include "volume/VolumeFormat.h"

namespace stickmend {

// FAT12, FAT16 and FAT32 as a format of the volume opener. It claims every boot sector: it is
// the format a volume falls back on when no other claims it, and its Mount tells what is
// wrong with a boot sector that is no FAT one (or falls back on the FAT32 backup).
class FATFormat : public VolumeFormat {
public:
    bool Claims(const uint8_t* Sector) const override;
    std::unique_ptr<TCustomDrive> CreateDrive() const override;
};

} // namespace stickmend
