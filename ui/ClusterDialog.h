#pragma once
#include <cstdint>

namespace stickmend {

// The cluster range dialog as the lost-data scan sees it. The caller fills the four fields,
// calls Execute, and on true reads StartCluster and EndCluster back (inclusive). The window
// implements it with two sliders and two number boxes; the CLI answers from its options; the
// tests answer from a script.
class ClusterDialog {
public:
    virtual ~ClusterDialog() = default;

    int32_t ClusterCount = 0;     // data clusters of the volume: numbers run 2..ClusterCount + 1
    int32_t StartCluster = 0;     // first cluster of the range; the caller presets 2
    int32_t EndCluster = 0;       // last cluster, inclusive; the caller presets ClusterCount + 1
    uint32_t BytesPerCluster = 0; // only for the size shown to the user

    // True when the user confirmed; the chosen numbers are then in StartCluster and
    // EndCluster exactly as typed (no range check here: the scan decides what to do with them).
    virtual bool Execute() = 0;
};

} // namespace stickmend
