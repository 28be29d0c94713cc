// stickmend-cli info, run as the built program on images made by mkfs.fat and mtools.
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace stickmend::test;

namespace {

// Returns the first capture group of the first match. When nothing matches it returns a text
// naming the pattern, so two missing fields never compare equal and the failure shows which
// pattern missed.
std::string Match(const std::string& Text, const std::string& Pattern) {
    std::smatch M;
    if (!std::regex_search(Text, M, std::regex(Pattern)))
        return "<no match for " + Pattern + ">";
    return M[1].str();
}

bool ToolsPresent() { return ToolAvailable("mkfs.fat") && ToolAvailable("fsck.fat") && ToolAvailable("mcopy"); }

} // namespace

// One mkfs.fat setup per run: FAT type, size in KiB and sectors per cluster, copied into
// MkfsOptions.
struct InfoCase {
    int FatType;
    uint64_t SizeKiB;
    int SectorsPerCluster;
};

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTest, JsonAgreesWithFsck) {
    if (!ToolsPresent())
        GTEST_SKIP() << "dosfstools or mtools missing";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = GetParam().FatType;
    O.SizeKiB = GetParam().SizeKiB;
    O.SectorsPerCluster = GetParam().SectorsPerCluster;
    O.Label = "INFO";
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    // fsck.fat's verbose report is the reference each JSON field is checked against.
    std::string Fsck = Img.FsckVerbose().Output;

    CommandResult R = Cli({"info", Img.Path(), "--json"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    const std::string& J = R.Output;
    // The whole JSON answer is one line: exactly one newline.
    EXPECT_EQ(1, std::count(J.begin(), J.end(), '\n')) << J;
    EXPECT_EQ("\"FAT" + std::to_string(O.FatType) + "\"", Match(J, R"("fat_type":("[^"]*"))"));
    EXPECT_EQ(Match(Fsck, R"((\d+) bytes per cluster)"), Match(J, R"("bytes_per_cluster":(\d+))"));
    // fsck gives only bytes per cluster, and dividing by 512-byte sectors gives the expected
    // count, for example 2048 / 512 = 4 in the FAT16 case.
    EXPECT_EQ(std::to_string(std::stoul(Match(Fsck, R"((\d+) bytes per cluster)")) / 512),
              Match(J, R"("sectors_per_cluster":(\d+))"));
    EXPECT_EQ(Match(Fsck, R"((\d+) data clusters)"), Match(J, R"("cluster_count":(\d+))"));
    EXPECT_EQ(Match(Fsck, R"(Data area starts at byte \d+ \(sector (\d+)\))"),
              Match(J, R"("first_data_sector":(\d+))"));
    EXPECT_EQ(Match(Fsck, R"((\d+) FATs)"), Match(J, R"("fats":(\d+))"));
    // FAT32 places its root directory in a cluster, while FAT12 and FAT16 place it at a fixed
    // sector, so a different field is compared.
    if (O.FatType == 32)
        EXPECT_EQ(Match(Fsck, R"(Root directory start at cluster (\d+))"), Match(J, R"("root_cluster":(\d+))"));
    else
        EXPECT_EQ(Match(Fsck, R"(Root directory starts at byte \d+ \(sector (\d+)\))"),
                  Match(J, R"("root_sector":(\d+))"));
    // The label is the 11-character boot sector field, padded with spaces: INFO followed by seven
    // blanks.
    EXPECT_EQ("\"INFO       \"", Match(J, R"("label":("[^"]*"))"));
    // Freshly formatted: the FAT holds no chain, so clusters are taken as consecutive.
    EXPECT_EQ("0", Match(J, R"("fat_copy":(\d+))"));
    EXPECT_EQ("true", Match(J, R"("fat_unused":(\w+))"));
}

// Runs are named Fat12, Fat16 and Fat32 after their FAT type.
INSTANTIATE_TEST_SUITE_P(Mkfs, InfoTest,
                         ::testing::Values(InfoCase{12, 1440, 0}, InfoCase{16, 16384, 4}, InfoCase{32, 40000, 1}),
                         [](const auto& Info) { return "Fat" + std::to_string(Info.param.FatType); });

TEST(InfoCommand, TableShowsTheGeometryAndTheFatInUse) {
    if (!ToolsPresent())
        GTEST_SKIP() << "dosfstools or mtools missing";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 4;
    O.Label = "DEMO";
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    // After a 10000-byte file is written, fat copy must be 1 and the FAT must no longer look
    // unused. 4 sectors of 512 bytes give 2048 bytes per cluster.
    Img.PutFile("A.TXT", std::string(10000, 'a'));
    CommandResult R = Cli({"info", Img.Path()});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    for (const char* Line : {"fat type: FAT16\n", "sectors per cluster: 4\n", "bytes per cluster: 2048\n",
                             "number of fats: 2\n", "fat copy: 1\n", "fat looks unused: no\n",
                             "label: DEMO       \n", "root sector: "})
        EXPECT_NE(std::string::npos, R.Output.find(Line)) << Line << "\n" << R.Output;
}

// The FAT type comes from the cluster count; the root cluster from the boot sector.
TEST(InfoCommand, Fat32ImageOfTheFixtureBuilder) {
    TempDir Dir;
    // The builder's 70000 clusters must come back as cluster_count. With the chain set, the
    // expected answer is fat copy 1 and a FAT in use.
    FatImageBuilder B(32, 70000, 1);
    B.Boot.Label = "SHIFTED";
    B.SetChain({3, 4});
    B.WriteFile(Dir.File("v.img"));
    CommandResult R = Cli({"info", Dir.File("v.img"), "--json"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_EQ("70000", Match(R.Output, R"("cluster_count":(\d+))"));
    EXPECT_EQ("2", Match(R.Output, R"("root_cluster":(\d+))"));
    EXPECT_EQ("\"SHIFTED    \"", Match(R.Output, R"("label":("[^"]*"))"));
    EXPECT_EQ("1", Match(R.Output, R"("fat_copy":(\d+))"));
    EXPECT_EQ("false", Match(R.Output, R"("fat_unused":(\w+))"));
}

TEST(InfoCommand, UnusableSourcesExitWith2) {
    TempDir Dir;
    {
        // A 100000-byte file of zeros and a 4-byte file. The first must fail as unreadable and the
        // second as too small.
        std::string Zeros(100000, '\0');
        FILE* F = std::fopen(Dir.File("zeros.img").c_str(), "wb");
        ASSERT_TRUE(F);
        std::fwrite(Zeros.data(), 1, Zeros.size(), F);
        std::fclose(F);
        FILE* Small = std::fopen(Dir.File("small.img").c_str(), "wb");
        std::fputs("tiny", Small);
        std::fclose(Small);
    }
    FatImageBuilder B(16, 5000);
    // A FAT16 boot sector with 0 sectors per cluster must also be refused as unreadable.
    B.Boot.SectorsPerCluster = 0;
    B.WriteFile(Dir.File("spc0.img"));
    FatImageBuilder Ok(12, 100);
    Ok.WriteFile(Dir.File("ok.img"));

    struct Case { std::vector<std::string> Args; const char* Stderr; };
    // Each case must give status 2 and a message naming the problem. Its last argument identifies
    // the case in a failure.
    for (const Case& C : std::vector<Case>{
             {{"info", Dir.File("missing.img")}, "No such file or directory"},
             {{"info", Dir.Path().string()}, "neither an image file nor a block device"},
             {{"info", Dir.File("zeros.img")}, "Error reading the drive"},
             {{"info", Dir.File("spc0.img")}, "Error reading the drive"},
             {{"info", Dir.File("small.img")}, "too small"},
             {{"info", Dir.File("ok.img"), "--volume", "2"}, "no volume 2"},
             {{"info", Dir.File("ok.img"), "--volume", "0"}, "--volume counts from 1"},
             {{"info", Dir.File("ok.img"), "--volume", "x"}, "volume"},
             {{"info", "Q:"}, "no volume has the drive letter Q:"},
             {{"info"}, "missing SOURCE"},
         }) {
        CommandResult R = Cli(C.Args);
        EXPECT_EQ(2, R.ExitStatus) << C.Args.back() << "\n" << R.Output;
        EXPECT_NE(std::string::npos, R.Output.find(C.Stderr)) << C.Args.back() << "\n" << R.Output;
    }
    // The same image with --volume 1 works, so the --volume 2 refusal comes from the number and
    // not from the image.
    CommandResult R = Cli({"info", Dir.File("ok.img"), "--volume", "1"});
    EXPECT_EQ(0, R.ExitStatus) << R.Output;
}
