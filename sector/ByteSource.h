#pragma once
#include <cstddef>
#include <cstdint>

namespace stickmend {

// The bottom of the sector layer: random-access reads of an opened target (a block device,
// an image file, a window of either, or memory in tests). Nothing here can write.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads exactly Length bytes at byte Offset. Returns false on any error or short read
    // (reading past Size() is a short read); LastError() then holds an errno value.
    virtual bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) = 0;
    // Length of the target in bytes.
    virtual uint64_t Size() const = 0;
    virtual int LastError() const { return LastErrno; }
    // Logical sector size the target reports (BLKSSZGET for block devices); 512 otherwise.
    virtual uint32_t SectorSize() const { return 512; }
    // Heads and sectors per track the target reports (HDIO_GETGEO), or false when it reports
    // none (always for files and memory).
    virtual bool ReportedGeometry(uint32_t& Heads, uint32_t& SectorsPerTrack) const {
        (void)Heads;
        (void)SectorsPerTrack;
        return false;
    }

protected:
    int LastErrno = 0;
};

} // namespace stickmend
