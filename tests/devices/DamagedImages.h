#pragma once
// Damaged cards for the volume search and the backup boot sector: real images (sfdisk,
// mkfs.fat, mcopy) whose first sectors are then overwritten as a wrong dd or a dying camera
// would leave them.
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/ExFATImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>

namespace stickmend::test {

// A FAT32 volume (first) and a FAT16 volume on a partitioned disk; each holds <Label>.TXT.
inline std::vector<TestVolume> TwoVolumeLayout() {
    return {{"CARD32", 2048, 80325, 32}, {"CARD16", 83968, 32130, 16}};
}
constexpr uint32_t TwoVolumeImageSectors = 118784;

inline bool MakeTwoVolumeImage(const std::string& Path, const std::string& Scratch) {
    std::remove(Path.c_str());
    if (!RunShell("truncate -s " + std::to_string(uint64_t(TwoVolumeImageSectors) * 512) + " '" +
                  Path + "'"))
        return false;
    std::string Script = Scratch + "/two.sfdisk";
    std::ofstream(Script) << "label: dos\nunit: sectors\n"
                             "start=2048, size=80325, type=c\n"
                             "start=83968, size=32130, type=6\n";
    if (!RunShell("sfdisk -q '" + Path + "' < '" + Script + "'"))
        return false;
    for (const TestVolume& V : TwoVolumeLayout())
        if (!FormatVolume(Path, V))
            return false;
    return true;
}

// Overwrites Count sectors from Sector with Fill (zeros by default).
inline bool OverwriteSectors(const std::string& Path, uint64_t Sector, uint32_t Count,
                             uint8_t Fill = 0) {
    int Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    std::vector<uint8_t> Bytes(size_t(Count) * 512, Fill);
    bool Ok = ::pwrite(Fd, Bytes.data(), Bytes.size(), off_t(Sector * 512)) == ssize_t(Bytes.size());
    ::close(Fd);
    return Ok;
}

// Two exFAT volumes of ExFATCardSectors sectors on a card of ExFATCardDiskSectors whose MBR
// was zeroed: "ODDEX" at sector ExFATOddStart (an offset no partitioning tool chooses) and
// "ALIGNED" at ExFATAlignedStart with its main boot sector zeroed too (its backup region at
// sector 12 stays). Each holds <Label>.TXT with its label and a newline.
constexpr uint64_t ExFATOddStart = 1001, ExFATAlignedStart = 20480, ExFATCardSectors = 16384,
                   ExFATCardDiskSectors = 40960;
inline bool MakeTablelessExFATCard(const std::string& Path, const std::string& Scratch) {
    std::remove(Path.c_str());
    if (!RunShell("truncate -s " + std::to_string(ExFATCardDiskSectors * 512) + " '" + Path + "'"))
        return false;
    const std::string Script = Scratch + "/exfat.sfdisk";
    std::ofstream(Script) << "label: dos\nunit: sectors\nstart=" << ExFATOddStart << ", size=" << ExFATCardSectors
                          << ", type=7\nstart=" << ExFATAlignedStart << ", size=" << ExFATCardSectors << ", type=7\n";
    if (!RunShell("sfdisk -q '" + Path + "' < '" + Script + "'"))
        return false;
    for (const auto& [Start, Label] :
         {std::pair<uint64_t, std::string>{ExFATOddStart, "ODDEX"}, {ExFATAlignedStart, "ALIGNED"}}) {
        ExFATFormat Format;
        Format.SizeKiB = ExFATCardSectors / 2;
        Format.Label = Label;
        const std::string Volume = Scratch + "/" + Label + ".img";
        {
            ExFATImage Img(Volume, Format);
            Img.AddFile(Img.Root(), Label + ".TXT", Label + "\n");
        }
        if (!RunShell("dd if='" + Volume + "' of='" + Path + "' bs=512 seek=" + std::to_string(Start) +
                      " conv=notrunc status=none"))
            return false;
    }
    return OverwriteSectors(Path, 0, 1) && OverwriteSectors(Path, ExFATAlignedStart, 1);
}

// A file of Bytes pseudo-random bytes (a fixed seed: the same file on every run).
inline bool MakeRandomFile(const std::string& Path, uint64_t Bytes, uint32_t Seed = 16) {
    std::mt19937 Random(Seed);
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    std::vector<char> Block(1 << 16);
    for (uint64_t Done = 0; Done < Bytes; Done += Block.size()) {
        for (char& C : Block)
            C = static_cast<char>(Random());
        Out.write(Block.data(), std::streamsize(std::min<uint64_t>(Block.size(), Bytes - Done)));
    }
    return bool(Out);
}

} // namespace stickmend::test
