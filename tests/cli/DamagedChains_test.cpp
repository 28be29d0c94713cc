// stickmend-cli on sticks made by mkfs.fat and mtools and then damaged byte by byte: a folder
// whose chain loops, and a boot sector that counts far more clusters than the stick holds. Both
// list, scan and save what their clean originals do, each entry once.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

void Put(const std::string& Path, uint64_t Offset, uint32_t Value, int Width) {
    std::fstream Io(Path, std::ios::binary | std::ios::in | std::ios::out);
    Io.seekp(static_cast<std::streamoff>(Offset));
    for (int I = 0; I < Width; ++I)
        Io.put(static_cast<char>((Value >> (8 * I)) & 0xFF));
}

// Files under Root and their total size.
std::pair<size_t, uintmax_t> Saved(const fs::path& Root) {
    size_t Files = 0;
    uintmax_t Bytes = 0;
    for (auto& E : fs::recursive_directory_iterator(Root))
        if (E.is_regular_file()) {
            ++Files;
            Bytes += E.file_size();
        }
    return {Files, Bytes};
}

class DamagedChainsCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mshowfat"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }
    TempDir Dir;
};

} // namespace

// A 4 MiB FAT16 stick whose folder DIR (14 files, one cluster) has a FAT entry that names
// itself: without an end to the chain it was listed once per cluster of the volume.
TEST_F(DamagedChainsCli, LoopingFolderListsScansAndSavesAsTheCleanStick) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 4096;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("clean.img"), O);
    Img.Mmd("DIR");
    for (int I = 1; I <= 14; ++I)
        Img.PutFile("DIR/F" + std::to_string(I) + ".TXT", std::string(600, char('a' + I)));
    const std::string Clean = Img.Path(), Looping = Dir.File("looping.img");
    fs::copy_file(Clean, Looping);
    const uint32_t Folder = FirstClusterOf(Img, "DIR");
    for (uint32_t Fat = 0; Fat < 2; ++Fat) // reserved 1 sector, 32 sectors per FAT
        Put(Looping, (1 + Fat * 32) * 512 + 2 * Folder, Folder, 2);

    CommandResult CleanList = Cli({"ls", Clean, "-r", "--json"});
    CommandResult LoopList = Cli({"ls", Looping, "-r", "--json"});
    ASSERT_EQ(0, LoopList.ExitStatus) << LoopList.Output;
    EXPECT_EQ(15u, ParseCliEntries(LoopList.Output).size());
    EXPECT_EQ(CleanList.Output, LoopList.Output);

    CommandResult CleanScan = Cli({"scan", Clean, "--json"});
    CommandResult LoopScan = Cli({"scan", Looping, "--json"});
    EXPECT_EQ(0, LoopScan.ExitStatus) << LoopScan.Output;
    EXPECT_EQ(CleanScan.Output, LoopScan.Output);

    CommandResult Save = Cli({"save", Looping, "--to", Dir.File("out")});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    EXPECT_EQ(std::make_pair(size_t(14), uintmax_t(14 * 600)), Saved(Dir.File("out")));
}

// A 32 MiB FAT16 stick whose 32-bit total sector count was set to 0x7FFFFFFF: 536,870,870
// clusters by the boot sector (so FAT32), 8190 by its 64-sector FAT. info shows both; scan,
// ls and save keep to the 8190.
TEST_F(DamagedChainsCli, InflatedClusterCountKeepsToWhatTheStickHolds) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 32768;
    RealImage Img = RealImage::Create(Dir.File("big.img"), O);
    Img.Mmd("DIR");
    for (int I = 1; I <= 3; ++I)
        Img.PutFile("DIR/R" + std::to_string(I) + ".BIN", std::string(20000, char('0' + I)));
    Put(Img.Path(), 32, 0x7FFFFFFF, 4);

    CommandResult Info = Cli({"info", Img.Path()});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_NE(std::string::npos, Info.Output.find("cluster count: 536870870\n")) << Info.Output;
    EXPECT_NE(std::string::npos,
              Info.Output.find("usable clusters: 8190 (the boot sector counts 536870870; the FAT has entries "
                               "for only 8190)\n"))
        << Info.Output;
    CommandResult Json = Cli({"info", Img.Path(), "--json"});
    EXPECT_NE(std::string::npos,
              Json.Output.find("\"cluster_count\":536870870,\"usable_clusters\":8190,\"fat_clusters\":8190,"
                               "\"source_clusters\":16343"))
        << Json.Output;

    CommandResult Scan = Cli({"scan", Img.Path(), "--json"});
    EXPECT_EQ(0, Scan.ExitStatus) << Scan.Output;
    EXPECT_NE(std::string::npos, Scan.Output.find("but the FAT has no entries after cluster 8191")) << Scan.Output;
    EXPECT_NE(std::string::npos, Scan.Output.find("in clusters 2 to 8191")) << Scan.Output;
    // The folder is found again as a lost folder, with its three files.
    std::vector<CliEntry> Entries = ParseCliEntries(Scan.Output);
    EXPECT_EQ(4u, Entries.size()) << Scan.Output;

    CommandResult Short = Cli({"scan", Img.Path(), "--last", "100"});
    EXPECT_EQ(0, Short.ExitStatus) << Short.Output;
    EXPECT_NE(std::string::npos, Short.Output.find("in clusters 2 to 100")) << Short.Output;
    CommandResult Long = Cli({"scan", Img.Path(), "--last", "1000000"});
    EXPECT_EQ(0, Long.ExitStatus) << Long.Output;
    EXPECT_NE(std::string::npos, Long.Output.find("scanning clusters 2 to 8191")) << Long.Output;

    CommandResult List = Cli({"ls", Img.Path(), "-r", "--json"});
    EXPECT_LE(ParseCliEntries(List.Output).size(), 4u) << List.Output;

    // Saving what the scan found writes each of the three files once, at its size.
    CommandResult Save = Cli({"save", Img.Path(), "--to", Dir.File("out"), "--lost"});
    EXPECT_NE(std::string::npos, Save.Output.find("saved")) << Save.Output;
    std::pair<size_t, uintmax_t> Got = Saved(Dir.File("out"));
    EXPECT_EQ(3u, Got.first) << Save.Output;
    EXPECT_EQ(uintmax_t(60000), Got.second) << Save.Output;
}

// Live files whose chains end, loop or run into a free cluster before their size is covered,
// and a folder whose chain runs into a free cluster. The files are listed bad, saved whole
// from the clusters after their chains' ends (they were written in one run), and the save's
// summary names each; the folder lists what its chain holds, and says so in the log.
TEST_F(DamagedChainsCli, BrokenLiveChainsAreBadAndNamedInTheSummary) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 4096;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("broken.img"), O);
    auto Data = [](int K) {
        std::string S;
        while (S.size() < 3000)
            S += "file " + std::to_string(K) + " byte " + std::to_string(S.size()) + ";";
        return S.substr(0, 3000);
    };
    for (const char* Name : {"ENDS.BIN", "LOOPS.BIN", "FREE.BIN", "WHOLE.BIN"})
        Img.PutFile(Name, Data(Name[0]));
    Img.Mmd("DIR");
    for (int I = 1; I <= 40; ++I) // 42 records: three clusters
        Img.PutFile("DIR/F" + std::to_string(I) + ".TXT", "x");
    const uint32_t Ends = FirstClusterOf(Img, "ENDS.BIN"), Loops = FirstClusterOf(Img, "LOOPS.BIN"),
                   Free = FirstClusterOf(Img, "FREE.BIN"), Folder = FirstClusterOf(Img, "DIR");
    auto SetFat = [&](uint32_t Cluster, uint16_t Value) {
        for (uint32_t Fat = 0; Fat < 2; ++Fat) // reserved 1 sector, 32 sectors per FAT
            Put(Img.Path(), (1 + Fat * 32) * 512 + 2 * Cluster, Value, 2);
    };
    SetFat(Ends + 2, 0xFFFF);
    SetFat(Loops + 3, static_cast<uint16_t>(Loops + 1));
    SetFat(Free + 1, 0);
    SetFat(Folder, 0);

    CommandResult Ls = Cli({"ls", Img.Path(), "--json"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    std::map<std::string, std::string> Status;
    for (const CliEntry& E : ParseCliEntries(Ls.Output))
        Status[E.Name] = E.Status;
    EXPECT_EQ("bad", Status["ENDS.BIN"]);
    EXPECT_EQ("bad", Status["LOOPS.BIN"]);
    EXPECT_EQ("bad", Status["FREE.BIN"]);
    EXPECT_EQ("", Status["WHOLE.BIN"]);

    CommandResult Folder1 = Cli({"ls", Img.Path(), "DIR", "-v"});
    EXPECT_NE(std::string::npos, Folder1.Output.find("F14.TXT")) << Folder1.Output;
    EXPECT_EQ(std::string::npos, Folder1.Output.find("F15.TXT")) << Folder1.Output;
    EXPECT_NE(std::string::npos, Folder1.Output.find("chain runs into a free cluster after cluster " +
                                                     std::to_string(Folder)))
        << Folder1.Output;

    const std::string To = Dir.File("out");
    CommandResult Save = Cli({"save", Img.Path(), "--to", To, "ENDS.BIN", "LOOPS.BIN", "FREE.BIN", "WHOLE.BIN"});
    EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
    for (const char* Name : {"ENDS.BIN", "LOOPS.BIN", "FREE.BIN", "WHOLE.BIN"}) {
        std::ifstream In(To + "/" + Name, std::ios::binary);
        std::string Got((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        EXPECT_EQ(Data(Name[0]), Got) << Name;
    }
    EXPECT_NE(std::string::npos, Save.Output.find("3 files were saved with bytes that did not come from their own clusters"))
        << Save.Output;
    EXPECT_NE(std::string::npos, Save.Output.find("ENDS.BIN: its chain in FAT 1 ends after 3 of the 6 clusters"))
        << Save.Output;
    EXPECT_NE(std::string::npos, Save.Output.find("LOOPS.BIN: its chain in FAT 1 loops back to cluster " +
                                                  std::to_string(Loops + 1) + " after 4 of the 6 clusters"))
        << Save.Output;
    EXPECT_NE(std::string::npos, Save.Output.find("FREE.BIN: its chain in FAT 1 runs into a free cluster after 2 of the 6"))
        << Save.Output;
    EXPECT_EQ(std::string::npos, Save.Output.find("WHOLE.BIN:")) << Save.Output;
}
