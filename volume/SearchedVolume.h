#pragma once
#include "volume/VolumeType.h"

#include <cstdint>
#include <string>

namespace stickmend {

// What a volume format makes of a volume the volume search came upon
// (VolumeFormat::Examine).
struct SearchedVolume {
    uint64_t Start = 0;        // byte offset of the volume's first byte on the searched source
    uint64_t Bytes = 0;        // the volume's length as its boot sector gives it
    VolumeType Type = VolumeType::None;
    std::string Label;
    bool FromBackup = false;   // its main boot sector failed; its backup vouched for it
    uint64_t BootOffset = 0;   // byte offset on the source of the boot sector that was used
};

} // namespace stickmend
