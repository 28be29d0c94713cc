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
    std::map<std::string, uint32_t> PhotoCluster; // name -> first cluster
    std::vector<uint32_t> FolderClusters;
};

// The first sector of cluster 2 and the sectors per cluster of the volume in Image.
void DataArea(const std::string& Image, uint64_t& DataStart, uint32_t& PerCluster) {
    std::ifstream In(Image, std::ios::binary);
    unsigned char B[64] = {};
    In.read(reinterpret_cast<char*>(B), sizeof B);
    auto U16 = [&](int At) { return uint32_t(B[At] | B[At + 1] << 8); };
    auto U32 = [&](int At) { return U16(At) | U16(At + 2) << 16; };
    PerCluster = B[13];
    const uint32_t FatSectors = U16(22) ? U16(22) : U32(36);
    const uint32_t RootSectors = (U16(17) * 32 + 511) / 512;
    DataStart = U16(14) + uint64_t(B[16]) * FatSectors + RootSectors;
}

// DCIM/100TRIP with 40 photos of 67-character names; OTHER gets a file after every sixth, so
// the folder's later clusters lie apart.
OldCard Fill(const std::string& Path, int FatType, int PerCluster, uint64_t SizeKiB, size_t Spacer = 0) {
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
        C.PhotoCluster[Name] = FirstClusterOf(Img, std::string("DCIM/100TRIP/") + Name);
        if (K % 6 == 0)
            Img.PutFile("OTHER/OTHER" + std::to_string(K) + ".DAT", std::string(5000, char('a' + K % 26)));
        if (K == 20 && Spacer)
            Img.PutFile("OTHER/SPACER.DAT", std::string(Spacer, 's'));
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
    // their names; Whole: the photos saved whole under any name.
    void Count(const OldCard& C, size_t& Listed, size_t& Saved, std::set<std::string>* Named = nullptr,
               std::set<std::string>* Whole = nullptr) {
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
        if (Named)
            *Named = Names;
        Saved = 0;
        const std::string To = Dir.File("saved");
        CommandResult Save = Cli({"save", C.Path, "--lost", "--to", To, "--replace", "rename", "--quiet"});
        EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
        if (Whole && std::filesystem::exists(To))
            for (const auto& E : std::filesystem::recursive_directory_iterator(To))
                for (auto& [Name, Bytes] : C.Photos)
                    if (E.is_regular_file() && ReadLocal(E.path().string()) == Bytes)
                        Whole->insert(Name);
        if (Folder.empty())
            return;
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
                                           Reformat{"Fat32Then16", 32, 1, 131072, 16, 8},
                                           // The new FATs end before the old data area; old
                                           // clusters begin inside today's 4 KiB ones, and the
                                           // folder's first cluster lies where today's cluster
                                           // of the same number does.
                                           Reformat{"Fat16Then32With4KiBClusters", 16, 4, 65536, 32, 8}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A FAT16 card formatted as FAT32: the new FATs are far larger and take the sectors where the
// old data area began, so the old folder's first clusters and the photos there are gone (a
// file of 1.5 MB after the 20th photo puts the later ones past the new FATs). What
// lies after the new FATs comes back: the photos whole (by their data), and the photos named
// in an old folder cluster that survives (a later one, without "." and "..": the photos it
// names place the old geometry) under their names; a long name whose first records were in a
// lost cluster keeps its short name.
TEST_F(OldFolderClusters, Fat16ThenFat32KeepsWhatLiesAfterTheNewFats) {
    OldCard C = Fill(Dir.File("card.img"), 16, 4, 65536, 1500000);
    uint64_t OldStart = 0, NewStart = 0;
    uint32_t OldPer = 0, NewPer = 0;
    DataArea(C.Path, OldStart, OldPer);
    CommandResult Mkfs = RunCommand({"mkfs.fat", "-F", "32", "-s", "1", "--invariant", C.Path});
    ASSERT_EQ(0, Mkfs.ExitStatus) << Mkfs.Output;
    DataArea(C.Path, NewStart, NewPer);
    auto Survives = [&](uint32_t Cluster, uint64_t Bytes) {
        return OldStart + uint64_t(Cluster - 2) * OldPer >= NewStart && Bytes > 0;
    };
    std::set<std::string> Named, Whole, Expected;
    size_t Listed = 0, Saved = 0;
    Count(C, Listed, Saved, &Named, &Whole);
    size_t Surviving = 0;
    for (auto& [Name, Bytes] : C.Photos)
        if (Survives(C.PhotoCluster.at(Name), Bytes.size())) {
            ++Surviving;
            EXPECT_TRUE(Whole.count(Name)) << Name << " lies after the new FATs but was not saved whole";
        }
    ASSERT_GT(Surviving, 3u);
    ASSERT_LT(Surviving, C.Photos.size()) << "the new FATs took none of the old photos";
    // The folder's last cluster lies after the new FATs and names the last photos.
    ASSERT_TRUE(Survives(C.FolderClusters.back(), 1));
    int NamedInLast = 0;
    for (int K = 38; K <= 40; ++K) {
        char Name[80];
        std::snprintf(Name, sizeof Name, "Summer holiday at the lake with the whole family picture no %03d.jpg", K);
        NamedInLast += Named.count(Name) != 0;
    }
    EXPECT_EQ(3, NamedInLast);
    EXPECT_EQ(Named.size(), Saved) << "every photo listed by name is saved whole under it";
}
