// Folders of an earlier format whose clusters lie apart: a folder of 40 photos with
// 67-character names, written by mtools with other files in between, then the card formatted
// with another cluster size, or as another FAT type. The scan reads the old folder on over its
// clusters of the old geometry, and `save --lost` gives every photo back under its name.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace stickmend::test;

namespace {

std::string ReadLocal(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return In ? S.str() : std::string("(missing)");
}

struct OldCard {
    std::string Path;
    std::map<std::string, std::string> Photos; // name -> bytes
    std::vector<uint32_t> FolderClusters;
};

// DCIM/100TRIP with 40 photos of 67-character names; OTHER gets a file after every sixth, so
// the folder's later clusters lie apart.
OldCard Fill(const std::string& Path, int FatType, int PerCluster, uint64_t SizeKiB) {
    MkfsOptions O;
    O.FatType = FatType;
    O.SectorsPerCluster = PerCluster;
    O.SizeKiB = SizeKiB;
    RealImage Img = RealImage::Create(Path, O);
    Img.Mmd("DCIM/100TRIP");
    Img.Mmd("OTHER");
    OldCard C;
    C.Path = Path;
    for (int K = 1; K <= 40; ++K) {
        char Name[80];
        std::snprintf(Name, sizeof Name, "Summer holiday at the lake with the whole family picture no %03d.jpg", K);
        PictureShape Shape;
        Shape.Width = 96 + 8 * uint32_t(K);
        Shape.Height = 72;
        C.Photos[Name] = EncodedJpeg(Shape, 300 + uint32_t(K));
        Img.PutFile(std::string("DCIM/100TRIP/") + Name, C.Photos[Name]);
        if (K % 6 == 0)
            Img.PutFile("OTHER/OTHER" + std::to_string(K) + ".DAT", std::string(5000, char('a' + K % 26)));
    }
    C.FolderClusters = ClustersOf(Img, "DCIM/100TRIP");
    return C;
}

class OldFolderClusters : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mshowfat"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }

    // The photos the scan lists by name, and those that `save --lost` gave back whole under
    // their names.
    void Count(const OldCard& C, size_t& Listed, size_t& Saved) {
        CommandResult Scan = Cli({"scan", C.Path, "--json", "--quiet"});
        ASSERT_EQ(0, Scan.ExitStatus) << Scan.Output;
        std::string Folder;
        std::set<std::string> Names;
        for (const CliEntry& E : ParseCliEntries(Scan.Output))
            if (!E.Dir && C.Photos.count(E.Name)) {
                Names.insert(E.Name);
                Folder = E.Path;
            }
        Listed = Names.size();
        Saved = 0;
        if (Folder.empty())
            return;
        const std::string To = Dir.File("saved");
        CommandResult Save = Cli({"save", C.Path, "--lost", "--to", To, "--replace", "all", "--quiet"});
        EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
        std::string Local = Folder.substr(std::string("Lost Files\\").size());
        for (char& Ch : Local)
            if (Ch == '\\')
                Ch = '/';
        for (auto& [Name, Bytes] : C.Photos)
            Saved += ReadLocal(To + "/" + Local + "/" + Name) == Bytes;
    }
    TempDir Dir;
};

} // namespace

struct Reformat {
    const char* Name;
    int FatType, PerCluster;
    uint64_t SizeKiB;
    int NewFatType, NewPerCluster;
};

class OldFolderFormats : public OldFolderClusters, public ::testing::WithParamInterface<Reformat> {};

TEST_P(OldFolderFormats, EveryPhotoOfTheOldFolderComesBackNamed) {
    const Reformat R = GetParam();
    OldCard C = Fill(Dir.File("card.img"), R.FatType, R.PerCluster, R.SizeKiB);
    ASSERT_GE(C.FolderClusters.size(), 3u);
    ASSERT_NE(C.FolderClusters[0] + 1, C.FolderClusters[1]);
    CommandResult Mkfs = RunCommand({"mkfs.fat", "-F", std::to_string(R.NewFatType), "-s",
                                     std::to_string(R.NewPerCluster), "--invariant", C.Path});
    ASSERT_EQ(0, Mkfs.ExitStatus) << Mkfs.Output;
    size_t Listed = 0, Saved = 0;
    Count(C, Listed, Saved);
    EXPECT_EQ(C.Photos.size(), Listed);
    EXPECT_EQ(C.Photos.size(), Saved);
}

INSTANTIATE_TEST_SUITE_P(Formats, OldFolderFormats,
                         ::testing::Values(Reformat{"Fat16ClustersOf2KiBThen8KiB", 16, 4, 65536, 16, 16},
                                           Reformat{"Fat32Then16", 32, 1, 131072, 16, 8}),
                         [](const auto& Info) { return std::string(Info.param.Name); });
