#include "sector/DiskTable.h"

#include "sector/FileByteSource.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace stickmend {

namespace {

std::string ReadSysfsLine(const std::filesystem::path& Path) {
    std::ifstream In(Path);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

std::function<std::unique_ptr<ByteSource>()> FileOpener(const std::string& Path) {
    return [Path]() -> std::unique_ptr<ByteSource> { return FileByteSource::Open(Path); };
}

} // namespace

DiskTable& DiskTable::Instance() {
    static DiskTable Table;
    return Table;
}

void DiskTable::Clear() { Entries.clear(); }

void DiskTable::ScanSysfs(const std::string& SysRoot, const std::string& DevRoot) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    std::vector<std::string> Names;
    for (const auto& Item : fs::directory_iterator(fs::path(SysRoot) / "block", Ec))
        Names.push_back(Item.path().filename().string());
    std::sort(Names.begin(), Names.end());
    for (const auto& Name : Names) {
        if (Name.rfind("ram", 0) == 0 || Name.rfind("zram", 0) == 0)
            continue;
        fs::path Dir = fs::path(SysRoot) / "block" / Name;
        if (Name.rfind("loop", 0) == 0 && !fs::exists(Dir / "loop" / "backing_file", Ec))
            continue;
        DiskEntry Entry;
        Entry.Path = (fs::path(DevRoot) / Name).string();
        Entry.CdRom = Name.rfind("sr", 0) == 0;
        bool Removable = ReadSysfsLine(Dir / "removable") == "1";
        // A device that hangs off USB or MMC counts as removable even when it says it is not.
        std::string Target = fs::read_symlink(Dir, Ec).string();
        if (Target.empty())
            Target = fs::canonical(Dir, Ec).string();
        if (Target.find("/usb") != std::string::npos || Target.find("/mmc") != std::string::npos)
            Removable = true;
        Entry.Removable = Removable;
        Entry.Open = FileOpener(Entry.Path);
        Entries.push_back(std::move(Entry));
    }
}

int DiskTable::AddImage(const std::string& Path) {
    DiskEntry Entry;
    Entry.Path = Path;
    Entry.IsImage = true;
    Entry.Removable = true;
    Entry.Open = FileOpener(Path);
    return Add(std::move(Entry));
}

int DiskTable::Add(DiskEntry Entry) {
    if (Entries.size() >= 128)
        return -1;
    Entries.push_back(std::move(Entry));
    return static_cast<int>(Entries.size() - 1);
}

const DiskEntry* DiskTable::Get(size_t Index) const {
    return Index < Entries.size() ? &Entries[Index] : nullptr;
}

const DiskEntry* DiskTable::ForDriveNumber(uint8_t DriveNumber) const {
    if (DriveNumber <= 1) {
        DiskEntry& Floppy = FloppyEntries[DriveNumber];
        Floppy.Path = FloppyPaths[DriveNumber];
        Floppy.Removable = true;
        Floppy.Open = FileOpener(Floppy.Path);
        return &Floppy;
    }
    if (DriveNumber < 128)
        return nullptr;
    return Get(DriveNumber - 128u);
}

} // namespace stickmend
