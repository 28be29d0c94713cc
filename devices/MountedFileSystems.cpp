#include "devices/MountedFileSystems.h"

#include "sector/Log.h"
#include "ui/DeviceService.h"

#include <climits>
#include <cstdlib>

namespace stickmend {

namespace {

std::string Canonical(const std::string& Path) {
    char Resolved[PATH_MAX];
    return ::realpath(Path.c_str(), Resolved) ? std::string(Resolved) : Path;
}

} // namespace

std::vector<MountedFileSystem> MountedOn(const std::string& Path) {
    std::vector<MountedFileSystem> Out;
    DeviceService* Service = GetDeviceService();
    if (!Service || !Service->Available())
        return Out;
    const std::string Device = Canonical(Path);
    for (const ServiceBlock& Block : Service->Blocks()) {
        const bool OnIt = Block.Path == Device || Block.Path == Path ||
                          (!Block.Disk.empty() && (Block.Disk == Device || Block.Disk == Path));
        if (!OnIt)
            continue;
        for (const std::string& Point : Block.MountPoints)
            Out.push_back({Block.Path, Point});
    }
    return Out;
}

std::string UnmountNotice(const std::vector<MountedFileSystem>& Mounted) {
    if (Mounted.empty())
        return {};
    std::string Text = Mounted.size() == 1 ? " Its file system is unmounted first: "
                                           : " Its file systems are unmounted first: ";
    for (size_t I = 0; I < Mounted.size(); ++I)
        Text += (I ? ", " : "") + Mounted[I].MountPoint + " (" + Mounted[I].Device + ")";
    return Text + ".";
}

bool UnmountAll(const std::vector<MountedFileSystem>& Mounted, std::string& Error) {
    DeviceService* Service = GetDeviceService();
    std::string Done;
    for (const MountedFileSystem& Fs : Mounted) {
        // A device mounted at several places is unmounted once.
        if (Done == Fs.Device)
            continue;
        std::string Reason;
        if (!Service || !Service->Unmount(Fs.Device, Reason)) {
            Error = "cannot unmount " + Fs.MountPoint + " (" + Fs.Device + "): " +
                    (Service ? Reason : std::string("no device service"));
            return false;
        }
        Log("unmounted " + Fs.MountPoint + " (" + Fs.Device + ") through udisks2", 1);
        Done = Fs.Device;
    }
    return true;
}

} // namespace stickmend
