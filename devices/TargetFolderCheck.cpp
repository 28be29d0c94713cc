#include "devices/TargetFolderCheck.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace stickmend {

namespace {

namespace fs = std::filesystem;

// The folder with symbolic links, "." and ".." resolved; for a path that does not exist yet,
// its nearest existing folder resolved and the rest appended.
fs::path Resolved(const std::string& Path) {
    std::error_code Error;
    fs::path P = fs::absolute(Path, Error);
    if (Error)
        P = Path;
    fs::path Canonical = fs::weakly_canonical(P, Error);
    return (Error ? P.lexically_normal() : Canonical.lexically_normal());
}

// True when Inner is Outer or lies below it.
bool Inside(const fs::path& Inner, const fs::path& Outer) {
    auto I = Inner.begin();
    for (auto O = Outer.begin(); O != Outer.end(); ++O, ++I) {
        if (O->empty())
            continue; // a trailing "/" of Outer
        if (I == Inner.end() || *I != *O)
            return false;
    }
    return true;
}

// The mount table writes a blank as \040, a tab as \011, a backslash as \134.
std::string Unescaped(const std::string& Field) {
    std::string Out;
    for (size_t I = 0; I < Field.size(); ++I) {
        auto Octal = [&](size_t At) { return Field[At] >= '0' && Field[At] <= '7'; };
        if (Field[I] == '\\' && I + 3 < Field.size() && Field[I + 1] <= '3' && Octal(I + 1) &&
            Octal(I + 2) && Octal(I + 3)) {
            Out += static_cast<char>((Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 + (Field[I + 3] - '0'));
            I += 3;
        } else {
            Out += Field[I];
        }
    }
    return Out;
}

std::string FirstLine(const fs::path& File) {
    std::ifstream In(File);
    std::string Line;
    std::getline(In, Line);
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == ' '))
        Line.pop_back();
    return Line;
}

// The block device number of Path, 0 when it is not a block device.
dev_t BlockNumber(const std::string& Path) {
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0 || !S_ISBLK(St.st_mode))
        return 0;
    return St.st_rdev;
}

// True when the block device Mounted is the source: the same device, a partition of it, or a
// loop device over the source's file.
bool FromSource(const std::string& Mounted, const std::string& SourcePath, const std::string& SysRoot) {
    const dev_t Device = BlockNumber(Mounted);
    if (Device == 0)
        return false;
    const fs::path Sys = fs::path(SysRoot) / "dev" / "block" /
                         (std::to_string(major(Device)) + ":" + std::to_string(minor(Device)));
    const dev_t Source = BlockNumber(SourcePath);
    if (Source != 0 && Device == Source)
        return true;
    // A partition's sysfs folder lies inside its disk's.
    std::error_code Error;
    const fs::path Real = fs::canonical(Sys, Error);
    const fs::path Disk = Error ? fs::path() : Real.parent_path();
    if (Source != 0 && !Disk.empty() &&
        FirstLine(Disk / "dev") == std::to_string(major(Source)) + ":" + std::to_string(minor(Source)))
        return true;
    // A loop device over the source image, or a partition of one.
    for (const fs::path& Folder : {Sys, Disk}) {
        if (Folder.empty())
            continue;
        const std::string Backing = FirstLine(Folder / "loop" / "backing_file");
        if (!Backing.empty() && Resolved(Backing) == Resolved(SourcePath))
            return true;
    }
    return false;
}

} // namespace

std::string TargetFolderRefusal(const std::string& Folder, const std::string& SourcePath,
                                const std::string& MountTable, const std::string& SysRoot) {
    const fs::path Target = Resolved(Folder);
    for (const char* System : {"/usr", "/proc", "/sys", "/dev"})
        if (Inside(Target, System))
            return Target.string() + " lies inside " + System +
                   ", a folder of the system: recovered files are not saved there. Choose a "
                   "folder of your own, on another drive than the one recovered from.";
    if (SourcePath.empty())
        return {};
    std::ifstream Mounts(MountTable);
    std::string Line;
    while (std::getline(Mounts, Line)) {
        std::istringstream Fields(Line);
        std::string Device, Point;
        if (!(Fields >> Device >> Point))
            continue;
        Device = Unescaped(Device);
        Point = Unescaped(Point);
        if (!Inside(Target, Resolved(Point)) || !FromSource(Device, SourcePath, SysRoot))
            continue;
        return Target.string() + " lies on " + Device + ", mounted at " + Point +
               ", which is the drive the files are recovered from (" + SourcePath +
               "). Saving there could overwrite the files being recovered. Choose a folder "
               "on another drive.";
    }
    return {};
}

} // namespace stickmend
