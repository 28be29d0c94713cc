/*
 * Opens ordinary paths, drive-letter volumes and physical-drive names as descriptors, then reads,
 * writes and seeks on them. OpenDescriptor opens block devices being written with an exclusive
 * claim. ClipWindow narrows a handle to a byte range. On a windowed handle, TBinaryFile does its
 * I/O through pread and pwrite at Offset + Position; plain handles use the descriptor's own
 * offset. Read and Write open the file on demand, and Read, Write, Seek, Truncate and Flush leave
 * errno at 0 on success.
 */
#include "imaging/TBinaryFile.h"

#include "sector/DeviceOpen.h"
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/VolumeTable.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

namespace {

// Takes only backslash, backslash, dot, backslash, a letter and a colon; A or a gives 1, E gives
// 5.
bool IsDriveLetterPath(const std::string& Name, uint8_t& Letter) {
    if (Name.size() != 6 || Name.compare(0, 4, "\\\\.\\") != 0 || Name[5] != ':' ||
        !std::isalpha(static_cast<unsigned char>(Name[4])))
        return false;
    Letter = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(Name[4])) - 'A' + 1);
    return true;
}

bool IsPhysicalDrivePath(const std::string& Name, size_t& Index) {
    static const std::string Prefix = "\\\\.\\physicaldrive";
    // One to three digits after the case-insensitive prefix.
    if (Name.size() <= Prefix.size() || Name.size() > Prefix.size() + 3)
        return false;
    for (size_t I = 0; I < Prefix.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(Name[I])) != Prefix[I])
            return false;
    Index = 0;
    for (size_t I = Prefix.size(); I < Name.size(); ++I) {
        if (!std::isdigit(static_cast<unsigned char>(Name[I])))
            return false;
        Index = Index * 10 + static_cast<size_t>(Name[I] - '0');
    }
    return true;
}

void CloseKeepingErrno(int Fd) {
    int Saved = errno;
    ::close(Fd);
    errno = Saved;
}

} // namespace

bool DescriptorBytes(int Fd, uint64_t& Size) { return FileByteSource::DescriptorSize(Fd, Size); }

bool OpenDescriptor(const std::string& Path, int Flags, FileHandle& Out) {
    Out = FileHandle{};
    // O_WRONLY and O_RDWR both count as writing.
    bool Writing = (Flags & O_ACCMODE) != O_RDONLY;
    struct stat St {};
    // A block device opened for writing is claimed exclusively: the kernel then refuses it
    // while it is mounted or held open exclusively by anyone else (EBUSY). OpenDevicePath adds
    // the flag itself; it is set here too for the check after the open.
    const bool Seen = ::stat(Path.c_str(), &St) == 0;
    // With O_CREAT the caller decides about O_EXCL itself.
    if (Writing && !(Flags & O_CREAT) && Seen && S_ISBLK(St.st_mode))
        Flags |= O_EXCL;
    int Fd = OpenDevicePath(Path, Flags, 0666);
    if (Fd < 0)
        return false;
    // BlockDevice is decided by the mode after the open, not by the earlier stat.
    if (fstat(Fd, &St) != 0) {
        CloseKeepingErrno(Fd);
        return false;
    }
    // The stat before the open can race with a rename; a block device that turns up only now
    // is refused rather than written without its exclusive claim.
    // A node not to be seen here was opened by the device service, with the claim.
    if (Writing && S_ISBLK(St.st_mode) && !(Flags & O_EXCL) && Seen) {
        ::close(Fd);
        errno = EBUSY;
        return false;
    }
    Out.Fd = Fd;
    Out.BlockDevice = S_ISBLK(St.st_mode);
    return true;
}

bool ClipWindow(FileHandle& Out, uint64_t Offset, uint64_t Length) {
    uint64_t Total = 0;
    if (!DescriptorBytes(Out.Fd, Total))
        return false;
    // Offset equal to Total is accepted and gives an empty window.
    if (Offset > Total) {
        errno = ENOENT;
        return false;
    }
    Out.Windowed = true;
    Out.Offset = Offset;
    // Example: Total 1000, Offset 200, Length UINT64_MAX gives Length 800; the check above keeps
    // Total - Offset from underflowing.
    Out.Length = Length < Total - Offset ? Length : Total - Offset;
    return true;
}

TBinaryFile::~TBinaryFile() { Close(); }

// Close runs first, so any descriptor owned before is closed; an invalid NewHandle leaves the
// object closed.
void TBinaryFile::AssignHandle(const FileHandle& NewHandle) {
    Close();
    H = NewHandle;
    Opened = H.Valid();
    Position = 0;
}

bool TBinaryFile::OpenPath(int Flags) {
    FileHandle New;
    uint8_t Letter = 0;
    size_t DiskIndex = 0;
    if (IsDriveLetterPath(FileName, Letter)) {
        // A drive path names the volume's window, never the file or device as a whole.
        const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(Letter);
        if (!Volume || Volume->Path.empty()) {
            errno = ENOENT;
            return false;
        }
        if (!OpenDescriptor(Volume->Path, Flags, New))
            return false;
        // A volume starting past the device's end fails with ENOENT.
        if (!ClipWindow(New, Volume->Offset, Volume->Length)) {
            CloseKeepingErrno(New.Fd);
            return false;
        }
        New.DiskIndex = Volume->DiskIndex;
    } else if (IsPhysicalDrivePath(FileName, DiskIndex)) {
        const DiskEntry* Disk = DiskTable::Instance().Get(DiskIndex);
        if (!Disk || Disk->Path.empty()) {
            errno = ENOENT;
            return false;
        }
        if (!OpenDescriptor(Disk->Path, Flags, New))
            return false;
        // UINT64_MAX clips to the whole size, so the disk reads to its end and never grows on
        // writing.
        if (!ClipWindow(New, 0, UINT64_MAX)) {
            CloseKeepingErrno(New.Fd);
            return false;
        }
        New.DiskIndex = static_cast<int>(DiskIndex);
    } else if (FileName.compare(0, 4, "\\\\.\\") == 0) {
        errno = ENOENT;
        return false;
    } else if (!OpenDescriptor(FileName, Flags, New)) {
        return false;
    }
    H = New;
    Opened = true;
    Position = 0;
    errno = 0;
    return true;
}

bool TBinaryFile::Open(int OpenMode) {
    // OpenMode is ignored when already open, so a read-only file stays read-only.
    if (Opened)
        return true;
    int Flags = OpenMode == 1 ? O_RDWR : OpenMode == 2 ? O_WRONLY : O_RDONLY;
    return OpenPath(Flags);
}

bool TBinaryFile::CreateNew() {
    if (Opened)
        Close();
    uint8_t Letter = 0;
    size_t Index = 0;
    if (IsDriveLetterPath(FileName, Letter) || IsPhysicalDrivePath(FileName, Index) ||
        FileName.compare(0, 4, "\\\\.\\") == 0) {
        errno = EEXIST; // device names exist already
        return false;
    }
    return OpenPath(O_RDWR | O_CREAT | O_EXCL);
}

void TBinaryFile::Close() {
    if (Opened && H.Fd >= 0) {
        int Saved = errno;
        ::close(H.Fd);
        errno = Saved;
    }
    H = FileHandle{};
    Opened = false;
    Position = 0;
}

size_t TBinaryFile::Read(void* Buffer, size_t Count) {
    // An implicit open is read-only.
    if (!Opened && !Open(0))
        return 0;
    errno = 0;
    if (H.Windowed) {
        if (Position >= H.Length)
            return 0; // the end of the window reads like the end of a device
        uint64_t Left = H.Length - Position;
        // Example: Length 1000, Position 900, Count 512 reads at most 100 bytes.
        if (Count > Left)
            Count = static_cast<size_t>(Left);
    }
    for (;;) {
        ssize_t N = H.Windowed ? ::pread(H.Fd, Buffer, Count, static_cast<off_t>(H.Offset + Position))
                               : ::read(H.Fd, Buffer, Count);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (H.Windowed)
            Position += static_cast<uint64_t>(N);
        errno = 0;
        return static_cast<size_t>(N);
    }
}

size_t TBinaryFile::Write(const void* Buffer, size_t Count) {
    if (!Opened && !Open(1))
        return 0;
    errno = 0;
    size_t Allowed = Count;
    if (H.Windowed) {
        uint64_t Left = Position < H.Length ? H.Length - Position : 0;
        if (Allowed > Left)
            Allowed = static_cast<size_t>(Left);
    }
    const auto* In = static_cast<const unsigned char*>(Buffer);
    size_t Done = 0;
    // Unlike Read, this loops over short writes until Allowed bytes are done or a call fails.
    while (Done < Allowed) {
        ssize_t N = H.Windowed
                        ? ::pwrite(H.Fd, In + Done, Allowed - Done,
                                   static_cast<off_t>(H.Offset + Position + Done))
                        : ::write(H.Fd, In + Done, Allowed - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A zero-byte write would loop for ever, so it counts as the device being full.
        if (N == 0) {
            errno = ENOSPC;
            break;
        }
        Done += static_cast<size_t>(N);
    }
    if (H.Windowed)
        Position += Done;
    // A failed write's errno is left as it is. Example: Length 1000, Position 900, Count 512
    // writes 100 bytes and sets ENOSPC.
    if (Done == Allowed && Allowed < Count)
        errno = ENOSPC; // the rest lies past the window's end
    else if (Done == Count)
        errno = 0;
    return Done;
}

bool TBinaryFile::Seek(int64_t Offset) {
    if (!Opened || Offset < 0) {
        errno = Opened ? EINVAL : EBADF;
        return false;
    }
    errno = 0;
    if (H.Windowed) {
        // Any offset is accepted, even past the window; Read then returns 0 and Write writes
        // nothing.
        Position = static_cast<uint64_t>(Offset);
        return true;
    }
    return ::lseek(H.Fd, static_cast<off_t>(Offset), SEEK_SET) >= 0;
}

bool TBinaryFile::IsRegularFile() const {
    struct stat St {};
    // Windows are excluded even when they lie on an ordinary image file, so Truncate never resizes
    // one.
    return Opened && !H.Windowed && ::fstat(H.Fd, &St) == 0 && S_ISREG(St.st_mode);
}

bool TBinaryFile::Truncate(int64_t Length) {
    if (!IsRegularFile() || Length < 0) {
        // EINVAL when open but not a regular file or Length is negative; EBADF when closed.
        errno = Opened ? EINVAL : EBADF;
        return false;
    }
    errno = 0;
    for (;;) {
        if (::ftruncate(H.Fd, static_cast<off_t>(Length)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool TBinaryFile::Flush() {
    if (!Opened) {
        errno = EBADF;
        return false;
    }
    errno = 0;
    if (::fsync(H.Fd) == 0)
        return true;
    // Pipes, terminals and /dev/null cannot be synchronised; nothing is lost there.
    if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) {
        errno = 0;
        return true;
    }
    return false;
}

} // namespace stickmend
