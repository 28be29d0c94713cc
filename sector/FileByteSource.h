#pragma once
#include "sector/ByteSource.h"

#include <memory>
#include <string>

namespace stickmend {

// A file or block device opened O_RDONLY | O_CLOEXEC and read with pread, optionally
// restricted to a window [Offset, Offset + Length): reads beyond the window fail like the
// end of a device.
class FileByteSource : public ByteSource {
public:
    // Opens Path; Length UINT64_MAX means "to the end of the file or device".
    // Returns nullptr and sets errno when the open fails.
    static std::unique_ptr<FileByteSource> Open(const std::string& Path, uint64_t Offset = 0,
                                                uint64_t Length = UINT64_MAX);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override;
    uint64_t Size() const override { return WindowLength; }
    uint32_t SectorSize() const override { return SectorBytes; }
    bool ReportedGeometry(uint32_t& Heads, uint32_t& SectorsPerTrack) const override;
    int Descriptor() const { return Fd; }
    uint64_t WindowStart() const { return WindowOffset; }

    // Size of an opened descriptor: BLKGETSIZE64 for block devices, st_size for files.
    static bool DescriptorSize(int Fd, uint64_t& Size);

private:
    FileByteSource(int Fd, uint64_t Offset, uint64_t Length)
        : Fd(Fd), WindowOffset(Offset), WindowLength(Length) {}
    int Fd;
    uint64_t WindowOffset;
    uint64_t WindowLength;
    uint32_t SectorBytes = 512;
    uint32_t ChsHeads = 0;   // 0: no CHS geometry reported
    uint32_t ChsSectors = 0;
};

} // namespace stickmend
