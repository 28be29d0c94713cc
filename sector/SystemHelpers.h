#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

// Small stateless helpers shared by the whole program.

// File attribute values the file list passes to the file-type helpers (bit 0x10 marks a
// folder, as in a FAT directory record).
constexpr uint32_t FileAttributeDirectory = 0x10;
constexpr uint32_t FileAttributeNormal = 0x80;

// The type name of Name (a folder when Attributes has FileAttributeDirectory) from the
// process-wide file-type registry; returns the icon key. TypeName is cleared when the
// registry has no answer.
std::string GetFileTypeInfo(const std::string& Name, uint32_t Attributes, std::string& TypeName);
// The same, type name only: false (TypeName untouched) when the registry has no answer.
bool GetFileTypeName(const std::string& Name, uint32_t Attributes, std::string& TypeName);

// A FAT date and time as "DD.MM.YYYY hh:mm" ("%02u.%02u.%02u %02u:%02u" of day, month,
// year + 1980, hour, minute); seconds are not shown. Zeros give "00.00.1980 00:00".
std::string FormatDosDateTime(uint16_t Time, uint16_t Date);
// The value in decimal, no sign, separators or leading zeros.
std::string UIntToDecimal(uint32_t Value);
// Shortens a backslash display path for status texts: keeps everything up to the first
// backslash, then "...", then the tail from the first later backslash that makes the result
// fit in Limit characters (or from the last backslash before the final character when none
// does). A path without a second backslash, or that fits, comes back unchanged.
std::string ShortenPath(const std::string& Path, int Limit);
// The first character of Path followed by ":\" (C:\Temp\x gives C:\); empty for "".
std::string DriveRoot(const std::string& Path);

// Bytes an unprivileged writer may still put into the file system holding Folder (statvfs:
// available blocks times fragment size); 0 when the query fails.
uint64_t GetDiskFree(const std::string& Folder);

// True when Path lies on a network file system: NFS, SMB/CIFS/SMB2, AFS, Coda, NCP, 9P,
// Ceph, Lustre, or a FUSE mount that is not backed by a block device (sshfs, rclone, gvfs,
// ... cannot be told apart from other FUSE file systems, so any FUSE mount of type
// "fuse.*" counts as network; "fuseblk" mounts such as ntfs-3g or exfat-fuse are local).
// False when Path cannot be examined.
bool IsNetworkFileSystem(const std::string& Path);
// The decision by statfs f_type and the mount's type from the mount table (pure).
bool IsNetworkFileSystemType(uint64_t Magic, const std::string& MountType);
// The file-system type of the mount that holds Path ("ext4", "fuse.sshfs", "fuseblk"),
// from a mount table in /proc/self/mountinfo format; empty when not found.
std::string MountTypeOf(const std::string& Path,
                        const std::string& MountInfoPath = "/proc/self/mountinfo");

// The roots ("C:\", "E:\", ...) of the volume table's letters in letter order, at most 24.
std::vector<std::string> GetLogicalDriveList();

} // namespace stickmend
