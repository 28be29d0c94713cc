#pragma once
#include <cstdint>

namespace stickmend {

// A handle of the imaging layer: an open descriptor, and optionally a window
// [Offset, Offset + Length) of it (a drive-letter volume, a partition of an image file, a whole
// image file opened as a disk). Reads stop at the window's end; writes past it fail with ENOSPC,
// so a window never grows its file and never spills into a neighbouring partition.
struct FileHandle {
    int Fd = -1;
    bool Windowed = false;
    uint64_t Offset = 0;      // bytes, only when Windowed
    uint64_t Length = 0;      // bytes, only when Windowed
    bool BlockDevice = false; // the descriptor is a block device
    int DiskIndex = -1;       // disk table entry the window lies on, -1 when unknown

    bool Valid() const { return Fd >= 0; }
};

} // namespace stickmend
