// Small cards made by mkfs.fat and mtools, then changed by one byte: sectors per cluster that
// the format does not allow, or that make every folder read from the wrong clusters, and a
// FAT12 entry whose high cluster word is set. No volume gives junk as files, and no save
// writes more than a small multiple of the image.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

CommandResult Cli(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv = {STICKMEND_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunCommand(Argv, {"XDG_CONFIG_HOME=/nonexistent-stickmend-test"});
}

void PutByte(const std::string& Path, uint64_t Offset, uint8_t Value) {
    std::fstream Io(Path, std::ios::binary | std::ios::in | std::ios::out);
    Io.seekp(static_cast<std::streamoff>(Offset));
    Io.put(static_cast<char>(Value));
}

size_t Count(const std::string& Text, const std::string& Part) {
    size_t N = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++N;
    return N;
}

std::string Content(int Seed, size_t Size) {
    std::string S;
    while (S.size() < Size)
        S += "card file " + std::to_string(Seed) + " at " + std::to_string(S.size()) + "; ";
    return S.substr(0, Size);
}

// Files under Root, their total size and the largest.
struct SavedFiles {
    size_t Files = 0;
    uintmax_t Bytes = 0, Largest = 0;
};
SavedFiles Saved(const fs::path& Root) {
    SavedFiles S;
    if (!fs::exists(Root))
        return S;
    for (auto& E : fs::recursive_directory_iterator(Root))
        if (E.is_regular_file()) {
            ++S.Files;
            S.Bytes += E.file_size();
            S.Largest = std::max(S.Largest, E.file_size());
        }
    return S;
}

class MutatedBoot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }
    // A small card with folders and files, made with one sector per cluster.
    std::string MakeCard(const std::string& Name, int FatType, uint64_t SizeKiB, int Files) {
        MkfsOptions O;
        O.FatType = FatType;
        O.SizeKiB = SizeKiB;
        O.SectorsPerCluster = 1;
        RealImage Img = RealImage::Create(Dir.File(Name), O);
        for (const char* Folder : {"DCIM", "DCIM/100PHOTO", "MISC"})
            Img.Mmd(Folder);
        for (int K = 1; K <= Files; ++K)
            Img.PutFile((K % 2 ? "DCIM/100PHOTO/P" : "MISC/N") + std::to_string(K) + ".BIN",
                        Content(K, 300 + 211 * K));
        return Img.Path();
    }
    TempDir Dir;
};

} // namespace

// Sectors per cluster is a power of two from 1 to 128: any other value is refused with one
// message and exit status 2; 128 (64 KiB clusters) mounts with the cluster-size message, once.
TEST_F(MutatedBoot, SectorsPerClusterOutsideTheFormatIsRefused) {
    const std::string Clean = MakeCard("clean.img", 12, 64, 4);
    struct Case {
        uint8_t Value;
        bool Mounts;
    };
    for (Case C : {Case{3, false}, Case{6, false}, Case{129, false}, Case{245, false}, Case{255, false},
                   Case{128, true}}) {
        SCOPED_TRACE(int(C.Value));
        const std::string Path = Dir.File("spc" + std::to_string(C.Value) + ".img");
        fs::copy_file(Clean, Path, fs::copy_options::overwrite_existing);
        PutByte(Path, 13, C.Value);
        CommandResult Info = Cli({"info", Path});
        EXPECT_EQ(0u, Count(Info.Output, "Error: Error:")) << Info.Output;
        if (C.Mounts) {
            EXPECT_EQ(1u, Count(Info.Output, "Error: bytes per cluster (65536) > 32768!")) << Info.Output;
            continue;
        }
        EXPECT_EQ(2, Info.ExitStatus) << Info.Output;
        EXPECT_EQ(1u, Count(Info.Output, "sectors per cluster (" + std::to_string(C.Value) +
                                             ") is not a power of two from 1 to 128!")) << Info.Output;
        for (const char* Command : {"ls", "scan"}) {
            CommandResult R = Cli({Command, Path});
            EXPECT_EQ(2, R.ExitStatus) << Command << ": " << R.Output;
        }
    }
}

// Bytes that look like compressed photo data: every value, no pattern.
std::string Noise(uint32_t Seed, size_t Size) {
    std::string S(Size, '\0');
    uint32_t X = Seed * 2654435761u + 1;
    for (char& C : S) {
        X = X * 1664525u + 1013904223u;
        C = static_cast<char>(X >> 24);
    }
    return S;
}

// Whether a CLI date ("dd.mm.yyyy hh:mm") is one a FAT driver can write.
bool PossibleDate(const std::string& Date) {
    if (Date.size() != 16)
        return false;
    const int Day = std::stoi(Date.substr(0, 2)), Month = std::stoi(Date.substr(3, 2));
    const int Hour = std::stoi(Date.substr(11, 2)), Minute = std::stoi(Date.substr(14, 2));
    return (Day == 0 && Month == 0) || (Day >= 1 && Month >= 1 && Month <= 12 && Hour <= 23 && Minute <= 59);
}

// One byte (sectors per cluster 1 -> 16 on a 64 KiB FAT12 card, 1 -> 64 on a 4 MiB FAT16 card)
// makes every folder read from the wrong clusters, some of them from photo data. What no FAT
// driver writes is not listed; entries whose first cluster is not a cluster of the volume are
// bad and give nothing; no file gives more than the volume holds, and the whole save stays
// below a small multiple of the image, even when read errors are ignored.
TEST_F(MutatedBoot, WrongClusterSizeGivesNoJunkFiles) {
    struct Case {
        int FatType;
        uint64_t SizeKiB;
        size_t FileBytes;
        int Files;
        uint8_t SectorsPerCluster;
    };
    for (Case C : {Case{12, 64, 7000, 5, 16}, Case{16, 4096, 300000, 12, 64}}) {
        SCOPED_TRACE(C.FatType);
        MkfsOptions O;
        O.FatType = C.FatType;
        O.SizeKiB = C.SizeKiB;
        O.SectorsPerCluster = 1;
        RealImage Img = RealImage::Create(Dir.File("card" + std::to_string(C.FatType) + ".img"), O);
        // The folders first, then the photos: the folders' wrong clusters hold photo data.
        for (int K = 1; K <= 4; ++K)
            Img.Mmd("D" + std::to_string(K));
        for (int K = 1; K <= C.Files; ++K)
            Img.PutFile("D" + std::to_string(K % 4 + 1) + "/P" + std::to_string(K) + ".JPG", Noise(K, C.FileBytes));
        const std::string Path = Img.Path();
        PutByte(Path, 13, C.SectorsPerCluster);
        const uintmax_t ImageBytes = fs::file_size(Path);

        for (const char* View : {"", "--deleted"}) {
            std::vector<std::string> Args = {"ls", Path, "-r", "--json"};
            if (*View)
                Args.push_back(View);
            CommandResult L = Cli(Args);
            std::istringstream Lines(L.Output);
            size_t Entries = 0;
            for (std::string Line; std::getline(Lines, Line);) {
                if (Line.empty() || Line[0] != '{')
                    continue;
                ++Entries;
                const std::string Date = JsonStringField(Line, "date");
                const uint64_t First = JsonNumberField(Line, "first_cluster");
                const uint64_t Size = JsonNumberField(Line, "size");
                const bool OutsideVolume = First != 0 && (First < 2 || First > 70000);
                EXPECT_FALSE(OutsideVolume && !PossibleDate(Date)) << Line;
                if (OutsideVolume || (First == 0 && Size > 0 && JsonStringField(Line, "kind") == "live")) {
                    EXPECT_EQ("bad", JsonStringField(Line, "status")) << Line;
                }
            }
            EXPECT_GT(Entries, 4u) << L.Output;
        }
        for (const char* View : {"", "--deleted"}) {
            const std::string To = Dir.File("out" + std::to_string(C.FatType) + View);
            std::vector<std::string> Args = {"save", Path, "--to", To, "--replace", "rename", "--on-read-error", "ignore"};
            if (*View)
                Args.push_back(View);
            CommandResult Save = Cli(Args);
            EXPECT_TRUE(Save.ExitStatus == 0 || Save.ExitStatus == 1) << Save.Output;
            SavedFiles S = Saved(To);
            EXPECT_LE(S.Largest, ImageBytes) << Save.Output;
            EXPECT_LT(S.Bytes, 4 * ImageBytes) << S.Files << " files\n" << Save.Output;
        }
    }
}

// On FAT12 and FAT16 the word at offset 20 of an entry is no part of its first cluster.
TEST_F(MutatedBoot, HighClusterWordIsIgnoredOnFat12) {
    MkfsOptions O;
    O.FatType = 12;
    O.SizeKiB = 64;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("hi.img"), O);
    const std::string Data = Content(7, 1500);
    Img.PutFile("PHOTO.JPG", Data);
    const uint32_t First = FirstClusterOf(Img, "PHOTO.JPG");
    // The root directory follows the boot sector and two FATs; PHOTO.JPG is its first entry.
    std::ifstream In(Img.Path(), std::ios::binary);
    std::string Image((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const size_t Entry = Image.find("PHOTO   JPG");
    ASSERT_NE(std::string::npos, Entry);
    PutByte(Img.Path(), Entry + 20, 1);

    CommandResult Ls = Cli({"ls", Img.Path(), "--json"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    std::vector<CliEntry> Entries = ParseCliEntries(Ls.Output);
    ASSERT_EQ(1u, Entries.size()) << Ls.Output;
    EXPECT_EQ(First, Entries[0].FirstCluster);
    EXPECT_EQ("", Entries[0].Status);

    CommandResult Save = Cli({"save", Img.Path(), "--to", Dir.File("out")});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    std::ifstream Saved(Dir.File("out") + "/PHOTO.JPG", std::ios::binary);
    std::stringstream Got;
    Got << Saved.rdbuf();
    EXPECT_EQ(Data, Got.str());
}
