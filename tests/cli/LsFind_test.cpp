// ls and find on images made by mkfs.fat and mtools, compared with what The Sleuth Kit's fls
// and istat list for the same image.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace stickmend::test;

namespace {

using Entry = CliEntry;

// A path as both tools can be compared on: below the category, "/" as separator, the deleted
// marker as TSK writes it ("_"). Letter case is compared as it is: both apply the case bits
// of 8.3 names (mtools writes hello.txt as HELLO TXT with both bits set).
std::string Normal(const Entry& E) {
    std::string P = E.Path;
    size_t Slash = P.find('\\');
    P = Slash == std::string::npos ? "" : P.substr(Slash + 1) + "\\";
    P += E.Name;
    std::replace(P.begin(), P.end(), '\\', '/');
    for (size_t At; (At = P.find("##")) != std::string::npos;)
        P.replace(At, 2, "_");
    return P;
}

struct FlsEntry {
    std::string Inode;
    bool Deleted = false, Dir = false;
    uint64_t Size = 0;
};

// fls -r -p -l: "d/d * 6:\tPATH\tmtime\tatime\tctime\tcrtime\tsize\tuid\tgid".
std::map<std::string, FlsEntry> Fls(const std::string& Image) {
    CommandResult R = RunCommand({"fls", "-r", "-p", "-l", Image});
    EXPECT_EQ(0, R.ExitStatus) << R.Output;
    std::map<std::string, FlsEntry> Out;
    std::istringstream In(R.Output);
    std::string Line;
    while (std::getline(In, Line)) {
        std::vector<std::string> Cols;
        std::stringstream S(Line);
        for (std::string C; std::getline(S, C, '\t');)
            Cols.push_back(C);
        if (Cols.size() < 7)
            continue;
        const std::string& Head = Cols[0];
        const std::string& Path = Cols[1];
        if (Path.empty() || Path[0] == '$' || Path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        FlsEntry E;
        E.Dir = Head.rfind("d/d", 0) == 0;
        E.Deleted = Head.find('*') != std::string::npos;
        E.Inode = Head.substr(Head.rfind(' ') + 1);
        E.Inode.pop_back(); // ':'
        E.Size = std::stoull(Cols[6]);
        Out[Path] = E;
    }
    return Out;
}

// The first sector of an inode as istat lists its sectors; 0 when it has none.
uint64_t IstatFirstSector(const std::string& Image, const std::string& Inode) {
    CommandResult R = RunCommand({"istat", Image, Inode});
    size_t P = R.Output.find("Sectors:");
    if (P == std::string::npos)
        return 0;
    std::istringstream In(R.Output.substr(P + 8));
    uint64_t Sector = 0;
    if (!(In >> Sector))
        return 0;
    return Sector;
}

// The verdict TSK's allocation map gives: a deleted entry is good when its first sector is
// not allocated to anything now.
std::string TskVerdict(const std::string& Image, uint64_t FirstSector) {
    if (FirstSector == 0)
        return "bad";
    CommandResult R = RunCommand({"blkstat", Image, std::to_string(FirstSector)});
    return R.Output.find("Not Allocated") != std::string::npos ? "good" : "bad";
}

class LsAgainstFls : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!ToolAvailable("fls") || !ToolAvailable("mcopy") || !ToolAvailable("mkfs.fat"))
            GTEST_SKIP() << "needs mkfs.fat, mtools and The Sleuth Kit";
        MkfsOptions O;
        O.FatType = GetParam();
        O.SizeKiB = GetParam() == 32 ? 40000 : GetParam() == 16 ? 16384 : 1440;
        O.Label = "TREETEST";
        Img = std::make_unique<RealImage>(RealImage::Create(Dir.File("v.img"), O));
        Img->Mmd("DCIM/2024");
        Img->Mmd("Old/Inner");
        Img->PutFile("hello.txt", "hello world");
        Img->PutFile("中文.txt", "zhong wen");
        Img->PutFile("DCIM/2024/A long picture name.jpg", std::string(3000, 'j'));
        Img->PutFile("Old/big.bin", std::string(5000, 'b'));
        Img->PutFile("Old/Inner/x.txt", "x");
        Img->PutFile("empty.txt", "");
        Img->PutFile("gone.bin", std::string(5000, 'g'));
        Img->PutFile("Deleted long name.txt", std::string(100, 'd'));
        Img->Mdel("gone.bin");
        Img->Mdel("Deleted long name.txt");
        // Takes the clusters gone.bin had (in another folder, so that gone.bin's record stays).
        Img->PutFile("DCIM/reuse.bin", std::string(5000, 'r'));
        Img->Mdeltree("Old");
    }
    TempDir Dir;
    std::unique_ptr<RealImage> Img;
};

} // namespace

TEST_P(LsAgainstFls, ListsEveryEntryAsTheSleuthKitDoes) {
    const std::string Image = Img->Path();
    std::map<std::string, FlsEntry> Tsk = Fls(Image);
    CommandResult Info = RunCommand({"fsstat", Image});
    uint64_t ClusterArea = 0, ClusterSize = 0;
    {
        size_t P = Info.Output.find("Cluster Area: ");
        ASSERT_NE(std::string::npos, P) << Info.Output;
        ClusterArea = std::stoull(Info.Output.substr(P + 14));
        P = Info.Output.find("Cluster Size: ");
        ClusterSize = std::stoull(Info.Output.substr(P + 14));
    }

    for (bool Deleted : {false, true}) {
        std::vector<std::string> Args = {"ls", Image, "-r", "--json"};
        if (Deleted)
            Args.push_back("--deleted");
        CommandResult R = Cli(Args);
        ASSERT_EQ(0, R.ExitStatus) << R.Output;
        std::set<std::string> Ours;
        for (const Entry& E : ParseCliEntries(R.Output)) {
            // The deleted view also holds the live folders that lead to deleted entries.
            if (Deleted && E.Kind == "live")
                continue;
            std::string Key = Normal(E);
            Ours.insert(Key);
            auto It = Tsk.find(Key);
            ASSERT_NE(Tsk.end(), It) << Key << " is not listed by fls";
            EXPECT_EQ(Deleted, It->second.Deleted) << Key;
            EXPECT_EQ(It->second.Dir, E.Dir) << Key;
            EXPECT_EQ(Deleted ? "deleted" : "live", E.Kind) << Key;
            if (!E.Dir) {
                EXPECT_EQ(It->second.Size, E.Size) << Key;
            }
            uint64_t Sector = IstatFirstSector(Image, It->second.Inode);
            uint64_t Cluster = Sector == 0 ? 0 : (Sector - ClusterArea) / (ClusterSize / 512) + 2;
            EXPECT_EQ(Cluster, E.FirstCluster) << Key;
            if (Deleted) {
                EXPECT_EQ(TskVerdict(Image, Sector), E.Status) << Key;
            }
        }
        for (const auto& [Path, E] : Tsk) {
            if (E.Deleted == Deleted) {
                EXPECT_TRUE(Ours.count(Path)) << Path << " is listed by fls only";
            }
        }
    }

    // The verdicts: clusters handed out again are bad, untouched ones good.
    std::map<std::string, std::string> Status;
    for (const Entry& E : ParseCliEntries(Cli({"ls", Image, "-r", "--json", "--deleted"}).Output))
        Status[E.Name] = E.Status;
    // mtools hands out the lowest free clusters on FAT12 and FAT16 (on FAT32 it goes on from
    // its last allocation, and the verdict was compared with TSK's allocation map above).
    if (GetParam() != 32) {
        EXPECT_EQ("bad", Status["##one.bin"]);
    }
    EXPECT_EQ("good", Status["Deleted long name.txt"]);
    EXPECT_EQ("good", Status["Old"]); // mixed case: kept as a long name, deleted with it
    EXPECT_EQ("good", Status["Inner"]);
    EXPECT_EQ("good", Status["##ig.bin"]);
    EXPECT_EQ("", Status["DCIM"]);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, LsAgainstFls, ::testing::Values(12, 16, 32));

TEST(LsCommand, TextPathsAndErrors) {
    if (!ToolAvailable("mcopy") || !ToolAvailable("mkfs.fat"))
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = 16;
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    Img.Mmd("DCIM/2024");
    Img.PutFile("DCIM/2024/中文.txt", "12345");
    Img.PutFile("DCIM/photo.jpg", "1");

    // A folder by display path, either separator, the category name optional, any case.
    for (const char* Path : {"DCIM/2024", "\\dcim\\2024\\", "All Files\\DCIM\\2024"}) {
        CommandResult R = Cli({"ls", Img.Path(), Path});
        EXPECT_EQ(0, R.ExitStatus) << Path << R.Output;
        EXPECT_NE(std::string::npos, R.Output.find("中文.txt")) << Path << R.Output;
        EXPECT_NE(std::string::npos, R.Output.find("         5  ")) << R.Output;
    }
    CommandResult File = Cli({"ls", Img.Path(), "DCIM/photo.jpg", "--json"});
    EXPECT_EQ(0, File.ExitStatus);
    std::vector<Entry> One = ParseCliEntries(File.Output);
    ASSERT_EQ(1u, One.size());
    EXPECT_EQ("All Files\\DCIM", One[0].Path);

    CommandResult Missing = Cli({"ls", Img.Path(), "NOPE"});
    EXPECT_EQ(2, Missing.ExitStatus);
    EXPECT_NE(std::string::npos, Missing.Output.find("is not a folder"));
    EXPECT_EQ(2, Cli({"ls", Dir.File("absent.img")}).ExitStatus);
    EXPECT_EQ(2, Cli({"ls"}).ExitStatus);
}

TEST(FindCommand, FollowsTheFindDialogsRules) {
    if (!ToolAvailable("mcopy") || !ToolAvailable("mkfs.fat"))
        GTEST_SKIP() << "needs mkfs.fat and mtools";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = 12;
    O.SizeKiB = 1440;
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    Img.Mmd("SUB");
    Img.PutFile("XABCX", "1");
    Img.PutFile("ABC.TXT", "1");
    Img.PutFile("AC", "1");
    Img.PutFile("SUB/中文.txt", "1");
    Img.PutFile("OLDABC.TXT", "1");
    Img.Mdel("OLDABC.TXT");

    auto Names = [&](const std::string& Pattern) {
        std::set<std::string> Out;
        for (const Entry& E : ParseCliEntries(Cli({"find", Img.Path(), Pattern, "--json"}).Output))
            Out.insert(E.Name);
        return Out;
    };
    EXPECT_EQ((std::set<std::string>{"XABCX", "ABC.TXT", "##LDABC.TXT"}), Names("abc"));
    // Without a dot the pattern is wrapped in "*": a?c finds every name holding A, one
    // character, C, but not AC.
    EXPECT_EQ((std::set<std::string>{"XABCX", "ABC.TXT", "##LDABC.TXT"}), Names("a?c"));
    EXPECT_EQ((std::set<std::string>{"ABC.TXT"}), Names("abc.txt"));
    std::set<std::string> Dotted = Names("*.*");
    EXPECT_FALSE(Dotted.count("XABCX"));
    EXPECT_FALSE(Dotted.count("SUB"));
    EXPECT_TRUE(Dotted.count("中文.txt"));
    EXPECT_EQ(5u + 1u, Names("").size()); // every entry, the deleted one included

    // The text line names the folder where the hit lies.
    CommandResult Text = Cli({"find", Img.Path(), "中文"});
    EXPECT_EQ(0, Text.ExitStatus);
    EXPECT_NE(std::string::npos, Text.Output.find("All Files\\SUB\\中文.txt")) << Text.Output;
    EXPECT_EQ(2, Cli({"find", Img.Path()}).ExitStatus);
}

TEST(LsCommand, RecursiveListingOfDeeplyNestedFoldersOnASmallStack) {
    // The root holds D, which holds D, and so on: as deep as the volume has clusters.
    const uint32_t Depth = 3000;
    FatImageBuilder B(16, Depth + 16);
    B.PutRecord(B.RootDir(), 0, FatImageBuilder::ShortEntry("D", AttrDirectory, 2, 0));
    for (uint32_t I = 0; I < Depth; ++I) {
        uint32_t C = 2 + I;
        B.SetFAT(C, B.EndOfChain());
        B.PutRecord(C, 0, FatImageBuilder::ShortEntry(".", AttrDirectory, C, 0));
        B.PutRecord(C, 1, FatImageBuilder::ShortEntry("..", AttrDirectory, I == 0 ? 0 : C - 1, 0));
        if (I + 1 < Depth)
            B.PutRecord(C, 2, FatImageBuilder::ShortEntry("D", AttrDirectory, C + 1, 0));
    }
    TempDir Dir;
    B.WriteFile(Dir.File("deep.img"));
    // A listing that recursed per folder, or freed the tree recursively, would overflow
    // this stack.
    CommandResult R = RunCommand(
        {"sh", "-c", "ulimit -s 512 && exec \"$0\" ls \"$1\" -r --json", STICKMEND_CLI, Dir.File("deep.img")});
    ASSERT_EQ(0, R.ExitStatus) << R.Output.substr(0, 2000);
    std::vector<Entry> Entries = ParseCliEntries(R.Output);
    ASSERT_EQ(Depth, Entries.size());
    EXPECT_EQ("All Files", Entries.front().Path);
    // The last entry lies Depth - 1 folders down: one "\D" per level.
    const std::string& Deepest = Entries.back().Path;
    size_t Levels = 0;
    for (size_t At = Deepest.find("\\D"); At != std::string::npos; At = Deepest.find("\\D", At + 2))
        ++Levels;
    EXPECT_EQ(Depth - 1, Levels);
}
