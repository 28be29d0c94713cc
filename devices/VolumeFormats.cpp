/*
 * Keeps one static instance of each volume format and returns their list, exFAT asked before FAT.
 */
#include "devices/VolumeFormats.h"

#include "exfat/ExFATFormat.h"
#include "fat/FATFormat.h"

namespace stickmend {

const std::vector<const VolumeFormat*>& VolumeFormats() {
    static const ExFATFormat ExFAT;
    static const FATFormat Fat;
    static const std::vector<const VolumeFormat*> Formats{&ExFAT, &Fat};
    return Formats;
}

} // namespace stickmend
