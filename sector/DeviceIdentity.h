#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// Which attachment of a block device a path or a descriptor stands for. A device node can go
// away and come back between two looks at it (a stick pulled out and put in again, a card
// changed in its reader, a loop device detached and attached again): its device number may
// stay the same, but the kernel's disk sequence number (sysfs diskseq, kernel 5.15 and later)
// grows with every new disk, medium and loop attachment. A loop device whose detaching was
// asked for while it is held open stays attached until the last holder lets go; its autoclear
// flag, turned on by that request, tells it.
struct DeviceIdentity {
    bool Block = false;        // a block device; nothing else has an identity to compare
    bool Present = false;      // sysfs has the device (a loop device: with a backing file)
    uint64_t Rdev = 0;         // major and minor number
    uint64_t DiskSeq = 0;      // its disk's sequence number; 0 where the kernel has none
    bool Loop = false;         // a loop device (or a partition of one)
    bool Autoclear = false;    // a loop device that detaches when its last holder closes it
};

// The identity of the device behind Path now (stat, then sysfs under SysRoot); Block false for
// a path that is no block device (an image file) or does not exist.
DeviceIdentity IdentityOfPath(const std::string& Path, const std::string& SysRoot = "/sys");
// The identity of the device behind an open descriptor, as sysfs tells it now; Block false for
// a descriptor of anything else.
DeviceIdentity IdentityOfDescriptor(int Fd, const std::string& SysRoot = "/sys");
// What sysfs under SysRoot tells now of the block device with number Rdev.
DeviceIdentity IdentityOfDevice(uint64_t Rdev, const std::string& SysRoot = "/sys");

// Whether the device that Then describes is no longer the one Now describes: gone from
// sysfs, another device number, another disk sequence number (a new disk, medium or loop
// attachment), or a loop device whose detaching was asked for since (autoclear turned on).
// False when Then is no block device (nothing to compare).
bool DeviceReplaced(const DeviceIdentity& Then, const DeviceIdentity& Now);

} // namespace stickmend
