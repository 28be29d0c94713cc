// The paths that ls, save and find take and print, the text form of names, and the hints for
// a formatted card or a cut image; run as the built program on mkfs.fat / mtools images.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

class CliPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TempDir Dir;
};

} // namespace

// What find prints names the entry for ls and save too: the view's name first selects the
// view, in every form find writes it.
TEST_F(CliPaths, FindsPathsAreTakenByLsAndSave) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 2;
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    Img.Mmd("DCIM/101CANON");
    Img.PutFile("DCIM/101CANON/IMG_0001.JPG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'j'));
    Img.PutFile("DCIM/101CANON/IMG_0002.JPG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, 'k'));
    Img.Mdel("DCIM/101CANON/IMG_0002.JPG");

    // Live and deleted entries, as find prints them.
    CommandResult Found = Cli({"find", Img.Path(), "MG_000", "--json"});
    ASSERT_EQ(Found.ExitStatus, 0) << Found.Output;
    std::vector<CliEntry> Hits = ParseCliEntries(Found.Output);
    ASSERT_EQ(Hits.size(), 2u) << Found.Output;
    for (const CliEntry& Hit : Hits) {
        const std::string Path = Hit.Path + "\\" + Hit.Name;
        CommandResult Ls = Cli({"ls", Img.Path(), Path, "--json"});
        ASSERT_EQ(Ls.ExitStatus, 0) << Path << "\n" << Ls.Output;
        std::vector<CliEntry> One = ParseCliEntries(Ls.Output);
        ASSERT_EQ(One.size(), 1u) << Ls.Output;
        EXPECT_EQ(One[0].Kind, Hit.Kind);
        CommandResult Save = Cli({"save", Img.Path(), "--to", Dir.File("out-" + Hit.Kind), Path});
        EXPECT_EQ(Save.ExitStatus, 0) << Path << "\n" << Save.Output;
        EXPECT_TRUE(fs::exists(Dir.File("out-" + Hit.Kind) + "/" + Hit.Name)) << Save.Output;
    }
    // The folder with its category; the deleted view's name selects that view.
    CommandResult Ls = Cli({"ls", Img.Path(), "Deleted Files\\DCIM\\101CANON"});
    EXPECT_EQ(Ls.ExitStatus, 0) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "##G_0002.JPG") || Has(Ls.Output, "##MG_0002.JPG")) << Ls.Output;
    EXPECT_FALSE(Has(Ls.Output, "IMG_0001.JPG")) << Ls.Output;
    // A view's name that contradicts the option is refused.
    EXPECT_EQ(Cli({"ls", Img.Path(), "All Files\\DCIM", "--deleted"}).ExitStatus, 2);

    // A deleted entry asked for in the live view: the hint names --deleted.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"ls", Img.Path(), "DCIM\\101CANON\\##MG_0002.JPG"},
          std::vector<std::string>{"save", Img.Path(), "--to", Dir.File("x"), "DCIM/101CANON/##MG_0002.JPG"}}) {
        CommandResult R = Cli(Args);
        EXPECT_EQ(R.ExitStatus, 2) << R.Output;
        EXPECT_TRUE(Has(R.Output, "add --deleted")) << R.Output;
    }

    // Lost entries after a format: find --scan prints them, save --lost and ls take them.
    ASSERT_EQ(RunCommand({"mkfs.fat", "-F", "16", "-s", "2", "--invariant", Img.Path()}).ExitStatus, 0);
    Found = Cli({"find", Img.Path(), "IMG_0001", "--scan", "--json", "--quiet"});
    Hits = ParseCliEntries(Found.Output);
    ASSERT_EQ(Hits.size(), 1u) << Found.Output;
    ASSERT_EQ(Hits[0].Path.rfind("Lost Files\\", 0), 0u) << Hits[0].Path;
    const std::string Lost = Hits[0].Path + "\\" + Hits[0].Name;
    CommandResult Save = Cli({"save", Img.Path(), "--to", Dir.File("lost"), "--quiet", Lost});
    EXPECT_EQ(Save.ExitStatus, 0) << Save.Output;
    EXPECT_EQ(fs::file_size(Dir.File("lost") + "/IMG_0001.JPG"), 3004u);
    CommandResult LsLost = Cli({"ls", Img.Path(), Hits[0].Path, "--json", "--quiet"});
    EXPECT_EQ(LsLost.ExitStatus, 0) << LsLost.Output;
    // The lost folder lists its deleted entry too, as deleted.
    auto LostEntries = ParseCliEntries(LsLost.Output);
    ASSERT_EQ(LostEntries.size(), 2u) << LsLost.Output;
    EXPECT_EQ(1, std::count_if(LostEntries.begin(), LostEntries.end(),
                               [](const auto& E) { return E.Kind == "deleted"; }))
        << LsLost.Output;
}

// Control characters in names are shown escaped, so that a name cannot split a line; the
// escaped form names the entry again. Listings have column headers.
TEST_F(CliPaths, ControlCharactersAreEscapedAndColumnsNamed) {
    FatImageBuilder B(16, 5000);
    B.AddFile(B.RootDir(), "AB~1.TXT", "x", false, "A\nB.TXT");
    B.AddFile(B.RootDir(), "PLAIN.TXT", "plain");
    B.WriteFile(Dir.File("ctl.img"));

    CommandResult R = Cli({"ls", Dir.File("ctl.img")});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_TRUE(Has(R.Output, "A\\x0aB.TXT\n")) << R.Output;
    EXPECT_FALSE(Has(R.Output, "A\nB")) << R.Output;
    EXPECT_EQ(R.Output.rfind("T       SIZE  DATE              STAT    CLUSTER  NAME\n", 0), 0u) << R.Output;

    R = Cli({"find", Dir.File("ctl.img"), "*.TXT"});
    EXPECT_TRUE(Has(R.Output, "All Files\\A\\x0aB.TXT\n")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "T       SIZE  DATE              STAT    CLUSTER  PATH\n")) << R.Output;

    R = Cli({"ls", Dir.File("ctl.img"), "A\\x0aB.TXT", "--json"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    ASSERT_EQ(ParseCliEntries(R.Output).size(), 1u);
    EXPECT_TRUE(Has(R.Output, "\"name\":\"A\\u000aB.TXT\"")) << R.Output;
}

// A card without live entries may have been formatted: ls says so and names scan. info warns
// when the source ends before the volume does.
TEST_F(CliPaths, HintsForAFormattedCardAndACutImage) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 2;
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    CommandResult R = Cli({"ls", Img.Path()});
    EXPECT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_TRUE(Has(R.Output, "formatted")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "stickmend-cli scan " + Img.Path())) << R.Output;

    Img.PutFile("A.TXT", "a");
    R = Cli({"ls", Img.Path()});
    EXPECT_FALSE(Has(R.Output, "formatted")) << R.Output;
    R = Cli({"info", Img.Path()});
    EXPECT_FALSE(Has(R.Output, "warning")) << R.Output;

    fs::resize_file(Img.Path(), 4096 * 1024);
    R = Cli({"info", Img.Path(), "--json"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_TRUE(Has(R.Output, "warning: the source holds 8192 of the volume's 16384 sectors")) << R.Output;
    EXPECT_TRUE(Has(R.Output, "\"source_sectors\":8192")) << R.Output;
}
