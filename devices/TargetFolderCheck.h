#pragma once
#include <string>

namespace stickmend {

// Why recovered files may not be written into Folder when they are read from SourcePath (a
// block device or an image file); empty when they may. Refused:
// - a folder inside a system folder (/usr, /proc, /sys, /dev), where recovered files do not
//   belong and writes reach the system or nothing at all;
// - a folder on a file system mounted from the source itself: from the device, from one of
//   its partitions, or from a loop device whose backing file is the source image. Writing
//   there could overwrite the very clusters that are being recovered.
// The folder need not exist yet (the nearest existing folder above it decides). MountTable
// and SysRoot are for tests.
std::string TargetFolderRefusal(const std::string& Folder, const std::string& SourcePath,
                                const std::string& MountTable = "/proc/self/mounts",
                                const std::string& SysRoot = "/sys");

} // namespace stickmend
