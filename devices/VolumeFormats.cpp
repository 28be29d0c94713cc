#include "devices/VolumeFormats.h"

#include "fat/FATFormat.h"

namespace stickmend {

const std::vector<const VolumeFormat*>& VolumeFormats() {
    static const FATFormat Fat;
    static const std::vector<const VolumeFormat*> Formats{&Fat};
    return Formats;
}

} // namespace stickmend
