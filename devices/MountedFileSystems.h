#pragma once
#include <string>
#include <vector>

namespace stickmend {

// A file system mounted from a device, as the device service (udisks2) lists it.
struct MountedFileSystem {
    std::string Device;     // the block device it is mounted from, /dev/sdb1
    std::string MountPoint; // where, /media/ann/CANON
};

// The file systems mounted from the block device Path or from any partition of it, which must
// be unmounted before Path is written (the kernel refuses to hand out a device for writing
// while they are mounted). Empty without a device service: then nothing is unmounted, and a
// write to a mounted device fails as busy.
std::vector<MountedFileSystem> MountedOn(const std::string& Path);

// For a question before a write: " Its file systems are unmounted first: /media/ann/CANON
// (/dev/sdb1)." naming every mount point; empty when there are none.
std::string UnmountNotice(const std::vector<MountedFileSystem>& Mounted);

// Unmounts them through the device service. False with Error set ("cannot unmount
// /media/ann/CANON (/dev/sdb1): the password prompt was cancelled") at the first that stays
// mounted.
bool UnmountAll(const std::vector<MountedFileSystem>& Mounted, std::string& Error);

} // namespace stickmend
