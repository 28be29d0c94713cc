// A card that was not formatted, where a deleted picture's entry was taken by a new file: the
// picture is found by its data only. Written around a file that is still there, it is read
// over the free clusters, passing over the live one, and saved whole.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace stickmend::test;

namespace {

std::string ReadLocal(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

class ReusedEntries : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mshowfat"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }
    TempDir Dir;
};

} // namespace

TEST_F(ReusedEntries, AFoundPictureWrittenAroundALiveFileIsReadOverTheFreeClusters) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 4;
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    // A hole of three clusters before a live file: the picture fills it and goes on after.
    Img.PutFile("A1.DAT", std::string(5000, 'a'));
    Img.PutFile("KEPT.DAT", std::string(3000, 'k'));
    Img.Mdel("A1.DAT");
    PictureShape Shape;
    Shape.Width = 400;
    Shape.Height = 300;
    const std::string Png = EncodedPng(Shape, 77);
    ASSERT_GT(Png.size(), 8u * 2048);
    Img.PutFile("PICTURE.PNG", Png);
    const std::vector<uint32_t> Clusters = ClustersOf(Img, "PICTURE.PNG");
    const std::vector<uint32_t> Kept = ClustersOf(Img, "KEPT.DAT");
    ASSERT_LT(Clusters.front(), Kept.front());
    ASSERT_GT(Clusters.back(), Kept.back()) << "the picture is written around the live file";
    // Deleted, and its entry (and A1's) taken by new empty files.
    Img.Mdel("PICTURE.PNG");
    Img.PutFile("NEW1.TXT", "");
    Img.PutFile("NEW2.TXT", "");
    CommandResult Deleted = Cli({"ls", Img.Path(), "--deleted", "-r"});
    ASSERT_EQ(std::string::npos, Deleted.Output.find("ICTURE")) << Deleted.Output;

    CommandResult Scan = Cli({"scan", Img.Path(), "--json", "--quiet"});
    ASSERT_EQ(0, Scan.ExitStatus) << Scan.Output;
    bool Listed = false;
    for (const CliEntry& E : ParseCliEntries(Scan.Output))
        if (E.FirstCluster == Clusters.front()) {
            Listed = true;
            EXPECT_EQ(Png.size(), E.Size);
            EXPECT_EQ("good", E.Status);
        }
    EXPECT_TRUE(Listed) << Scan.Output;

    const std::string To = Dir.File("saved");
    CommandResult Save = Cli({"save", Img.Path(), "--lost", "--to", To, "--quiet"});
    EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
    int Whole = 0;
    for (const auto& E : std::filesystem::directory_iterator(To))
        Whole += ReadLocal(E.path()) == Png;
    EXPECT_EQ(1, Whole);
}
