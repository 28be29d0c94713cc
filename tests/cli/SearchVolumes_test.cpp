// Damaged cards through the CLI: a FAT32 volume without its boot sector read, listed and saved
// through its backup; search-volumes on a disk whose partition table is gone; --offset and
// --search --volume N opening what the table used to name.
#include "tests/devices/DamagedImages.h"
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace stickmend::test;

namespace {

// Keeps only the lines that begin with '{', so that only the per-volume JSON records count and any
// other text in the output is dropped. Output with no such line gives an empty vector, which the
// nothing-found case checks.
std::vector<std::string> JsonLines(const std::string& Output) {
    std::vector<std::string> Lines;
    std::istringstream In(Output);
    for (std::string Line; std::getline(In, Line);)
        if (!Line.empty() && Line[0] == '{')
            Lines.push_back(Line);
    return Lines;
}

// Fills Bytes chars with the low 8 bits of successive mt19937 draws. A fixed Seed gives the same
// content on every run, so saved files can be compared byte for byte; Bytes 0 gives an empty
// string.
std::string RandomText(size_t Bytes, uint32_t Seed) {
    std::mt19937 Random(Seed);
    std::string Text(Bytes, '\0');
    for (char& C : Text)
        C = static_cast<char>(Random());
    return Text;
}

class DamagedCardCli : public ::testing::Test {
protected:
    // GTEST_SKIP here skips the test body. Derived fixtures must check IsSkipped themselves,
    // because the skip only returns from this SetUp.
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy") || !ToolAvailable("sfdisk"))
            GTEST_SKIP() << "dosfstools, mtools or sfdisk missing";
    }
    // A fresh scratch directory for each test, holding the images and save targets it creates.
    TempDir Dir;
};

// The boot sector of a FAT32 card is zeroed: info names the backup, and every file is listed
// and saved with the bytes it was written with.
TEST_F(DamagedCardCli, Fat32WithoutBootSectorIsListedAndSavedFromTheBackup) {
    MkfsOptions O;
    O.FatType = 32;
    O.SizeKiB = 40000;
    // With one sector per cluster, the 70000-byte file spans 137 clusters and the 513-byte one
    // spans two. This makes the listing and save follow cluster chains across boundaries.
    O.SectorsPerCluster = 1;
    O.Label = "PHOTOS";
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    // Includes an empty file and one a single byte past a sector, so sizes 0 and 513 must both
    // come through the listing and the save.
    const std::vector<std::pair<std::string, std::string>> Files = {
        {"DCIM/100CANON/IMG_0001.JPG", RandomText(70000, 1)},
        {"DCIM/100CANON/IMG_0002.JPG", RandomText(513, 2)},
        {"NOTES.TXT", "short"},
        {"EMPTY.BIN", ""},
    };
    Img.Mmd("DCIM/100CANON");
    for (const auto& [Path, Content] : Files)
        Img.PutFile(Path, Content);
    // Zeroes the first sector of the image, where the volume's boot sector lies. From here on,
    // every command must read the volume through the backup boot sector.
    ASSERT_TRUE(OverwriteSectors(Img.Path(), 0, 1));

    CommandResult Info = Cli({"info", Img.Path()});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "boot sector: backup at sector 6")) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "fat type: FAT32"));
    CommandResult Json = Cli({"info", Img.Path(), "--json"});
    // The JSON form must hold both keys side by side in this order.
    EXPECT_TRUE(Has(Json.Output, "\"boot_sector\":\"backup\",\"boot_sector_at\":6")) << Json.Output;

    CommandResult Ls = Cli({"ls", Img.Path(), "-r", "--json"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    std::vector<CliEntry> Entries = ParseCliEntries(Ls.Output);
    // Entries are matched by leaf name alone, which is unambiguous only because the four names are
    // distinct.
    for (const auto& [Path, Content] : Files) {
        std::string Name = Path.substr(Path.rfind('/') + 1);
        auto It = std::find_if(Entries.begin(), Entries.end(), [&](const CliEntry& E) { return E.Name == Name; });
        ASSERT_NE(Entries.end(), It) << Name;
        EXPECT_EQ(Content.size(), It->Size) << Name;
    }

    const std::string Target = Dir.File("saved");
    CommandResult Save = Cli({"save", Img.Path(), "--to", Target, "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    // Each file must appear under its original relative path below Target with exactly the bytes
    // written, including the empty one.
    for (const auto& [Path, Content] : Files)
        EXPECT_EQ(Content, ReadLocal(std::filesystem::path(Target) / Path)) << Path;
}

// Pristine keeps its partition table as the reference. Damaged is a copy that each test
// overwrites.
class TwoVolumeCli : public DamagedCardCli {
protected:
    void SetUp() override {
        DamagedCardCli::SetUp();
        // The base SetUp may have skipped; without this return, images would be built without the
        // tools.
        if (IsSkipped())
            return;
        Pristine = Dir.File("pristine.img");
        ASSERT_TRUE(MakeTwoVolumeImage(Pristine, Dir.Path().string()));
        Damaged = Dir.File("damaged.img");
        std::filesystem::copy_file(Pristine, Damaged);
    }
    std::string Pristine, Damaged;
};

TEST_F(TwoVolumeCli, SearchVolumesListsWhatTheWipedTableNamed) {
    // Sector 0 holds the MBR. Sector 2048 is the FAT32 volume's primary boot sector, so that
    // volume can only be found through its backup, while the FAT16 one at 83968 stays intact.
    ASSERT_TRUE(OverwriteSectors(Damaged, 0, 1));
    ASSERT_TRUE(OverwriteSectors(Damaged, 2048, 1));
    // The empty mode adds no argument (*Mode is '\0'). Both plain and --deep search must give the
    // same two records in disk order.
    for (const char* Mode : {"", "--deep"}) {
        SCOPED_TRACE(Mode);
        std::vector<std::string> Args = {"search-volumes", Damaged, "--json"};
        if (*Mode)
            Args.push_back(Mode);
        CommandResult Run = Cli(Args);
        ASSERT_EQ(0, Run.ExitStatus) << Run.Output;
        std::vector<std::string> Lines = JsonLines(Run.Output);
        ASSERT_EQ(2u, Lines.size()) << Run.Output;
        // 2048 * 512 = 1048576 bytes, the first partition's start as a byte offset.
        EXPECT_EQ(2048u * 512, JsonNumberField(Lines[0], "offset"));
        EXPECT_EQ("FAT32", JsonStringField(Lines[0], "fat_type"));
        EXPECT_EQ("CARD32", JsonStringField(Lines[0], "label"));
        EXPECT_EQ("backup", JsonStringField(Lines[0], "boot"));
        EXPECT_EQ(83968u * 512, JsonNumberField(Lines[1], "offset"));
        EXPECT_EQ("FAT16", JsonStringField(Lines[1], "fat_type"));
        EXPECT_EQ("primary", JsonStringField(Lines[1], "boot"));
        // The reported size may not exceed the 32130-sector partition, 16450560 bytes.
        EXPECT_LE(JsonNumberField(Lines[1], "size"), 32130u * 512);
    }
    CommandResult Text = Cli({"search-volumes", Damaged});
    EXPECT_TRUE(Has(Text.Output, "FAT32 backup  CARD32")) << Text.Output;
}

TEST_F(TwoVolumeCli, OffsetAndSearchOpenTheVolumesTheTableNamed) {
    // Only the MBR is wiped here, so both boot sectors stay readable.
    ASSERT_TRUE(OverwriteSectors(Damaged, 0, 1));
    for (int N = 1; N <= 2; ++N) {
        SCOPED_TRACE(N);
        const std::string Volume = std::to_string(N);
        // The listing of the intact disk is the expected output that --search and --offset must
        // reproduce exactly.
        CommandResult Want = Cli({"ls", Pristine, "--volume", Volume});
        ASSERT_EQ(0, Want.ExitStatus) << Want.Output;
        EXPECT_TRUE(Has(Want.Output, N == 1 ? "CARD32.TXT" : "CARD16.TXT")) << Want.Output;
        CommandResult Searched = Cli({"ls", Damaged, "--search", "--volume", Volume, "--quiet"});
        EXPECT_EQ(0, Searched.ExitStatus);
        EXPECT_EQ(Want.Output, Searched.Output);
        // Volume 1 maps to 1048576 and volume 2 to 42991616.
        const std::string Offset = std::to_string((N == 1 ? 2048u : 83968u) * 512);
        CommandResult AtOffset = Cli({"ls", Damaged, "--offset", Offset});
        EXPECT_EQ(0, AtOffset.ExitStatus);
        EXPECT_EQ(Want.Output, AtOffset.Output);
    }
    // A volume found empty: the hint to scan it names the same way of finding it.
    const std::string Second = Damaged + "@@" + std::to_string(83968u * 512);
    // mtools' image@@offset form opens the volume at that byte offset. Deleting the only file
    // leaves volume 2 empty for the hint check below.
    ASSERT_EQ(0, std::system(("MTOOLS_SKIP_CHECK=1 mdel -i '" + Second + "' ::/CARD16.TXT").c_str()));
    CommandResult Empty = Cli({"ls", Damaged, "--search", "--volume", "2", "--quiet"});
    EXPECT_EQ(0, Empty.ExitStatus) << Empty.Output;
    EXPECT_TRUE(Has(Empty.Output, "scan " + Damaged + " --search --volume 2'")) << Empty.Output;
    // Without a table the damaged disk is read as one volume, which does not mount.
    EXPECT_EQ(2, Cli({"ls", Damaged}).ExitStatus);
    // image takes the same choice: the bytes of the found volume.
    const std::string Copy = Dir.File("second.img");
    // Only the found volume's bytes are copied. info opens the copy with no options and must read
    // label CARD16, so the copy starts at that volume's boot sector.
    CommandResult Image = Cli({"image", Damaged, Copy, "--search", "--volume", "2", "--quiet"});
    ASSERT_EQ(0, Image.ExitStatus) << Image.Output;
    EXPECT_TRUE(Has(Cli({"info", Copy}).Output, "label: CARD16"));
}

TEST_F(TwoVolumeCli, NothingFoundAndMisusedOptions) {
    const std::string Random = Dir.File("random.img");
    // 8u << 20 is 8388608 bytes from the default fixed seed, so the file is the same on every run.
    // search-volumes is expected to exit 1 on it with no JSON record.
    ASSERT_TRUE(MakeRandomFile(Random, 8u << 20));
    CommandResult None = Cli({"search-volumes", Random, "--json"});
    EXPECT_EQ(1, None.ExitStatus);
    EXPECT_TRUE(JsonLines(None.Output).empty()) << None.Output;
    EXPECT_TRUE(Has(None.Output, "no FAT or exFAT volume found"));
    EXPECT_EQ(1, Cli({"search-volumes", Random, "--deep"}).ExitStatus);

    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    // Every misuse must exit 2 and name the problem. For example, 118784 * 512 is the whole image
    // size, so that offset leaves nothing to read, and 1000 is not a multiple of 512.
    const std::vector<Case> Cases = {
        {{"info", Pristine, "--offset", "1000"}, "not a multiple of 512"},
        {{"info", Pristine, "--offset", "1048576", "--volume", "1"}, "neither --volume nor --search"},
        {{"info", Pristine, "--offset", std::to_string(118784u * 512)}, "leaves no sector"},
        {{"info", Pristine, "--offset", "x"}, "takes a whole number"},
        {{"info", Pristine, "--deep"}, "--deep goes with --search"},
        {{"info", Random, "--search"}, "found 0 FAT or exFAT volumes"},
        {{"search-volumes"}, "missing SOURCE"},
        {{"search-volumes", Pristine, "--volume", "1"}, "does not apply"},
        {{"zero", Pristine, "--offset", "0", "--yes"}, "does not apply"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Message);
        CommandResult Run = Cli(C.Args);
        EXPECT_EQ(2, Run.ExitStatus) << Run.Output;
        EXPECT_TRUE(Has(Run.Output, C.Message)) << Run.Output;
    }
}

// exFAT volumes without a partition table: search-volumes names their type, and --search
// opens them for ls, the one without its main boot sector through its backup region.
TEST(ExFATSearchCli, SearchVolumesListsAndOpensExFATVolumes) {
    // A plain TEST without the fixture, so it checks for its own tools.
    if (!ToolAvailable("mkfs.exfat") || !ToolAvailable("sfdisk"))
        GTEST_SKIP() << "needs mkfs.exfat and sfdisk";
    TempDir Dir;
    const std::string Card = Dir.File("card.img");
    ASSERT_TRUE(MakeTablelessExFATCard(Card, Dir.Path().string()));
    CommandResult Run = Cli({"search-volumes", Card, "--deep", "--json"});
    ASSERT_EQ(0, Run.ExitStatus) << Run.Output;
    const std::vector<std::string> Lines = JsonLines(Run.Output);
    ASSERT_EQ(2u, Lines.size()) << Run.Output;
    // Records come in disk order. ODDEX sits at sector 1001 with its primary boot sector intact;
    // ALIGNED at 20480 had its first sector zeroed and must be reported as read through its
    // backup.
    const char* Labels[] = {"ODDEX", "ALIGNED"};
    const uint64_t Starts[] = {ExFATOddStart, ExFATAlignedStart};
    for (size_t I = 0; I < 2; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Starts[I] * 512, JsonNumberField(Lines[I], "offset"));
        // Both volumes must report exactly 16384 * 512 = 8388608 bytes.
        EXPECT_EQ(ExFATCardSectors * 512, JsonNumberField(Lines[I], "size"));
        EXPECT_EQ("exFAT", JsonStringField(Lines[I], "volume_type"));
        EXPECT_EQ(Labels[I], JsonStringField(Lines[I], "label"));
        EXPECT_EQ(I == 0 ? "primary" : "backup", JsonStringField(Lines[I], "boot"));
        // The same --deep search as above is used, so volume numbers I + 1 match the record order
        // checked here.
        CommandResult Ls = Cli({"ls", Card, "--search", "--deep", "--volume", std::to_string(I + 1), "--quiet"});
        EXPECT_EQ(0, Ls.ExitStatus) << Ls.Output;
        EXPECT_TRUE(Has(Ls.Output, std::string(Labels[I]) + ".TXT")) << Ls.Output;
    }
    CommandResult Text = Cli({"search-volumes", Card});
    EXPECT_TRUE(Has(Text.Output, "exFAT backup  ALIGNED")) << Text.Output;
}

} // namespace
