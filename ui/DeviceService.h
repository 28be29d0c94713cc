#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

// One block device as a system storage service (udisks2) knows it: a whole disk or one of its
// partitions.
struct ServiceBlock {
    std::string Path;          // the device node, /dev/sdb
    std::string Disk;          // for a partition: the node of its whole disk; empty for a disk
    bool Removable = false;    // removable medium, or a drive on USB or an SD/MMC slot
    bool Optical = false;      // a CD or DVD drive
    bool System = false;       // the service counts it as an internal (system) device
    std::string Vendor;        // of the drive; empty when unknown
    std::string Model;         // of the drive; empty when unknown
    uint64_t Size = 0;         // bytes
    std::string IdType;        // what the service probed on it: "vfat", "exfat", ...
    std::string IdLabel;       // the file system's label
    std::vector<std::string> MountPoints; // where its file system is mounted, if anywhere
};

// What an open through the service gave.
struct ServiceOpen {
    enum class Outcome {
        Opened,        // Fd is an open descriptor, owned by the caller
        Cancelled,     // the user dismissed the password prompt
        NotAuthorized, // the system's policy said no, or the password was not given
        Failed         // anything else (no such device, busy, the service failed)
    };
    Outcome Result = Outcome::Failed;
    int Fd = -1;
    int Error = 0;       // errno standing for a failure (EACCES for a refusal)
    std::string Message; // the service's own words about a failure, empty when it gave none
};

// A system storage service through which a user who may not open a device directly lists,
// opens and unmounts devices after the system asks for a password (udisks2 with polkit).
// The GUI and the CLI set their implementation; the tests set theirs or none. The engine
// alone decides when it is used (sector/DeviceOpen.h).
class DeviceService {
public:
    virtual ~DeviceService() = default;
    // Whether the service runs (or can be started) on this system.
    virtual bool Available() = 0;
    // The block devices it knows, whole disks and partitions, in its order.
    virtual std::vector<ServiceBlock> Blocks() = 0;
    // Opens the block device Path for reading, or with ForWriting for writing with an exclusive
    // claim (the kernel refuses a device whose file systems are mounted). May wait for the user
    // to answer a password prompt.
    virtual ServiceOpen Open(const std::string& Path, bool ForWriting) = 0;
    // Unmounts the file system on the block device Path. False with Reason set when it stays
    // mounted.
    virtual bool Unmount(const std::string& Path, std::string& Reason) = 0;
};

// The process-wide service; none by default.
void SetDeviceService(DeviceService* Service);
DeviceService* GetDeviceService();

} // namespace stickmend
