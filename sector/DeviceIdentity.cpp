/*
 * Reads what sysfs says now about one attachment of a block device and compares two such readings.
 * IdentityOfPath and IdentityOfDescriptor use stat or fstat to get the device number, return an
 * empty identity for anything that is not a block device, and otherwise pass the number to
 * IdentityOfDevice. IdentityOfDevice builds the folder SysRoot/dev/block/major:minor and reads the
 * sequence number and loop attributes from the whole disk's folder. DeviceReplaced compares two
 * readings taken at different times.
 */
#include "sector/DeviceIdentity.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace stickmend {

namespace {

// The first line of a sysfs file; empty when it cannot be read.
std::string ReadLine(const std::string& Path) {
    std::ifstream In(Path);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

bool Exists(const std::string& Path) { return ::access(Path.c_str(), F_OK) == 0; }

// Reads only the leading decimal digits and stops at the first other character, so "42\n" or "42
// x" give 42. An empty or unreadable file gives 0, the same as a kernel without diskseq.
uint64_t Number(const std::string& Text) {
    uint64_t Value = 0;
    for (char C : Text) {
        if (C < '0' || C > '9')
            break;
        Value = Value * 10 + uint64_t(C - '0');
    }
    return Value;
}

} // namespace

DeviceIdentity IdentityOfDevice(uint64_t Rdev, const std::string& SysRoot) {
    DeviceIdentity Id;
    Id.Block = true;
    Id.Rdev = Rdev;
    const dev_t Dev = static_cast<dev_t>(Rdev);
    const std::string Node =
        SysRoot + "/dev/block/" + std::to_string(major(Dev)) + ":" + std::to_string(minor(Dev));
    // With no sysfs folder for the number, Present stays false, and DeviceReplaced then reports
    // the device as replaced.
    if (!Exists(Node))
        return Id;
    // A partition keeps its sequence number and loop attributes in its whole disk's folder.
    const std::string Disk = Exists(Node + "/partition") ? Node + "/.." : Node;
    Id.DiskSeq = Number(ReadLine(Disk + "/diskseq"));
    Id.Loop = Exists(Disk + "/loop");
    // A loop device counts as present only while it has a backing file. Any other device that has
    // a folder is present.
    Id.Present = !Id.Loop || Exists(Disk + "/loop/backing_file");
    Id.Autoclear = Id.Loop && ReadLine(Disk + "/loop/autoclear") == "1";
    return Id;
}

DeviceIdentity IdentityOfPath(const std::string& Path, const std::string& SysRoot) {
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0 || !S_ISBLK(St.st_mode))
        return {};
    return IdentityOfDevice(St.st_rdev, SysRoot);
}

DeviceIdentity IdentityOfDescriptor(int Fd, const std::string& SysRoot) {
    struct stat St {};
    if (Fd < 0 || ::fstat(Fd, &St) != 0 || !S_ISBLK(St.st_mode))
        return {};
    return IdentityOfDevice(St.st_rdev, SysRoot);
}

bool DeviceReplaced(const DeviceIdentity& Then, const DeviceIdentity& Now) {
    if (!Then.Block)
        return false;
    if (!Now.Block || !Now.Present || Now.Rdev != Then.Rdev || Now.DiskSeq != Then.DiskSeq)
        return true;
    // Only autoclear turning from off to on counts. A loop device that already had autoclear set
    // in Then is not reported as replaced for that reason.
    return Then.Loop && !Then.Autoclear && Now.Autoclear;
}

} // namespace stickmend
