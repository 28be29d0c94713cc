#include "exfat/ExFATFormat.h"

#include "exfat/ExFATBootSector.h"
#include "exfat/TExFATdrive.h"

namespace stickmend {

bool ExFATFormat::Claims(const uint8_t* Sector) const { return ExFATBootSector::NamesExFAT(Sector); }

bool ExFATFormat::ClaimsBackup(const uint8_t* Sector12) const { return ExFATBootSector::NamesExFAT(Sector12); }

std::unique_ptr<TCustomDrive> ExFATFormat::CreateDrive() const { return std::make_unique<TExFATdrive>(); }

} // namespace stickmend
