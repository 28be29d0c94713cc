/*
 * Builds the process-wide list of disks that the sector layer reads, either from SysRoot/block or
 * from a device service's list. Entries the user added as images are kept and placed after the
 * block devices. Each rebuild and each Clear bumps Gen so that drive-number holders reopen.
 * Entries open through FileByteSource::Open, unless an image opener was set before AddImage.
 * ForDriveNumber maps BIOS-style numbers onto the floppies and the entries.
 */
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
    // Trailing spaces, tabs and CRs are cut so that "1 " still equals "1". Leading blanks stay.
    while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\r' || Line.back() == '\t'))
        Line.pop_back();
    return Line;
}

std::function<std::unique_ptr<ByteSource>()> FileOpener(const std::string& Path) {
    // Path is captured by value, so the opener stays valid after the caller's string is gone.
    return [Path]() -> std::unique_ptr<ByteSource> { return FileByteSource::Open(Path); };
}

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

// True when a device's sysfs path (without the device's own name) runs through a USB or MMC
// host (a component such as "usb1", "usb3" or "mmc_host", "mmc0").
bool HangsOffUsbOrMmc(const std::filesystem::path& DevicePath) {
    // Every component is checked, and any name starting with usb or mmc matches, such as "usb1",
    // "mmc_host" or "mmc0".
    for (const auto& Part : DevicePath) {
        std::string Name = Part.string();
        if (StartsWith(Name, "usb") || StartsWith(Name, "mmc"))
            return true;
    }
    return false;
}

} // namespace

// Walks both strings in step. A digit run at the same position in both compares by numeric value,
// and any other character compares as an unsigned byte.
bool NaturalLess(const std::string& A, const std::string& B) {
    size_t I = 0, J = 0;
    auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
    while (I < A.size() && J < B.size()) {
        if (IsDigit(A[I]) && IsDigit(B[J])) {
            size_t EndA = I, EndB = J;
            while (EndA < A.size() && IsDigit(A[EndA]))
                ++EndA;
            while (EndB < B.size() && IsDigit(B[EndB]))
                ++EndB;
            // Compare the runs by value: skip leading zeros, then the longer run is larger.
            size_t ZA = I, ZB = J;
            // The guard ZA + 1 < EndA keeps at least one digit, so "000" is compared as "0".
            while (ZA + 1 < EndA && A[ZA] == '0')
                ++ZA;
            while (ZB + 1 < EndB && B[ZB] == '0')
                ++ZB;
            // Example with "loop2" and "loop10": at index 4 the runs are "2" and "10", with
            // lengths 1 and 2, so loop2 sorts first.
            if (EndA - ZA != EndB - ZB)
                return EndA - ZA < EndB - ZB;
            // Runs of equal length without leading zeros compare as text exactly as they compare
            // by value.
            int Cmp = A.compare(ZA, EndA - ZA, B, ZB, EndB - ZB);
            if (Cmp != 0)
                return Cmp < 0;
            I = EndA;
            J = EndB;
            continue;
        }
        if (A[I] != B[J])
            return static_cast<unsigned char>(A[I]) < static_cast<unsigned char>(B[J]);
        ++I;
        ++J;
    }
    // When one string runs out first, the string that ran out is the smaller one.
    if ((I < A.size()) != (J < B.size()))
        return J < B.size();
    // Example: "sda01" and "sda1" are equal by value, and the plain compare puts "sda01" first
    // because '0' < '1'.
    return A < B; // equal by value ("sda01" and "sda1"): a fixed, total order
}

DiskTable& DiskTable::Instance() {
    static DiskTable Table;
    return Table;
}

void DiskTable::Clear() {
    Entries.clear();
    ++Gen;
}

void DiskTable::ScanSysfs(const std::string& SysRoot, const std::string& DevRoot) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    std::vector<std::string> Names;
    // An error while listing ends the loop quietly, so a missing block folder yields no names and
    // the table holds only the images.
    for (fs::directory_iterator It(fs::path(SysRoot) / "block", Ec), End; !Ec && It != End;
         It.increment(Ec))
        Names.push_back(It->path().filename().string());
    std::sort(Names.begin(), Names.end(), NaturalLess);

    // Images are moved out and added back after the block devices, so their indexes, and therefore
    // their drive numbers, can change on every scan.
    std::vector<DiskEntry> Images;
    for (auto& Entry : Entries)
        if (Entry.IsImage)
            Images.push_back(std::move(Entry));
    Entries.clear();
    ++Gen;

    for (const auto& Name : Names) {
        if (StartsWith(Name, "ram") || StartsWith(Name, "zram"))
            continue;
        fs::path Dir = fs::path(SysRoot) / "block" / Name;
        // A loop device without a backing_file is not attached to anything, so it is left out.
        if (StartsWith(Name, "loop") && !fs::exists(Dir / "loop" / "backing_file", Ec))
            continue;
        DiskEntry Entry;
        std::string DevName = Name;
        std::replace(DevName.begin(), DevName.end(), '!', '/');
        Entry.Path = (fs::path(DevRoot) / DevName).string();
        Entry.CdRom = StartsWith(Name, "sr");
        bool Removable = ReadSysfsLine(Dir / "removable") == "1";
        // A device that hangs off USB or MMC counts as removable even when it says it is not
        // (many card readers and sticks report a fixed medium).
        fs::path Target = fs::read_symlink(Dir, Ec);
        if (Ec)
            Target = fs::canonical(Dir, Ec);
        if (!Ec && HangsOffUsbOrMmc(Target.parent_path()))
            Removable = true;
        Entry.Removable = Removable;
        Entry.Open = FileOpener(Entry.Path);
        // Once MaxEntries is reached the scan stops, and image entries added after that point also
        // get -1 and are not kept.
        if (Add(std::move(Entry)) < 0)
            break;
    }
    for (auto& Image : Images)
        Add(std::move(Image));
}

void DiskTable::ScanServiceBlocks(const std::vector<ServiceBlock>& Blocks) {
    std::vector<const ServiceBlock*> Disks;
    for (const ServiceBlock& Block : Blocks) {
        // Entries whose Disk is non-empty, and paths outside /dev/, are skipped.
        if (!Block.Disk.empty() || Block.Path.rfind("/dev/", 0) != 0)
            continue;
        const std::string Name = Block.Path.substr(5);
        // A loop device of size 0 is left out here, in place of the backing_file test used by the
        // sysfs scan.
        if (StartsWith(Name, "ram") || StartsWith(Name, "zram") || (StartsWith(Name, "loop") && Block.Size == 0))
            continue;
        Disks.push_back(&Block);
    }
    std::sort(Disks.begin(), Disks.end(),
              [](const ServiceBlock* A, const ServiceBlock* B) { return NaturalLess(A->Path, B->Path); });

    std::vector<DiskEntry> Images;
    for (auto& Entry : Entries)
        if (Entry.IsImage)
            Images.push_back(std::move(Entry));
    Entries.clear();
    ++Gen;
    for (const ServiceBlock* Block : Disks) {
        DiskEntry Entry;
        Entry.Path = Block->Path;
        Entry.CdRom = Block->Optical || StartsWith(Block->Path.substr(5), "sr");
        Entry.Removable = Block->Removable;
        Entry.Model = Block->Vendor;
        // This gives "Vendor Model", with the space only when both parts are non-empty.
        if (!Block->Model.empty())
            Entry.Model += (Entry.Model.empty() ? "" : " ") + Block->Model;
        Entry.Open = FileOpener(Entry.Path);
        if (Add(std::move(Entry)) < 0)
            break;
    }
    for (auto& Image : Images)
        Add(std::move(Image));
}

int DiskTable::AddImage(const std::string& Path) {
    DiskEntry Entry;
    Entry.Path = Path;
    Entry.IsImage = true;
    Entry.Removable = true;
    // OpenImage is copied into the entry now, so a later SetImageOpener does not change entries
    // that were already added.
    if (OpenImage)
        Entry.Open = [Opener = OpenImage, Path]() { return Opener(Path); };
    else
        Entry.Open = FileOpener(Path);
    return Add(std::move(Entry));
}

int DiskTable::Add(DiskEntry Entry) {
    if (Entries.size() >= MaxEntries)
        return -1;
    Entries.push_back(std::move(Entry));
    return static_cast<int>(Entries.size() - 1);
}

const DiskEntry* DiskTable::Get(size_t Index) const {
    return Index < Entries.size() ? &Entries[Index] : nullptr;
}

const DiskEntry* DiskTable::ForDriveNumber(uint8_t DriveNumber) const {
    // The floppy entry is rebuilt from FloppyPaths on every call, through the mutable array. The
    // returned pointer stays inside the table, and the next call for the same number overwrites
    // it.
    if (DriveNumber <= 1) {
        DiskEntry& Floppy = FloppyEntries[DriveNumber];
        Floppy.Path = FloppyPaths[DriveNumber];
        Floppy.Removable = true;
        Floppy.Open = FileOpener(Floppy.Path);
        return &Floppy;
    }
    // Numbers 2 to 127 have no entry. 128+n gives entry n, or nullptr when n is at or past Count.
    if (DriveNumber < 128)
        return nullptr;
    return Get(DriveNumber - 128u);
}

} // namespace stickmend
