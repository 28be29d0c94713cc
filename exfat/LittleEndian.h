#pragma once
// The exFAT readers' names for the volume layer's little-endian loaders (one loader for every
// volume type).
#include "volume/LittleEndian.h"

namespace stickmend::exfat {

using stickmend::Load16;
using stickmend::Load32;
using stickmend::Load64;

} // namespace stickmend::exfat
