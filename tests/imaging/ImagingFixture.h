#pragma once
// Helpers of the imaging tests (also used by the CLI's imaging tests).
#include "imaging/BlockCopyHost.h"
#include "imaging/DebugLog.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace stickmend::test {

inline std::vector<uint8_t> ReadBytes(const std::string& Path, uint64_t Offset = 0,
                                      uint64_t Length = UINT64_MAX) {
    std::ifstream In(Path, std::ios::binary);
    In.seekg(static_cast<std::streamoff>(Offset));
    std::vector<uint8_t> Out;
    char C;
    while (Out.size() < Length && In.get(C))
        Out.push_back(static_cast<uint8_t>(C));
    return Out;
}

inline void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

inline std::vector<uint8_t> Noise(size_t Size, uint32_t Seed) {
    std::mt19937 Gen(Seed);
    std::vector<uint8_t> Out(Size);
    for (auto& B : Out)
        B = static_cast<uint8_t>(Gen());
    return Out;
}

inline bool Shell(const std::string& Command) {
    return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

// A 4 MiB disk image filled with noise, with three primary partitions of 1 MiB at sectors
// 2048, 4096 and 6144 (types 83, 0E, 83); the middle one holds a FAT12 file system
// (mkfs.fat --offset) with one file, HELLO.TXT.
struct PartitionedImage {
    static constexpr uint64_t DiskBytes = 4u << 20;
    static constexpr uint64_t PartStart[3] = {2048 * 512, 4096 * 512, 6144 * 512};
    static constexpr uint64_t PartBytes = 2048 * 512;
    static constexpr uint64_t FatStart = PartStart[1];

    static bool Make(const std::string& Path, uint32_t Seed) {
        WriteBytes(Path, Noise(DiskBytes, Seed));
        std::string Q = "'" + Path + "'";
        std::string Hello = Path + ".hello";
        WriteBytes(Hello, {'h', 'e', 'l', 'l', 'o', '\n'});
        bool Ok = Shell("printf 'label: dos\\nstart=2048, size=2048, type=83\\n"
                        "start=4096, size=2048, type=e\\nstart=6144, size=2048, type=83\\n' | "
                        "sfdisk -q " + Q) &&
                  Shell("mkfs.fat -F 12 --offset 4096 " + Q + " 1024") &&
                  Shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q + "@@" + std::to_string(FatStart) +
                        " '" + Hello + "' ::/HELLO.TXT");
        std::remove(Hello.c_str());
        return Ok;
    }
};

// Collects the debug log of the runs made while it lives.
class DebugLines {
public:
    DebugLines() {
        SetDebugCallback([this](const std::string& Text) { Lines.push_back(Text); });
    }
    ~DebugLines() { SetDebugCallback(nullptr); }
    bool Has(const std::string& Line) const {
        for (const auto& L : Lines)
            if (L == Line)
                return true;
        return false;
    }
    bool HasPrefix(const std::string& Prefix) const {
        for (const auto& L : Lines)
            if (L.compare(0, Prefix.size(), Prefix) == 0)
                return true;
        return false;
    }
    std::string All() const {
        std::string S;
        for (const auto& L : Lines)
            S += L + "\n";
        return S;
    }
    std::vector<std::string> Lines;
};

// A window that records what a run tells it.
class RecordingHost : public BlockCopyHost {
public:
    void EndOfRun(const std::string& Suffix) override { Events.push_back("end " + Suffix); }
    void ReturnToIdle() override { Events.push_back("idle"); }
    std::vector<std::string> Events;
};

} // namespace stickmend::test
