#pragma once
// Disk images for the detection tests, made with the real tools: sfdisk for the partition
// tables, mkfs.fat --offset for the file systems, mcopy (through the RealImage fixture) for one
// file in each volume.
#include "fat/TFATdrive.h"
#include "sector/ByteSource.h"
#include "sector/MemoryByteSource.h"
#include "tests/fixtures/RealImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

// Runs a shell command line (for redirections); true when it exits with 0.
inline bool RunShell(const std::string& Command) {
    return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

// One FAT volume of a test image; Start and Sectors in 512-byte sectors.
struct TestVolume {
    std::string Label; // also the name of its file, <Label>.TXT, holding the label
    uint32_t Start;
    uint32_t Sectors;
    int FatBits;
};

// Two primary FAT partitions and an extended partition holding two logical ones. The sizes
// are whole multiples of 255 * 63 sectors, the unit in which volume sizes are reported.
inline std::vector<TestVolume> FourVolumeLayout() {
    return {{"P1", 2048, 16065, 12}, {"P2", 20480, 32130, 16}, {"L1", 55296, 32130, 16},
            {"L2", 91136, 80325, 32}};
}
constexpr uint32_t FourVolumeImageSectors = 172032;
constexpr uint32_t FourVolumeFirstEBR = 53248;
constexpr uint32_t FourVolumeSecondEBR = 89088;

// Formats Sectors sectors at Start of Path and copies <Label>.TXT into the root.
inline bool FormatVolume(const std::string& Path, const TestVolume& V) {
    std::vector<std::string> Mkfs = {"mkfs.fat", "--offset=" + std::to_string(V.Start), "-F",
                                     std::to_string(V.FatBits), "-n", V.Label};
    if (V.FatBits == 32)
        Mkfs.insert(Mkfs.end(), {"-s", "1"});
    Mkfs.insert(Mkfs.end(), {Path, std::to_string(V.Sectors / 2)});
    if (RunCommand(Mkfs).ExitStatus != 0)
        return false;
    try {
        RealImage(Path, uint64_t(V.Start) * 512).PutFile(V.Label + ".TXT", V.Label);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

inline bool MakeFourVolumeImage(const std::string& Path, const std::string& Scratch) {
    std::remove(Path.c_str());
    if (!RunShell("truncate -s " + std::to_string(uint64_t(FourVolumeImageSectors) * 512) + " '" +
                    Path + "'"))
        return false;
    std::string Script = Scratch + "/layout.sfdisk";
    std::ofstream(Script) << "label: dos\nunit: sectors\n"
                             "start=2048, size=16065, type=1\n"
                             "start=20480, size=32130, type=6\n"
                             "start=53248, size=118213, type=5\n"
                             "start=55296, size=32130, type=6\n"
                             "start=91136, size=80325, type=c\n";
    if (!RunShell("sfdisk -q '" + Path + "' < '" + Script + "'"))
        return false;
    for (const TestVolume& V : FourVolumeLayout())
        if (!FormatVolume(Path, V))
            return false;
    return true;
}

// A FAT volume without a partition table.
inline bool MakeWholeFatImage(const std::string& Path, uint32_t Sectors, int FatBits,
                              const std::string& Label) {
    std::remove(Path.c_str());
    if (!RunShell("truncate -s " + std::to_string(uint64_t(Sectors) * 512) + " '" + Path + "'"))
        return false;
    return FormatVolume(Path, {Label, 0, Sectors, FatBits});
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// The short names of the live files in the root folder of a mounted drive, read with the
// engine's record cursor, such as "P1      TXT".
inline std::vector<std::string> RootFileNames(TFATdrive& Drive) {
    std::vector<std::string> Names;
    uint32_t Cluster = Drive.FATType == 3 ? Drive.RootCluster : 0;
    int32_t Sector = Drive.FATType == 3 ? 0 : Drive.RootSector;
    uint16_t Index = 0;
    uint8_t Record[32];
    while (Drive.GetNextRecord(Cluster, Sector, Record, Index)) {
        if (Record[0] == 0)
            break;
        if (Record[0] == 0xE5 || Record[11] == 0x0F || (Record[11] & 0x08))
            continue;
        Names.emplace_back(reinterpret_cast<const char*>(Record), 11);
    }
    return Names;
}

// A view of a shared in-memory image, so that each open of a disk entry reads the same bytes.
class SharedMemoryView : public ByteSource {
public:
    explicit SharedMemoryView(std::shared_ptr<MemoryByteSource> Memory) : Memory(std::move(Memory)) {}
    bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
        bool Ok = Memory->ReadAt(Offset, Buffer, Length);
        LastErrno = Memory->LastError();
        return Ok;
    }
    uint64_t Size() const override { return Memory->Size(); }

private:
    std::shared_ptr<MemoryByteSource> Memory;
};

inline void PutEntry(std::vector<uint8_t>& Image, uint32_t TableSector, int Slot, uint8_t Type,
                     uint32_t First, uint32_t Count) {
    uint8_t* E = Image.data() + size_t(TableSector) * 512 + 446 + Slot * 16;
    E[4] = Type;
    for (int I = 0; I < 4; ++I) {
        E[8 + I] = static_cast<uint8_t>(First >> (8 * I));
        E[12 + I] = static_cast<uint8_t>(Count >> (8 * I));
    }
    Image[size_t(TableSector) * 512 + 510] = 0x55;
    Image[size_t(TableSector) * 512 + 511] = 0xAA;
}

} // namespace stickmend::test
