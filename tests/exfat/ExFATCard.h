#pragma once
// exFAT images for the tests: mkfs.exfat formats a plain file, and the files are written
// (and deleted) by the real exFAT driver, exfat-fuse, on a loop device. Mounting needs root;
// Mounted() tells whether it worked so that a test can skip with the reason.
//
//   ExFATCard Card(Dir.File("card.img"), 64, {"-L", "CARD"});
//   { auto M = Card.Mount(); ASSERT_TRUE(M.Ok) << M.Why;
//     M.Write("DCIM/100CANON/IMG_0001.JPG", Bytes); M.Remove("a.bin"); }   // unmounted here
#include "tests/fixtures/RealImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace stickmend::test {

class ExFATCard {
public:
    // SectorBytes other than 512: mkfs.exfat takes the sector size of the device it
    // formats, so the image is formatted through a loop device of that sector size (root).
    ExFATCard(std::string Path, uint64_t SizeMiB, std::vector<std::string> MkfsOptions = {},
              uint32_t SectorBytes = 512)
        : File(std::move(Path)) {
        std::filesystem::remove(File);
        std::ofstream(File).close();
        std::filesystem::resize_file(File, SizeMiB << 20);
        std::string Loop;
        if (SectorBytes != 512) {
            CommandResult L = RunCommand({"losetup", "-b", std::to_string(SectorBytes), "--find", "--show", File});
            if (L.ExitStatus != 0)
                throw std::runtime_error("losetup failed: " + L.Output);
            Loop = L.Output.substr(0, L.Output.find('\n'));
        }
        std::vector<std::string> Argv{"mkfs.exfat"};
        Argv.insert(Argv.end(), MkfsOptions.begin(), MkfsOptions.end());
        Argv.push_back(Loop.empty() ? File : Loop);
        CommandResult R = RunCommand(Argv);
        if (!Loop.empty())
            RunCommand({"losetup", "-d", Loop});
        if (R.ExitStatus != 0)
            throw std::runtime_error("mkfs.exfat failed: " + R.Output);
    }
    const std::string& Path() const { return File; }

    // The image mounted through a loop device with exfat-fuse for the session's lifetime.
    class Session {
    public:
        bool Ok = false;
        std::string Why;
        std::string Root; // the mount point
        Session(const std::string& Image) {
            if (::geteuid() != 0) {
                Why = "needs root for losetup and mount";
                return;
            }
            if (!ToolAvailable("mount.exfat-fuse") || !ToolAvailable("losetup")) {
                Why = "needs exfat-fuse and losetup";
                return;
            }
            CommandResult L = RunCommand({"losetup", "--find", "--show", Image});
            if (L.ExitStatus != 0) {
                Why = "losetup failed: " + L.Output;
                return;
            }
            Loop = L.Output.substr(0, L.Output.find('\n'));
            Root = Image + ".mnt";
            std::filesystem::create_directories(Root);
            CommandResult M = RunCommand({"mount.exfat-fuse", Loop, Root});
            if (M.ExitStatus != 0) {
                Why = "mount.exfat-fuse failed: " + M.Output;
                RunCommand({"losetup", "-d", Loop});
                Loop.clear();
                return;
            }
            Ok = true;
        }
        ~Session() {
            if (Ok)
                RunCommand({"umount", Root});
            if (!Loop.empty())
                RunCommand({"losetup", "-d", Loop});
            std::error_code Ec;
            std::filesystem::remove(Root, Ec);
        }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        void Write(const std::string& Rel, const std::string& Bytes) const {
            const std::filesystem::path P = std::filesystem::path(Root) / Rel;
            std::filesystem::create_directories(P.parent_path());
            std::ofstream Out(P, std::ios::binary);
            Out.write(Bytes.data(), std::streamsize(Bytes.size()));
            if (!Out)
                throw std::runtime_error("cannot write " + P.string());
        }
        void MakeFolder(const std::string& Rel) const {
            std::filesystem::create_directories(std::filesystem::path(Root) / Rel);
        }
        void Remove(const std::string& Rel) const {
            std::filesystem::remove_all(std::filesystem::path(Root) / Rel);
        }
        void Touch(const std::string& Rel, const std::string& Stamp) const {
            RunCommand({"touch", "-d", Stamp, (std::filesystem::path(Root) / Rel).string()});
        }

    private:
        std::string Loop;
    };
    Session Mount() const { return Session(File); }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> Out(std::filesystem::file_size(File));
        std::ifstream In(File, std::ios::binary);
        In.read(reinterpret_cast<char*>(Out.data()), std::streamsize(Out.size()));
        return Out;
    }
    void Patch(uint64_t Offset, const std::vector<uint8_t>& Bytes) const {
        std::fstream F(File, std::ios::binary | std::ios::in | std::ios::out);
        F.seekp(std::streamoff(Offset));
        F.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }

private:
    std::string File;
};

// Bytes that look like no other test's: Seed picks the pattern.
inline std::string PatternBytes(size_t Length, uint32_t Seed) {
    std::string Out(Length, '\0');
    uint32_t X = Seed * 2654435761u + 1;
    for (size_t I = 0; I < Length; ++I) {
        X = X * 1103515245u + 12345u;
        Out[I] = char(X >> 16);
    }
    return Out;
}

} // namespace stickmend::test
