/*
 * Opens disks of the disk table, and partitions on them, by native-style names, and answers size
 * queries about the resulting handles. For a partition of a real block device, NativeCreateFile
 * first asks sysfs for the kernel's partition. Otherwise, and always for an image, it reads the
 * master boot record. A partition reached without its own device node becomes a window on the
 * whole-disk descriptor through ClipWindow. GetDeviceSize falls back in order: the volume extent
 * of a window, then the partition length, then the geometry with a probe past it.
 */
#include "imaging/NativeAccess.h"

#include "imaging/TBinaryFile.h"
#include "sector/DiskTable.h"

#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

// Each check pins a CtlCode result to the value written beside it, so a change to CtlCode or its
// arguments fails the build.
static_assert(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS == 0x00560000u);
static_assert(IOCTL_DISK_GET_PARTITION_INFO == 0x00074004u);
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX == 0x000700A0u);
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == 0x00070000u);

namespace {

// A function-local static, so SetNativeSysfsRoot redirects every later lookup.
std::string& SysfsRoot() {
    static std::string Root = "/sys";
    return Root;
}

// Master boot record: four 16-byte entries from offset 446, signature 55 AA at 510.
constexpr size_t MbrEntries = 446;
constexpr size_t MbrEntrySize = 16;
constexpr size_t MbrEntryType = 4;
constexpr size_t MbrEntryFirstLba = 8;
constexpr size_t MbrEntrySectors = 12;

// Little-endian, as the boot record stores it, whatever the host byte order.
uint32_t Ld32(const unsigned char* P) {
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

bool IsExtendedType(unsigned char Type) { return Type == 0x05 || Type == 0x0F || Type == 0x85; }

// Parses "\Device\HarddiskN\PartitionM", case-insensitively.
bool ParseNativePath(const std::string& Path, unsigned& Disk, unsigned& Partition) {
    // Word is lower case, so each path character is lowered before comparing; running off the end
    // of Path counts as a mismatch.
    auto Expect = [&](size_t& Pos, const char* Word) {
        for (; *Word; ++Word, ++Pos)
            if (Pos >= Path.size() || std::tolower(static_cast<unsigned char>(Path[Pos])) != *Word)
                return false;
        return true;
    };
    auto Number = [&](size_t& Pos, unsigned& Out) {
        size_t Start = Pos;
        Out = 0;
        // At most six digits are taken. A seventh is left unread, so the next Expect or the final
        // end check fails, and Out stays far from overflowing.
        while (Pos < Path.size() && std::isdigit(static_cast<unsigned char>(Path[Pos])) &&
               Pos - Start < 6)
            Out = Out * 10 + static_cast<unsigned>(Path[Pos++] - '0');
        return Pos > Start;
    };
    size_t Pos = 0;
    // Example: \Device\Harddisk2\Partition1 gives Disk 2, Partition 1; anything after the
    // partition number makes it false.
    return Expect(Pos, "\\device\\harddisk") && Number(Pos, Disk) && Expect(Pos, "\\partition") &&
           Number(Pos, Partition) && Pos == Path.size();
}

// Empty when the file is missing or unreadable, which callers treat as no match.
std::string ReadLine(const std::filesystem::path& File) {
    std::ifstream In(File);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

// The kernel's partition M of the block device at DiskPath, from sysfs: its device node when
// present, else its start and length in bytes on the disk. False when sysfs does not know it.
bool SysfsPartition(const std::string& DiskPath, unsigned M, std::string& Node, uint64_t& Start,
                    uint64_t& Length) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    fs::path Disk(DiskPath);
    // The disk's entry is found by the node's file name, so /dev/sda looks under class/block/sda.
    // A missing directory sets Ec and leaves the loop empty, giving false.
    fs::path Dir = fs::path(SysfsRoot()) / "class" / "block" / Disk.filename();
    for (const auto& Item : fs::directory_iterator(Dir, Ec)) {
        if (ReadLine(Item.path() / "partition") != std::to_string(M))
            continue;
        // Example: a start of 2048 gives Start 1048576 on any disk.
        std::string S = ReadLine(Item.path() / "start"), L = ReadLine(Item.path() / "size");
        if (S.empty() || L.empty())
            continue;
        // sysfs counts 512-byte units whatever the sector size.
        Start = std::strtoull(S.c_str(), nullptr, 10) * 512;
        Length = std::strtoull(L.c_str(), nullptr, 10) * 512;
        // The partition node is looked for beside the disk node, under the sysfs entry's name. If
        // it is not a block device, Node stays empty and the caller opens a window on the disk
        // instead.
        fs::path Candidate = Disk.parent_path() / Item.path().filename();
        struct stat St {};
        Node = ::stat(Candidate.c_str(), &St) == 0 && S_ISBLK(St.st_mode) ? Candidate.string() : "";
        return true;
    }
    return false;
}

void CloseKeepingErrno(int Fd) {
    int Saved = errno;
    ::close(Fd);
    errno = Saved;
}

// Primary entry M (1-4) of the master boot record of the disk at Path.
bool MbrPartition(const std::string& Path, unsigned M, uint64_t& Start, uint64_t& Length) {
    if (M < 1 || M > 4) {
        errno = ENOENT;
        return false;
    }
    // Read through a descriptor of its own: the caller's may be open for writing only.
    FileHandle Reader;
    if (!OpenDescriptor(Path, O_RDONLY, Reader))
        return false;
    // Closes Reader on every return below with errno kept, so each ENOENT set here survives the
    // close.
    struct Closer {
        int Fd;
        ~Closer() { CloseKeepingErrno(Fd); }
    } Close{Reader.Fd};
    unsigned char Sector[512];
    ssize_t N = ::pread(Reader.Fd, Sector, sizeof Sector, 0);
    // A short read or a missing signature means there is no boot record to read entries from.
    if (N != static_cast<ssize_t>(sizeof Sector) || Sector[510] != 0x55 || Sector[511] != 0xAA) {
        errno = ENOENT;
        return false;
    }
    const unsigned char* Entry = Sector + MbrEntries + (M - 1) * MbrEntrySize;
    uint32_t First = Ld32(Entry + MbrEntryFirstLba), Count = Ld32(Entry + MbrEntrySectors);
    // An empty slot or an extended container is no partition that can be imaged or written.
    if (Entry[MbrEntryType] == 0 || Count == 0 || First == 0 || IsExtendedType(Entry[MbrEntryType])) {
        errno = ENOENT;
        return false;
    }
    // Entries count logical sectors; a file, or a device that does not answer BLKSSZGET, keeps
    // 512. Example: First 2048 with 4096-byte sectors gives Start 8388608.
    uint32_t SectorSize = 512;
    if (Reader.BlockDevice) {
        int Logical = 0;
        if (ioctl(Reader.Fd, BLKSSZGET, &Logical) == 0 && Logical > 0)
            SectorSize = static_cast<uint32_t>(Logical);
    }
    Start = uint64_t(First) * SectorSize;
    Length = uint64_t(Count) * SectorSize;
    return true;
}

} // namespace

void SetNativeSysfsRoot(const std::string& Root) { SysfsRoot() = Root; }

bool LoadNativeEntryPoints() { return true; }

FileHandle NativeCreateFile(const std::string& Path, uint32_t DesiredAccess, uint32_t, const void*,
                            uint32_t, uint32_t, const void*) {
    // Out stays invalid on early returns; later failures close what was opened and return a fresh
    // FileHandle.
    FileHandle Out;
    if (!LoadNativeEntryPoints())
        return Out;
    unsigned DiskNumber = 0, Partition = 0;
    const DiskEntry* Disk = nullptr;
    if (!ParseNativePath(Path, DiskNumber, Partition) ||
        !(Disk = DiskTable::Instance().Get(DiskNumber)) || Disk->Path.empty()) {
        errno = ENOENT;
        return Out;
    }
    bool Read = DesiredAccess & GenericRead, Write = DesiredAccess & GenericWrite;
    // Neither right requested means read-only.
    int Flags = Read && Write ? O_RDWR : Write ? O_WRONLY : O_RDONLY;

    // Images skip sysfs. A block device whose partition sysfs does not know falls through to the
    // boot record too.
    if (Partition >= 1 && !Disk->IsImage) {
        std::string Node;
        uint64_t Start = 0, Length = 0;
        if (SysfsPartition(Disk->Path, Partition, Node, Start, Length)) {
            // The kernel's own partition device: an exclusive claim then holds only it.
            bool Opened = !Node.empty() ? OpenDescriptor(Node, Flags, Out)
                                        : OpenDescriptor(Disk->Path, Flags, Out) &&
                                              ClipWindow(Out, Start, Length);
            // ClipWindow can fail after the disk opened, so a valid Fd is closed here. A partition
            // opened through its own node is not windowed, so GetVolumeExtents gives false for it.
            if (!Opened) {
                if (Out.Fd >= 0)
                    CloseKeepingErrno(Out.Fd);
                return FileHandle{};
            }
            Out.DiskIndex = static_cast<int>(DiskNumber);
            // Cleared so callers see 0 after success whatever the lookups above left in errno.
            errno = 0;
            return Out;
        }
    }
    if (!OpenDescriptor(Disk->Path, Flags, Out))
        return FileHandle{};
    Out.DiskIndex = static_cast<int>(DiskNumber);
    // A block device opened as Partition0 stays unwindowed; its size then comes from the device
    // itself.
    if (Partition == 0) {
        // An image file is a disk of fixed size: a whole-disk handle must not grow it.
        if (!Out.BlockDevice && !ClipWindow(Out, 0, UINT64_MAX)) {
            CloseKeepingErrno(Out.Fd);
            return FileHandle{};
        }
        errno = 0;
        return Out;
    }
    uint64_t Start = 0, Length = 0;
    if (!MbrPartition(Disk->Path, Partition, Start, Length) || !ClipWindow(Out, Start, Length)) {
        CloseKeepingErrno(Out.Fd);
        return FileHandle{};
    }
    errno = 0;
    return Out;
}

bool GetVolumeExtents(const FileHandle& Handle, std::string& DiskPath, uint64_t& StartingOffset,
                      uint64_t& Length) {
    // Only windows carry an offset on a known disk; a whole partition node or an ordinary file
    // gives false.
    if (!Handle.Valid() || !Handle.Windowed || Handle.DiskIndex < 0)
        return false;
    DiskPath = "\\Device\\Harddisk" + std::to_string(Handle.DiskIndex) + "\\Partition0";
    StartingOffset = Handle.Offset;
    Length = Handle.Length;
    return true;
}

uint64_t GetPartitionLength(const FileHandle& Handle) {
    if (!Handle.Valid())
        return 0;
    if (Handle.Windowed)
        return Handle.Length;
    uint64_t Size = 0;
    return DescriptorBytes(Handle.Fd, Size) ? Size : 0;
}

uint64_t ProbeDeviceEnd(const FileHandle& Handle, uint64_t Start) {
    unsigned char Sector[512];
    uint64_t Size = Start;
    for (;;) {
        // A window stops at its last whole sector. Example: Length 1300 from Start 0 reads at 0
        // and 512, then finds only 276 bytes left and returns 1024.
        if (Handle.Windowed && (Size >= Handle.Length || Handle.Length - Size < sizeof Sector))
            return Size;
        // Offsets are window-relative for a window and absolute otherwise.
        uint64_t At = Handle.Windowed ? Handle.Offset + Size : Size;
        ssize_t N = ::pread(Handle.Fd, Sector, sizeof Sector, static_cast<off_t>(At));
        // A short read, an error and end of file all end the probe.
        if (N != static_cast<ssize_t>(sizeof Sector))
            return Size;
        Size += sizeof Sector;
    }
}

uint64_t GetGeometrySize(const FileHandle& Handle) {
    if (!Handle.Valid())
        return 0;
    uint64_t Product = 0;
    if (Handle.BlockDevice && !Handle.Windowed) {
        hd_geometry Geo {};
        int SectorSize = 512;
        if (ioctl(Handle.Fd, HDIO_GETGEO, &Geo) != 0)
            return 0;
        ioctl(Handle.Fd, BLKSSZGET, &SectorSize);
        Product = uint64_t(Geo.cylinders) * Geo.heads * Geo.sectors * uint64_t(SectorSize);
    } else {
        // Without a reported geometry: 255 heads and 63 sectors per track, whole cylinders.
        uint64_t Size = Handle.Windowed ? Handle.Length : 0;
        if (!Handle.Windowed && !DescriptorBytes(Handle.Fd, Size))
            return 0;
        // Example: 10,000,000 bytes hold one whole 8,225,280-byte cylinder, so the probe reads on
        // from 8225280.
        const uint64_t Cylinder = 255ull * 63 * 512;
        Product = Size / Cylinder * Cylinder;
    }
    return ProbeDeviceEnd(Handle, Product);
}

uint64_t GetDeviceSize(const FileHandle& Handle) {
    std::string DiskPath;
    uint64_t Offset = 0, Length = 0;
    if (GetVolumeExtents(Handle, DiskPath, Offset, Length))
        return Length;
    Length = GetPartitionLength(Handle);
    // A window's length already comes back from GetPartitionLength. The geometry is asked only
    // when that length is 0: an unwindowed handle whose size cannot be read or is 0, or an empty
    // window.
    return Length ? Length : GetGeometrySize(Handle);
}

} // namespace stickmend
