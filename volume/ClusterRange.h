#pragma once
#include <cstdint>

namespace stickmend {

// Cuts the cluster range [First, Last] to the clusters a volume holds, 2 to VolumeLast
// (cluster numbers below 2 name no cluster, larger ones lie past the FAT or the source).
// True when the range was cut; the range may be empty afterwards (Last below First).
inline bool ClampClusterRange(int64_t& First, int64_t& Last, uint64_t VolumeLast) {
    const int64_t Top = VolumeLast > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(VolumeLast);
    const int64_t NewFirst = First < 2 ? 2 : First;
    const int64_t NewLast = Last > Top ? Top : Last;
    const bool Cut = NewFirst != First || NewLast != Last;
    First = NewFirst;
    Last = NewLast;
    return Cut;
}

} // namespace stickmend
