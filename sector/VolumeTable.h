#pragma once
#include "sector/ByteSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

// The drive types of a letter, numbered as the system's drive-type query answers them
// (NoRootDir: the letter has no volume).
enum class DriveType : uint8_t {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6
};

// One drive-letter volume: a window (path, byte offset, byte length) of a device or image.
struct VolumeEntry {
    uint8_t Letter = 0;     // drive-letter number, 1 = A:, 3 = C:, ...
    std::string Path;       // block device or image file
    uint64_t Offset = 0;    // bytes
    uint64_t Length = 0;    // bytes
    uint32_t BytesPerSector = 512;
    DriveType Type = DriveType::Removable;
    int DiskIndex = -1;     // entry of the disk table it lies on, or -1
    // A volume that a volume search found: the file system and label it found there, which
    // the volume-information query answers when probing the window recognises nothing (a
    // FAT32 volume whose boot sector is gone but whose backup is whole). Empty otherwise.
    std::string FoundFileSystem;
    std::string FoundLabel;
    // For a volume of a partition table: its partition's name in UTF-8 (GPT entries; empty
    // otherwise) and the table it came from ("MBR", "GPT", "GPT backup header").
    std::string PartitionName;
    std::string PartitionTable;
    // Opens the window for reading; tests replace it with an in-memory image.
    std::function<std::unique_ptr<ByteSource>()> Open;
};

// The process-wide volume table that plays the part of the system's drive letters. A: and B:
// are only ever floppies; other volumes get C:, D:, ... in the order they are added.
class VolumeTable {
public:
    static VolumeTable& Instance();

    void Clear();
    // Appends a volume with the next free letter from C: on (A:/B: when Floppy is true and
    // free); returns the letter number, or 0 when all letters are taken.
    uint8_t Add(VolumeEntry Entry, bool Floppy = false);
    // Adds Path[Offset, Offset + Length) as a volume read from the file or device.
    uint8_t AddWindow(const std::string& Path, uint64_t Offset, uint64_t Length,
                      DriveType Type = DriveType::Removable, int DiskIndex = -1);

    const VolumeEntry* ForLetter(uint8_t Letter) const;
    const std::vector<VolumeEntry>& Entries() const { return Volumes; }

    // Changes whenever letters may have been given to other volumes (Clear), so that a
    // reader holding a handle for a letter opens it afresh.
    uint32_t Generation() const { return Gen; }

private:
    std::vector<VolumeEntry> Volumes;
    uint32_t Gen = 0;
};

} // namespace stickmend
