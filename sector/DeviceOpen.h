#pragma once
#include "ui/DeviceService.h"

#include <string>
#include <vector>

namespace stickmend {

// The one way the engine opens a file or block device that it reads (and the imaging layer
// writes): open() first, as root and members of the disk group always have. When that is
// refused for lack of rights (EACCES, EPERM), or a node under /dev cannot be seen at all
// (ENOENT, as in a sandbox), and the system's device service (ui/DeviceService.h) lists Path as
// a removable device, or as any device the user named (NameDevice), the service opens it after
// the system asks for a password. Other devices (internal disks, which a detection opens too)
// and optical drives are never asked for on their own.
//
// A descriptor for reading that the service gave is kept, and later opens of the same device
// get copies of it (dup: they share its file position), so that the user is asked once. A
// refusal is remembered too: the device is not asked for again until ForgetServiceOpens. A
// descriptor for writing is asked for afresh each time: its exclusive claim ends with the run.
//
// Flags: O_RDONLY, O_WRONLY or O_RDWR with any other open() flags; O_CLOEXEC is always added,
// and O_EXCL for a block device opened for writing. Returns the descriptor, or -1 with errno
// set (EACCES for a refusal by the service).
int OpenDevicePath(const std::string& Path, int Flags, int Mode = 0666);

// The user named Path (a command's source or target, an image argument of the program): an
// internal device, which the service would open only after asking for an administrator's
// password, may be opened through it too.
void NameDevice(const std::string& Path);

// Why the service refused Path, as the tail of a message ("the password prompt was
// cancelled"); empty when it did not refuse it since the last ForgetServiceOpens.
std::string ServiceRefusal(const std::string& Path);

// True when the descriptors of Path come from the device service.
bool OpenedThroughService(const std::string& Path);

// Asks the device service for its devices afresh (a detection): false when there is no service
// or it does not run. Descriptors kept for devices it no longer lists are closed, and their
// refusals forgotten (a stick pulled out and put in again is asked for again).
bool RefreshServiceDevices(std::vector<ServiceBlock>& Blocks);

// Closes the kept descriptors and forgets refusals and the service's device list (a new
// detection, a device gone).
void ForgetServiceOpens();

} // namespace stickmend
