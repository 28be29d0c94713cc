// Camera cards that were quick-formatted: `save --lost` must give back every photo that was on
// the card, byte for byte, under its name (a deleted entry's name with its first letter lost),
// and no file that was not a photo of the card.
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
#include <sstream>
#include <string>
#include <vector>

using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

std::string ReadLocal(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Every file saved below Folder: content -> the names it was saved under.
std::multimap<std::string, std::string> SavedFiles(const std::string& Folder) {
    std::multimap<std::string, std::string> Out;
    if (!fs::exists(Folder))
        return Out;
    for (const auto& E : fs::recursive_directory_iterator(Folder))
        if (E.is_regular_file())
            Out.emplace(ReadLocal(E.path()), E.path().filename().string());
    return Out;
}

// The boot sector's sectors per cluster and FAT type, to format again as a camera does (the
// same geometry).
void Geometry(const std::string& Image, int& PerCluster, int& FatType) {
    std::ifstream In(Image, std::ios::binary);
    char Boot[90] = {};
    In.read(Boot, sizeof Boot);
    PerCluster = static_cast<unsigned char>(Boot[13]);
    FatType = std::string(Boot + 54, 5) == "FAT12" ? 12 : std::string(Boot + 82, 5) == "FAT32" ? 32 : 16;
}

class FormattedCameraCard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mdeltree"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }
    // Saves the lost view and checks that each photo came back whole under its name, and that
    // nothing else was saved.
    void ExpectAllBack(const std::string& Image, const std::map<std::string, std::string>& Photos,
                       const std::map<std::string, bool>& Deleted) {
        const std::string To = Dir.File("saved");
        CommandResult Save = Cli({"save", Image, "--lost", "--to", To, "--replace", "rename", "--quiet"});
        EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
        auto Saved = SavedFiles(To);
        for (auto& [Name, Bytes] : Photos) {
            SCOPED_TRACE(Name);
            auto [From, Until] = Saved.equal_range(Bytes);
            ASSERT_NE(From, Until) << "not saved whole";
            bool Named = false;
            const std::string Shown = Deleted.at(Name) ? "##" + Name.substr(1) : Name;
            for (auto It = From; It != Until; ++It)
                Named = Named || It->second == Shown;
            EXPECT_TRUE(Named) << "saved as " << From->second << ", not as " << Shown;
        }
        for (auto& [Bytes, Name] : Saved) {
            bool Known = false;
            for (auto& [N, B] : Photos)
                Known = Known || B == Bytes;
            EXPECT_TRUE(Known) << Name << " is none of the card's photos (" << Bytes.size() << " bytes)";
        }
    }
    TempDir Dir;
};

} // namespace

// A small version of a camera's card: four DCIM folders of three photos each, 8.3 names; the
// second and third folders deleted, then a quick format with the same geometry.
TEST_F(FormattedCameraCard, PhotosOfLiveAndDeletedFoldersComeBackNamed) {
    MkfsOptions O;
    O.FatType = 0; // as mkfs.fat chooses for the size
    O.SizeKiB = 8192;
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    std::map<std::string, std::string> Photos;
    std::map<std::string, bool> Deleted;
    Img.Mmd("DCIM");
    for (int I = 1; I <= 12; ++I) {
        const int Folder = 100 + (I - 1) / 3;
        char Name[16];
        std::snprintf(Name, sizeof Name, "IMG_%04d.JPG", I);
        PictureShape Shape;
        Shape.Width = 480 + 32 * uint32_t(I);
        Shape.Height = Shape.Width * 3 / 4;
        Photos[Name] = EncodedJpeg(Shape, 700 + uint32_t(I));
        Deleted[Name] = Folder == 101 || Folder == 102;
        const std::string Dcim = "DCIM/" + std::to_string(Folder) + "CANON";
        if ((I - 1) % 3 == 0)
            Img.Mmd(Dcim);
        Img.PutFile(Dcim + "/" + Name, Photos[Name]);
    }
    Img.Mdeltree("DCIM/101CANON");
    Img.Mdeltree("DCIM/102CANON");
    int PerCluster = 0, FatType = 0;
    Geometry(Img.Path(), PerCluster, FatType);
    ASSERT_EQ(0, RunCommand({"mkfs.fat", "-F", std::to_string(FatType), "-s", std::to_string(PerCluster),
                             "--invariant", Img.Path()})
                     .ExitStatus);
    ExpectAllBack(Img.Path(), Photos, Deleted);
}
