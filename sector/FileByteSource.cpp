/*
 * Reads a file or block device through a descriptor from OpenDevicePath, limited to a window that
 * starts at WindowOffset and is WindowLength bytes long. Open measures the target, clips the
 * window to it, and for a block device records the logical sector size and the heads and sectors
 * per track. ReportedGeometry returns those values. The destructor closes the descriptor.
 */
#include "sector/FileByteSource.h"

#include "sector/DeviceOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

// A block device is measured with BLKGETSIZE64, since its stat size is not the device's length.
// Any other file uses st_size.
bool FileByteSource::DescriptorSize(int Fd, uint64_t& Size) {
    struct stat St {};
    if (fstat(Fd, &St) != 0)
        return false;
    if (S_ISBLK(St.st_mode)) {
        uint64_t Bytes = 0;
        if (ioctl(Fd, BLKGETSIZE64, &Bytes) != 0)
            return false;
        Size = Bytes;
        return true;
    }
    Size = static_cast<uint64_t>(St.st_size);
    return true;
}

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& Path, uint64_t Offset,
                                                     uint64_t Length) {
    int Fd = OpenDevicePath(Path, O_RDONLY);
    if (Fd < 0)
        return nullptr;
    uint64_t Total = 0;
    if (!DescriptorSize(Fd, Total)) {
        // close may change errno, so it is saved and restored, and the caller sees why the size
        // query failed.
        int Saved = errno;
        ::close(Fd);
        errno = Saved;
        return nullptr;
    }
    // Example: with Total 1000, Offset 200 and Length 5000, Length becomes 800. With Offset 1200
    // it becomes 0, and every read of one byte or more then fails.
    uint64_t Available = Offset <= Total ? Total - Offset : 0;
    if (Length > Available)
        Length = Available;
    std::unique_ptr<FileByteSource> Source(new FileByteSource(Fd, Offset, Length));
    struct stat St {};
    if (fstat(Fd, &St) == 0 && S_ISBLK(St.st_mode)) {
        int Bytes = 0;
        if (ioctl(Fd, BLKSSZGET, &Bytes) == 0 && Bytes > 0)
            Source->SectorBytes = static_cast<uint32_t>(Bytes);
        struct hd_geometry Chs {};
        // The geometry is kept only when both heads and sectors are nonzero. Otherwise
        // ReportedGeometry returns false.
        if (ioctl(Fd, HDIO_GETGEO, &Chs) == 0 && Chs.heads > 0 && Chs.sectors > 0) {
            Source->ChsHeads = Chs.heads;
            Source->ChsSectors = Chs.sectors;
        }
    }
    return Source;
}

bool FileByteSource::ReportedGeometry(uint32_t& Heads, uint32_t& SectorsPerTrack) const {
    if (ChsHeads == 0 || ChsSectors == 0)
        return false;
    Heads = ChsHeads;
    SectorsPerTrack = ChsSectors;
    return true;
}

FileByteSource::~FileByteSource() {
    if (Fd >= 0)
        ::close(Fd);
}

bool FileByteSource::ReadAt(uint64_t Offset, void* Buffer, size_t Length) {
    // The check is written as a subtraction so that Offset + Length cannot overflow.
    if (Offset > WindowLength || Length > WindowLength - Offset) {
        LastErrno = EIO;
        return false;
    }
    auto* Out = static_cast<unsigned char*>(Buffer);
    size_t Done = 0;
    while (Done < Length) {
        // A short read loops for the rest, and EINTR retries. A return of 0 means the target ended
        // early, which is reported as EIO.
        ssize_t N = ::pread(Fd, Out + Done, Length - Done,
                            static_cast<off_t>(WindowOffset + Offset + Done));
        if (N < 0) {
            if (errno == EINTR)
                continue;
            LastErrno = errno;
            return false;
        }
        if (N == 0) {
            LastErrno = EIO;
            return false;
        }
        Done += static_cast<size_t>(N);
    }
    return true;
}

} // namespace stickmend
