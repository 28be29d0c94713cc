#pragma once
#include <string>
#include <vector>

namespace stickmend {

class DiskTable;
struct DriveDescription;

// What to do about a block device that cannot be opened for lack of rights. The program's
// drive dialog and every CLI message about such a device use this one text.
extern const char* const DeviceRightsAdvice;

// True for the errors of an open refused for lack of rights (EACCES, EPERM) when the process
// is not root. Root refused is the system's choice (a container, a locked-down kernel), which
// no advice of ours changes.
bool IsRightsError(int Error);

// True when Path names a block device.
bool IsBlockDevice(const std::string& Path);

// The message for an open of Path that failed with errno Error: "cannot open '/dev/sdb':
// Permission denied" ("cannot open '/dev/sdb' for writing: ..." with ForWriting), followed, for
// a block device refused for lack of rights, by " -- " and DeviceRightsAdvice. An image file
// refused gets no advice: joining a group does not help there. A device that the device
// service refused to open (sector/DeviceOpen.h) is named with the service's answer instead:
// "cannot open '/dev/sdb': the password prompt was cancelled".
std::string OpenFailureText(const std::string& Path, int Error, bool ForWriting = false);

// A source of the disk table that exists but cannot be opened for reading.
struct UnreadableDisk {
    std::string Path;
    int Error = 0; // errno of the open
    bool BlockDevice = false;
};

// The sources of Disks that cannot be opened for reading, in table order: the block devices
// refused for lack of rights or by the device service (removable ones, and with WithFixedDisks
// the fixed ones too; never CD-ROMs), and the image files whatever the reason. A device that fails for another
// reason (a card reader without a card) is not listed: it has nothing to read.
std::vector<UnreadableDisk> FindUnreadableDisks(const DiskTable& Disks, bool WithFixedDisks);

// The block devices among Disks that were refused for lack of rights, as one line: "2 devices
// could not be opened for lack of rights (/dev/sdb, /dev/sdc) -- " and DeviceRightsAdvice,
// followed by those the device service refused, each with its answer ("; cannot open
// '/dev/sdd': the password prompt was cancelled"). Empty when there are none.
std::string RightsSummary(const std::vector<UnreadableDisk>& Disks);

// Whether the source Path of a drive is still there: an image file that exists; a device that
// the device service still lists where the system has one, else one that sysfs (SysRoot) still
// has. A stick pulled out is gone.
bool SourcePresent(const std::string& Path, const std::string& SysRoot = "/sys");

// Whether the drive that About describes is gone: its source is no longer there
// (SourcePresent), or the block device there now is another one or another attachment of it
// than the one described (a stick pulled out and put in again, a card changed in its reader,
// a loop device detached, or asked to detach while the program still holds it). The one
// test of "gone" for the front ends, which only show it.
bool DriveSourceGone(const DriveDescription& About, const std::string& SysRoot = "/sys");

// The removable block devices and image files of the process-wide disk table that cannot be
// opened for reading, one OpenFailureText line each, for the drive dialog.
std::vector<std::string> UnreadableSources();

} // namespace stickmend
