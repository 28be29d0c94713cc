#pragma once
#include "imaging/FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace stickmend {

// A thin owner of one open file, device or volume window.
//
// Names it understands besides ordinary paths:
//   \\.\E:            the drive-letter volume E: of the volume table, as its window
//   \\.\PhysicalDriveN  entry N of the disk table, as a whole disk
// Opening a block device for writing adds O_EXCL, so the kernel refuses a device that is
// mounted or held by another program. The last system error (errno) tells why an operation
// failed; every operation sets it (0 on success) so the caller can tell an end from an error.
class TBinaryFile {
public:
    TBinaryFile() = default;
    ~TBinaryFile();
    TBinaryFile(const TBinaryFile&) = delete;
    TBinaryFile& operator=(const TBinaryFile&) = delete;

    void SetFileName(const std::string& Name) { FileName = Name; }
    const std::string& GetFileName() const { return FileName; }

    // Adopts an open handle (which is closed with this object) and marks the file open.
    void AssignHandle(const FileHandle& NewHandle);
    // OpenMode 1: read and write; 2: write; anything else: read. An existing object only.
    // True at once when already open.
    bool Open(int OpenMode);
    // Creates a new file for reading and writing; fails when it exists and for device names.
    bool CreateNew();
    void Close();

    // Bytes read; 0 at the end (errno 0) or on failure (errno set). Opens for reading first.
    size_t Read(void* Buffer, size_t Count);
    // Bytes written; fewer than Count only when a write failed (errno set). ENOSPC at the end
    // of a window or device. Opens for reading and writing first.
    size_t Write(const void* Buffer, size_t Count);
    // Positions at Offset bytes from the start (of the window).
    bool Seek(int64_t Offset);
    // fsync; objects that cannot be synchronised (pipes, terminals) count as done.
    bool Flush();
    // Cuts (or extends) an ordinary file to Length bytes; false with errno set otherwise.
    bool Truncate(int64_t Length);

    bool IsOpen() const { return Opened; }
    const FileHandle& Handle() const { return H; }
    // A block device or a window: its end shows up as ENOSPC on writing, not as growth.
    bool IsDevice() const { return Opened && (H.BlockDevice || H.Windowed); }
    // An ordinary file opened as a whole (not a window on it, a device, a pipe or a terminal).
    bool IsRegularFile() const;

private:
    bool OpenPath(int Flags);

    std::string FileName;
    FileHandle H;
    bool Opened = false;
    uint64_t Position = 0; // within the window, only when H.Windowed
};

// Opens Path (a file or a block device) with Flags (O_CLOEXEC is added; O_EXCL is added for a
// block device opened for writing) and fills Out: not windowed. False with errno set.
bool OpenDescriptor(const std::string& Path, int Flags, FileHandle& Out);
// Turns Out into the window [Offset, Offset + Length) of its descriptor, clipped to the size of
// the file or device. False (ENOENT) when the window starts beyond the end.
bool ClipWindow(FileHandle& Out, uint64_t Offset, uint64_t Length);
// Size of an open descriptor: BLKGETSIZE64 for block devices, st_size otherwise.
bool DescriptorBytes(int Fd, uint64_t& Size);

} // namespace stickmend
