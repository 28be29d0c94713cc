/*
 * Accepts any boot sector as FAT and hands each mount a new TFATdrive.
 */
#include "fat/FATFormat.h"

#include "fat/TFATdrive.h"

namespace stickmend {

bool FATFormat::Claims(const uint8_t*) const { return true; }

std::unique_ptr<TCustomDrive> FATFormat::CreateDrive() const { return std::make_unique<TFATdrive>(); }

} // namespace stickmend
