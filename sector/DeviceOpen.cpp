#include "sector/DeviceOpen.h"

#include "sector/DeviceIdentity.h"
#include "sector/Log.h"
#include "ui/DeviceService.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace stickmend {

namespace {

// A descriptor for reading that the service gave, and which attachment of the device it is.
struct KeptDescriptor {
    int Fd = -1;
    DeviceIdentity Identity;
};

struct ServiceState {
    std::mutex Lock;
    std::map<std::string, KeptDescriptor> Kept;   // canonical path -> descriptor for reading
    std::map<std::string, std::string> Refusals;  // canonical path (+ "#w") -> reason
    std::set<std::string> Named;                  // canonical paths the user named
    std::optional<std::vector<ServiceBlock>> Blocks; // the service's list, fetched once
};

ServiceState& State() {
    static ServiceState S;
    return S;
}

// The device node Path leads to (a /dev/disk/by-id link to /dev/sdb); Path itself when it
// leads nowhere.
std::string Canonical(const std::string& Path) {
    char Resolved[PATH_MAX];
    if (::realpath(Path.c_str(), Resolved))
        return Resolved;
    return Path;
}

bool Writing(int Flags) { return (Flags & O_ACCMODE) != O_RDONLY; }

// The service's entry for Path (called with the lock held), or null.
const ServiceBlock* ListedBlock(ServiceState& S, DeviceService& Service, const std::string& Path) {
    if (!S.Blocks)
        S.Blocks = Service.Available() ? Service.Blocks() : std::vector<ServiceBlock>{};
    for (const ServiceBlock& Block : *S.Blocks)
        if (Block.Path == Path || Canonical(Block.Path) == Path)
            return &Block;
    return nullptr;
}

std::string RefusalText(const ServiceOpen& Result) {
    std::string Said = Result.Message.empty() ? std::string() : " (udisks2: " + Result.Message + ")";
    switch (Result.Result) {
    case ServiceOpen::Outcome::Cancelled:
        return "the password prompt was cancelled" + Said;
    case ServiceOpen::Outcome::NotAuthorized:
        return "the system did not allow it" + Said;
    default:
        return std::string(std::strerror(Result.Error ? Result.Error : EIO)) + Said;
    }
}

int Duplicate(int Fd) { return ::fcntl(Fd, F_DUPFD_CLOEXEC, 0); }

// Whether the device behind a kept descriptor is gone or another one now: the node Device
// leads to another device or attachment, or (where the node cannot be seen) sysfs no longer
// has the device the descriptor was opened on, or has a new attachment of it. A loop device
// whose detaching was asked for counts as gone: the kept descriptor alone holds it.
bool KeptReplaced(const std::string& Device, const KeptDescriptor& Kept) {
    if (!Kept.Identity.Block)
        return false;
    DeviceIdentity Now = IdentityOfPath(Device);
    if (!Now.Block)
        Now = IdentityOfDevice(Kept.Identity.Rdev);
    return DeviceReplaced(Kept.Identity, Now);
}

} // namespace

int OpenDevicePath(const std::string& Path, int Flags, int Mode) {
    struct stat St {};
    // A block device opened for writing is claimed exclusively: the kernel then refuses it
    // while it is mounted or held open exclusively by anyone else (EBUSY).
    if (Writing(Flags) && !(Flags & O_CREAT) && ::stat(Path.c_str(), &St) == 0 && S_ISBLK(St.st_mode))
        Flags |= O_EXCL;
    int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC, Mode);
    if (Fd >= 0 || (Flags & O_CREAT))
        return Fd;
    const int Direct = errno;
    // A node that cannot be seen counts only where device nodes live.
    if (Direct != EACCES && Direct != EPERM && !(Direct == ENOENT && Path.rfind("/dev/", 0) == 0))
        return -1;
    DeviceService* Service = GetDeviceService();
    if (!Service)
        return -1;

    ServiceState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    const std::string Device = Canonical(Path);
    const bool Write = Writing(Flags);
    const std::string Key = Write ? Device + "#w" : Device;
    if (S.Refusals.count(Key)) {
        errno = EACCES;
        return -1;
    }
    if (!Write) {
        if (auto It = S.Kept.find(Device); It != S.Kept.end()) {
            if (!KeptReplaced(Device, It->second))
                return Duplicate(It->second.Fd);
            // The stick was pulled out (and maybe put in again) since: the descriptor reads
            // nothing, or the old device. It is let go and the device asked for again.
            Log("the device behind the kept descriptor of " + Device + " is gone or was replaced; opened again", 1);
            ::close(It->second.Fd);
            S.Kept.erase(It);
        }
    }
    const ServiceBlock* Block = ListedBlock(S, *Service, Device);
    // Removable devices are asked for on their own; any other only when the user named it.
    if (!Block || Block->Optical || (!Block->Removable && !S.Named.count(Device))) {
        errno = Direct;
        return -1;
    }
    Log("open " + Device + (Write ? " for writing" : "") + " through udisks2", 1);
    ServiceOpen Result = Service->Open(Block->Path, Write);
    if (Result.Result != ServiceOpen::Outcome::Opened || Result.Fd < 0) {
        const std::string Reason = RefusalText(Result);
        Log("udisks2 did not open " + Device + ": " + Reason, 1);
        const bool Refused = Result.Result == ServiceOpen::Outcome::Cancelled ||
                             Result.Result == ServiceOpen::Outcome::NotAuthorized;
        if (Refused) {
            S.Refusals[Key] = Reason;
            errno = EACCES;
        } else {
            errno = Result.Error ? Result.Error : EIO;
        }
        return -1;
    }
    if (Write)
        return Result.Fd;
    S.Kept[Device] = KeptDescriptor{Result.Fd, IdentityOfDescriptor(Result.Fd)};
    Fd = Duplicate(Result.Fd);
    return Fd;
}

void NameDevice(const std::string& Path) {
    ServiceState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Named.insert(Canonical(Path));
}

std::string ServiceRefusal(const std::string& Path) {
    ServiceState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    const std::string Device = Canonical(Path);
    for (const std::string& Key : {Device, Device + "#w"})
        if (auto It = S.Refusals.find(Key); It != S.Refusals.end())
            return It->second;
    return {};
}

bool OpenedThroughService(const std::string& Path) {
    ServiceState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return S.Kept.count(Canonical(Path)) != 0;
}

bool RefreshServiceDevices(std::vector<ServiceBlock>& Blocks) {
    Blocks.clear();
    DeviceService* Service = GetDeviceService();
    if (!Service || !Service->Available())
        return false;
    std::vector<ServiceBlock> Listed = Service->Blocks();
    ServiceState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    auto IsListed = [&Listed](const std::string& Key) {
        const std::string Device = Key.size() > 2 && Key.compare(Key.size() - 2, 2, "#w") == 0
                                       ? Key.substr(0, Key.size() - 2)
                                       : Key;
        for (const ServiceBlock& Block : Listed)
            if (Block.Path == Device || Canonical(Block.Path) == Device)
                return true;
        return false;
    };
    // A kept descriptor of a device that went away, or came back as a new attachment (a stick
    // pulled out and put in again between two detections), is let go.
    for (auto It = S.Kept.begin(); It != S.Kept.end();) {
        if (IsListed(It->first) && !KeptReplaced(It->first, It->second)) {
            ++It;
            continue;
        }
        ::close(It->second.Fd);
        It = S.Kept.erase(It);
    }
    for (auto It = S.Refusals.begin(); It != S.Refusals.end();)
        It = IsListed(It->first) ? std::next(It) : S.Refusals.erase(It);
    S.Blocks = Listed;
    Blocks = std::move(Listed);
    return true;
}

void ForgetServiceOpens() {
    ServiceState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    for (auto& [Path, Kept] : S.Kept)
        ::close(Kept.Fd);
    S.Kept.clear();
    S.Refusals.clear();
    S.Blocks.reset();
}

} // namespace stickmend
