#pragma once
#include "sector/ByteSource.h"
#include "ui/DeviceService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

// One physical disk as the sector layer sees it: a whole-disk block device or an image file
// the user opened.
struct DiskEntry {
    std::string Path;
    bool IsImage = false;   // an image file opened by the user
    bool Removable = false; // removable flag, USB or MMC; image files count as removable
    bool CdRom = false;     // /dev/sr*
    // The drive's vendor and model as the device service lists them; empty when the table was
    // made from sysfs (which then gives them) or the service knows none.
    std::string Model;
    // Opens the disk for reading; tests replace it with an in-memory image.
    std::function<std::unique_ptr<ByteSource>()> Open;
};

// The process-wide disk table: drive numbers 0 and 1 are /dev/fd0 and /dev/fd1; 128 + n is
// entry n: whole-disk block devices from sysfs in name order (no ram*, zram*, and no loop
// device without a backing file), then the image files the user opened, in that order.
// At most 128 entries (drive numbers 128..255).
class DiskTable {
public:
    static constexpr size_t MaxEntries = 128;

    static DiskTable& Instance();

    // Empties the table (the floppies stay implied by their numbers).
    void Clear();
    // Replaces the block-device entries by the whole-disk block devices under SysRoot/block,
    // opened as DevRoot/<name> ('!' in a sysfs name stands for '/'), in natural name order
    // (loop2 before loop10). Image entries already added stay, after the block devices.
    void ScanSysfs(const std::string& SysRoot = "/sys", const std::string& DevRoot = "/dev");
    // The same from the whole disks of a device service's list (udisks2), in natural order of
    // their paths, leaving out ram*, zram* and loop devices without a size.
    void ScanServiceBlocks(const std::vector<ServiceBlock>& Blocks);
    // Appends an image file; returns its index n (drive number 128 + n), or -1 when full.
    int AddImage(const std::string& Path);
    // How AddImage's entries open their file: empty (the default) reads the file itself;
    // tests put a failing or slow stand-in in its place.
    using ImageOpener = std::function<std::unique_ptr<ByteSource>(const std::string& Path)>;
    void SetImageOpener(ImageOpener Opener) { OpenImage = std::move(Opener); }
    // Appends any entry (tests); returns its index n, or -1 when full.
    int Add(DiskEntry Entry);

    size_t Count() const { return Entries.size(); }
    const DiskEntry* Get(size_t Index) const;
    // The entry for a BIOS-style drive number, or nullptr (0, 1: floppies; 128 + n: entry n).
    const DiskEntry* ForDriveNumber(uint8_t DriveNumber) const;

    // Changes whenever entries may have been renumbered (Clear, ScanSysfs), so that a reader
    // holding a handle for a drive number opens it afresh.
    uint32_t Generation() const { return Gen; }

    // Where floppies are looked for (tests point them elsewhere).
    std::string FloppyPaths[2] = {"/dev/fd0", "/dev/fd1"};

private:
    std::vector<DiskEntry> Entries;
    ImageOpener OpenImage;
    mutable DiskEntry FloppyEntries[2];
    uint32_t Gen = 0;
};

// Natural order of names: runs of digits compare by value ("loop2" < "loop10").
bool NaturalLess(const std::string& A, const std::string& B);

} // namespace stickmend
