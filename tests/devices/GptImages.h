#pragma once
// A card with a GUID partition table, made with the real tools: sgdisk or sfdisk for the
// table, mkfs.fat --offset for the file systems (through FormatVolume, which also copies
// <Label>.TXT into each).
#include "tests/devices/DetectionImages.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace stickmend::test {

// Four partitions on 72 MiB: "Photos" (basic data, FAT16 CAMERA), "Linux data" (Linux type,
// no file system: no volume), "EFI system" (EFI system type, FAT12 ESP: a volume through its
// boot sector) and "Vidéos 2024" (basic data, FAT32 VIDEOS).
constexpr uint64_t GptCardSectors = 147456;
inline const std::vector<TestVolume> GptCardVolumes = {
    {"CAMERA", 2048, 32768, 16}, {"ESP", 38912, 8192, 12}, {"VIDEOS", 47104, 81920, 32}};

enum class GptTool { Sgdisk, Sfdisk };

inline bool MakeGptCard(const std::string& Path, GptTool Tool, const std::string& Scratch) {
    std::remove(Path.c_str());
    if (!RunShell("truncate -s " + std::to_string(GptCardSectors * 512) + " '" + Path + "'"))
        return false;
    if (Tool == GptTool::Sgdisk) {
        if (RunCommand({"sgdisk", "-n", "1:2048:34815", "-t", "1:0700", "-c", "1:Photos", "-n", "2:34816:38911", "-t",
                        "2:8300", "-c", "2:Linux data", "-n", "3:38912:47103", "-t", "3:ef00", "-c", "3:EFI system",
                        "-n", "4:47104:129023", "-t", "4:0700", "-c", "4:Vidéos 2024", Path})
                .ExitStatus != 0)
            return false;
    } else {
        const std::string Script = Scratch + "/card.sfdisk";
        std::ofstream(Script)
            << "label: gpt\nunit: sectors\n"
               "start=2048, size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name=\"Photos\"\n"
               "start=34816, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"Linux data\"\n"
               "start=38912, size=8192, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"EFI system\"\n"
               "start=47104, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name=\"Vidéos 2024\"\n";
        if (!RunShell("sfdisk -q '" + Path + "' < '" + Script + "'"))
            return false;
    }
    for (const TestVolume& V : GptCardVolumes)
        if (!FormatVolume(Path, V))
            return false;
    return true;
}

} // namespace stickmend::test
