#pragma once
#include "volume/VolumeFormat.h"

#include <vector>

namespace stickmend {

// The volume formats the opener knows, in the order it asks them; the last claims every boot
// sector (FAT, whose Mount says what is wrong with one no format claims). A new volume type
// joins this list ahead of FAT.
const std::vector<const VolumeFormat*>& VolumeFormats();

} // namespace stickmend
