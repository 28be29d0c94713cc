#pragma once
#include "volume/VolumeFormat.h"

namespace stickmend {

// exFAT as a format of the volume opener: it claims a volume whose boot sector names exFAT,
// or, when that sector is wiped, whose backup boot sector (sector 12) does. For the volume
// search it judges a volume by mounting it.
class ExFATFormat : public VolumeFormat {
public:
    bool Claims(const uint8_t* Sector) const override;
    bool ClaimsBackup(const uint8_t* Sector12) const override;
    bool Examine(ByteSource& Source, uint64_t At, const uint8_t* Sector, bool AsBackup,
                 SearchedVolume& Out) const override;
    std::unique_ptr<TCustomDrive> CreateDrive() const override;
};

} // namespace stickmend
