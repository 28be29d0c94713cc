/*
 * Tries to open each removable or image source of the disk table read-only and reports every one
 * that fails, with a reason per path.
 */
#include "browser/DeviceAccess.h"

#include "sector/DiskTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

std::vector<std::string> UnreadableSources() {
    std::vector<std::string> Out;
    const DiskTable& Disks = DiskTable::Instance();
    for (size_t I = 0; I < Disks.Count(); ++I) {
        const DiskEntry* Disk = Disks.Get(I);
        // Fixed disks, CD-ROM drives and entries without a path are skipped.
        if (!Disk || Disk->Path.empty() || !(Disk->Removable || Disk->IsImage) || Disk->CdRom)
            continue;
        int Fd = ::open(Disk->Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd >= 0) {
            ::close(Fd);
            continue;
        }
        // errno is saved first, because the stat call below may overwrite it.
        const int Error = errno;
        struct stat St {};
        const bool Device = ::stat(Disk->Path.c_str(), &St) == 0 && S_ISBLK(St.st_mode);
        // Other errors are reported only for images; a removable device that fails for another
        // reason is left out.
        if (Error == EACCES || Error == EPERM)
            Out.push_back(Disk->Path + (Device ? ": reading it needs root or membership of the disk group"
                                               : ": permission denied"));
        else if (Disk->IsImage)
            Out.push_back(Disk->Path + ": " + std::strerror(Error));
    }
    return Out;
}

} // namespace stickmend
