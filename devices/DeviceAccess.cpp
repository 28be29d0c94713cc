#include "devices/DeviceAccess.h"

#include "devices/DriveDescription.h"
#include "sector/DeviceIdentity.h"
#include "sector/DeviceOpen.h"
#include "sector/DiskTable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

const char* const DeviceRightsAdvice =
    "run as root (sudo) or join the disk group (sudo usermod -aG disk $USER, then log in again)";

bool IsRightsError(int Error) { return (Error == EACCES || Error == EPERM) && ::geteuid() != 0; }

bool IsBlockDevice(const std::string& Path) {
    struct stat St {};
    return ::stat(Path.c_str(), &St) == 0 && S_ISBLK(St.st_mode);
}

std::string OpenFailureText(const std::string& Path, int Error, bool ForWriting) {
    const std::string Head = "cannot open '" + Path + "'" + (ForWriting ? " for writing" : "") + ": ";
    // A device the system's device service was asked for: its answer says it all.
    if (const std::string Refusal = ServiceRefusal(Path); !Refusal.empty() && (Error == EACCES || Error == EPERM))
        return Head + Refusal;
    std::string Text = Head + std::strerror(Error);
    if (IsRightsError(Error) && IsBlockDevice(Path))
        Text += std::string(" -- ") + DeviceRightsAdvice;
    return Text;
}

std::vector<UnreadableDisk> FindUnreadableDisks(const DiskTable& Disks, bool WithFixedDisks) {
    std::vector<UnreadableDisk> Out;
    for (size_t I = 0; I < Disks.Count(); ++I) {
        const DiskEntry* Disk = Disks.Get(I);
        if (!Disk || Disk->Path.empty() || Disk->CdRom)
            continue;
        if (!Disk->IsImage && !Disk->Removable && !WithFixedDisks)
            continue;
        int Fd = OpenDevicePath(Disk->Path, O_RDONLY);
        if (Fd >= 0) {
            ::close(Fd);
            continue;
        }
        const int Error = errno;
        const bool Device = IsBlockDevice(Disk->Path);
        if (Disk->IsImage || (Device && IsRightsError(Error)) || !ServiceRefusal(Disk->Path).empty())
            Out.push_back({Disk->Path, Error, Device});
    }
    return Out;
}

std::string RightsSummary(const std::vector<UnreadableDisk>& Disks) {
    std::string Paths, Refused;
    size_t Count = 0;
    for (const UnreadableDisk& Disk : Disks) {
        // A device the device service refused is named with the service's answer.
        if (const std::string Refusal = ServiceRefusal(Disk.Path); !Refusal.empty()) {
            Refused += (Refused.empty() ? "" : "; ") + OpenFailureText(Disk.Path, Disk.Error);
            continue;
        }
        if (!Disk.BlockDevice || !IsRightsError(Disk.Error))
            continue;
        Paths += (Count++ ? ", " : "") + Disk.Path;
    }
    if (Count == 0)
        return Refused;
    return std::to_string(Count) + (Count == 1 ? " device" : " devices") +
           " could not be opened for lack of rights (" + Paths + ") -- " + DeviceRightsAdvice +
           (Refused.empty() ? "" : "; " + Refused);
}

bool SourcePresent(const std::string& Path, const std::string& SysRoot) {
    struct stat St {};
    const bool Seen = ::stat(Path.c_str(), &St) == 0;
    if (Seen && S_ISREG(St.st_mode))
        return true;
    std::vector<ServiceBlock> Listed;
    if (RefreshServiceDevices(Listed)) {
        char Resolved[PATH_MAX];
        const std::string Device = ::realpath(Path.c_str(), Resolved) ? std::string(Resolved) : Path;
        for (const ServiceBlock& Block : Listed)
            if (Block.Path == Path || Block.Path == Device)
                return true;
        return false;
    }
    if (!Seen)
        return false;
    // The device node may outlive its device where no udev removes it: sysfs tells.
    char Resolved[PATH_MAX];
    const std::string Device = ::realpath(Path.c_str(), Resolved) ? std::string(Resolved) : Path;
    const std::string Name = Device.substr(Device.rfind('/') + 1);
    return ::access((SysRoot + "/class/block/" + Name).c_str(), F_OK) == 0;
}

bool DriveSourceGone(const DriveDescription& About, const std::string& SysRoot) {
    if (!SourcePresent(About.Path, SysRoot))
        return true;
    if (!About.Identity.Block)
        return false;
    // The node may be hidden (a sandbox) while the device service still lists it: then the
    // device that was described is looked up by its number.
    DeviceIdentity Now = IdentityOfPath(About.Path, SysRoot);
    if (!Now.Block)
        Now = IdentityOfDevice(About.Identity.Rdev, SysRoot);
    return DeviceReplaced(About.Identity, Now);
}

std::vector<std::string> UnreadableSources() {
    std::vector<std::string> Out;
    for (const UnreadableDisk& Disk : FindUnreadableDisks(DiskTable::Instance(), false))
        Out.push_back(OpenFailureText(Disk.Path, Disk.Error));
    return Out;
}

} // namespace stickmend
