#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// Questions a front end asks before it starts a run that writes to a drive, so that a run
// that cannot succeed is refused with nothing written.

// The bytes of the volume that the drive path "\\.\E:" names: its window, clipped to the end
// of its file or device (what a run can read from it or write to it). False with errno set
// when it cannot be opened for reading.
bool DriveBytes(const std::string& DrivePath, uint64_t& Bytes);

// The size of an ordinary file or block device. False when Path cannot be examined or its size
// is not known beforehand (a pipe, a character device).
bool KnownFileBytes(const std::string& Path, uint64_t& Bytes);

// True when A and B name the very same file (device and inode) or the same block device
// (device number, whichever node names it). False when either cannot be examined.
bool SameFileOrDevice(const std::string& A, const std::string& B);

// True when Path is the very file or block device that holds the volume of the drive path
// "\\.\E:" (imaging the volume into it, or restoring it onto the volume, would overwrite the
// data being copied).
bool HoldsDrive(const std::string& Path, const std::string& DrivePath);

} // namespace stickmend
