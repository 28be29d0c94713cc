#pragma once
#include "imaging/FileHandle.h"

#include <cstdint>
#include <string>

namespace stickmend {

// Access rights of NativeCreateFile, with the system's published values.
inline constexpr uint32_t GenericRead = 0x80000000u;
inline constexpr uint32_t GenericWrite = 0x40000000u;

// Device-control codes: DeviceType × 65536 + Access × 16384 + Function × 4 + Method.
constexpr uint32_t CtlCode(uint32_t DeviceType, uint32_t Function, uint32_t Method,
                           uint32_t Access) {
    return DeviceType * 65536u + Access * 16384u + Function * 4u + Method;
}
inline constexpr uint32_t IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = CtlCode(0x56, 0, 0, 0);
inline constexpr uint32_t IOCTL_DISK_GET_PARTITION_INFO = CtlCode(7, 1, 0, 1);
inline constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY_EX = CtlCode(7, 0x28, 0, 0);
inline constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = CtlCode(7, 0, 0, 0);

// The native layer needs no entry points on Linux: always true.
bool LoadNativeEntryPoints();

// Opens the native object Path, an existing one only, for DesiredAccess (GenericRead and/or
// GenericWrite); the other arguments are accepted and ignored. Understood:
//   \Device\HarddiskN\Partition0   disk N of the disk table, the whole disk
//   \Device\HarddiskN\PartitionM   its M-th partition (M >= 1): for a block device, the kernel's
//                                  partition M (sysfs), otherwise primary entry M (1-4) of the
//                                  master boot record
// (case-insensitive). Anything else fails with ENOENT. Image files and partitions of them are
// opened as windows that never grow. errno is 0 after success. Returns an invalid handle on
// failure.
FileHandle NativeCreateFile(const std::string& Path, uint32_t DesiredAccess,
                            uint32_t ShareMode = 0, const void* SecurityAttributes = nullptr,
                            uint32_t CreationDisposition = 0, uint32_t FlagsAndAttributes = 0,
                            const void* Template = nullptr);

// Size in bytes of the object behind Handle: the volume extent when it is a window on a disk
// of the disk table, else the partition length (window, block device or file size), else the
// geometry size with the probe past it. 0 when nothing answers.
uint64_t GetDeviceSize(const FileHandle& Handle);
// A window that lies on disk N of the disk table is one extent of that disk:
// DiskPath "\Device\HarddiskN\Partition0", its byte offset and length.
bool GetVolumeExtents(const FileHandle& Handle, std::string& DiskPath, uint64_t& StartingOffset,
                      uint64_t& Length);
// The window's length, BLKGETSIZE64 of a block device or the size of a file; 0 on failure.
uint64_t GetPartitionLength(const FileHandle& Handle);
// Cylinders × heads × sectors per track × bytes per sector (HDIO_GETGEO; for files the
// 255-head, 63-sector geometry of the size), then ProbeDeviceEnd from there. 0 when no
// geometry is known.
uint64_t GetGeometrySize(const FileHandle& Handle);
// From Start on, reads 512 bytes at a time while full sectors come back; the first offset
// at which that fails.
uint64_t ProbeDeviceEnd(const FileHandle& Handle, uint64_t Start);

// Where the kernel's partition attributes are looked for (tests point it at a fake tree).
void SetNativeSysfsRoot(const std::string& Root);

} // namespace stickmend
