// A deleted folder whose directory needed several clusters, written by mtools with other files
// in between (so its clusters lie apart), where a cluster boundary falls between two entries:
// 40 files with 67-character names take seven records each, and the folder's first cluster
// (4 KiB, 128 records) holds "." and ".." and exactly 18 of them. Nothing at that boundary
// tells where the folder goes on; the driver's ascending allocation does. Every file must come
// back with its name, byte for byte, in the deleted view, and in the lost view after a format.
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

std::string Content(size_t Size, int Seed) {
    std::string S;
    while (S.size() < Size)
        S += "picture " + std::to_string(Seed) + " byte " + std::to_string(S.size()) + "; ";
    return S.substr(0, Size);
}

std::string LongName(const std::string& Prefix, int K) {
    char Number[8];
    std::snprintf(Number, sizeof Number, "%03d", K);
    return Prefix + Number + ".jpg";
}

std::string ReadLocal(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return In ? S.str() : std::string("(missing)");
}

struct Card {
    std::string Path;
    std::map<std::string, std::string> Files; // name -> content, of the deleted folder
    std::vector<uint32_t> FolderClusters;
};

constexpr int FolderFiles = 40;
const std::string Prefix = "Summer holiday at the lake with the whole family picture no ";

// FAT16, 4 KiB clusters; DCIM/100TRIP gets 40 files, and OTHER a file after every sixth, so the
// folder's second and third clusters lie among the data. Then DCIM/100TRIP is deleted.
Card MakeCard(const std::string& Path) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 8;
    RealImage Img = RealImage::Create(Path, O);
    Img.Mmd("DCIM/100TRIP");
    Img.Mmd("OTHER");
    Card C;
    C.Path = Path;
    for (int K = 1; K <= FolderFiles; ++K) {
        const std::string Name = LongName(Prefix, K);
        C.Files[Name] = Content(3000 + 397 * size_t(K), K);
        Img.PutFile("DCIM/100TRIP/" + Name, C.Files[Name]);
        if (K % 6 == 0)
            Img.PutFile("OTHER/other" + std::to_string(K) + ".dat", Content(5000, 1000 + K));
    }
    C.FolderClusters = ClustersOf(Img, "DCIM/100TRIP");
    Img.Mdeltree("DCIM/100TRIP");
    return C;
}

class DeletedFolderClusters : public RealImageScanTest<> {};

// The names of the files shown below Folder and the files' bytes as the save reads them.
void ExpectWhole(const Card& C, const std::string& SavedFolder) {
    for (auto& [Name, Bytes] : C.Files)
        EXPECT_EQ(Bytes, ReadLocal(SavedFolder + "/" + Name)) << Name;
}

} // namespace

TEST_F(DeletedFolderClusters, EveryFileOfTheDeletedFolderComesBackWithItsName) {
    ASSERT_EQ(67u, LongName(Prefix, 1).size());
    Card C = MakeCard(Dir.File("card.img"));
    // The folder's clusters lie apart, and its first one ends between two entries.
    ASSERT_EQ(3u, C.FolderClusters.size());
    ASSERT_NE(C.FolderClusters[0] + 1, C.FolderClusters[1]);
    ASSERT_NE(C.FolderClusters[1] + 1, C.FolderClusters[2]);

    // The engine's deleted view (free clusters, as the deleted view reads them).
    {
        ImageVolume V(C.Path);
        ASSERT_TRUE(V.Mounted);
        V.Drive->FATCopy = TFATdrive::FreeClustersChoice;
        auto& Deleted = static_cast<TFATDirectory&>(*V.Drive->DeletedFiles);
        Deleted.ReadDirectory(true, true);
        std::set<std::string> Names;
        Deleted.ForEachEntry(
            [&](TNode& Node, intptr_t) {
                if (auto* F = dynamic_cast<TFATFile*>(&Node))
                    if (F->GetPath(nullptr).find("00TRIP") != std::string::npos)
                        Names.insert(F->Name);
                return true;
            },
            true, 0, true, true);
        EXPECT_EQ(size_t(FolderFiles), Names.size());
    }

    CommandResult Ls = Cli({"ls", C.Path, "--deleted", "-r", "--json"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    std::set<std::string> Listed;
    for (const CliEntry& E : ParseCliEntries(Ls.Output))
        if (!E.Dir && E.Path == "Deleted Files\\DCIM\\##00TRIP") {
            EXPECT_EQ("good", E.Status) << E.Name;
            Listed.insert(E.Name);
        }
    std::set<std::string> Expected;
    for (auto& [Name, Bytes] : C.Files)
        Expected.insert(Name);
    EXPECT_EQ(Expected, Listed);

    const std::string To = Dir.File("saved");
    CommandResult Save = Cli({"save", C.Path, "--deleted", "--to", To, "--replace", "all"});
    EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
    ExpectWhole(C, To + "/DCIM/##00TRIP");
}

// Formatted again with the same geometry: the deleted folder is a lost folder's deleted
// subfolder, read the same way.
TEST_F(DeletedFolderClusters, AfterAFormatTheLostFolderHoldsThemAll) {
    Card C = MakeCard(Dir.File("card.img"));
    CommandResult Mkfs = RunCommand({"mkfs.fat", "-F", "16", "-s", "8", "--invariant", C.Path});
    ASSERT_EQ(0, Mkfs.ExitStatus) << Mkfs.Output;
    CommandResult Scan = Cli({"scan", C.Path, "--json"});
    ASSERT_EQ(0, Scan.ExitStatus) << Scan.Output;
    std::string Folder;
    std::set<std::string> Listed;
    for (const CliEntry& E : ParseCliEntries(Scan.Output))
        if (!E.Dir && C.Files.count(E.Name)) {
            Listed.insert(E.Name);
            Folder = E.Path;
        }
    EXPECT_EQ(C.Files.size(), Listed.size());
    ASSERT_NE("", Folder);
    const std::string To = Dir.File("saved");
    CommandResult Save = Cli({"save", C.Path, "--lost", "--to", To, "--replace", "all"});
    EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
    std::string Local = Folder.substr(std::string("Lost Files\\").size());
    for (char& Ch : Local)
        if (Ch == '\\')
            Ch = '/';
    ExpectWhole(C, To + "/" + Local);
}

// A folder that ended right at its cluster's end and never grew lies further back than the
// folder that grew afterwards: the later cluster is the growing folder's, not the finished
// one's, whichever of the two is read first.
TEST_F(DeletedFolderClusters, AFolderThatEndedAtItsClusterEndTakesNoOtherFolderCluster) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 8;
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    Img.Mmd("DONE");
    Img.Mmd("GROWN");
    std::map<std::string, std::string> Done, Grown;
    for (int K = 1; K <= 18; ++K) {
        const std::string Name = LongName("Finished folder, a picture; this long name holds 67 chars - ", K);
        Done[Name] = Content(2000 + 111 * size_t(K), K);
        Img.PutFile("DONE/" + Name, Done[Name]);
    }
    for (int K = 1; K <= 24; ++K) {
        const std::string Name = LongName(Prefix, K);
        Grown[Name] = Content(2500 + 97 * size_t(K), 100 + K);
        Img.PutFile("GROWN/" + Name, Grown[Name]);
    }
    ASSERT_EQ(67u, Done.begin()->first.size());
    ASSERT_EQ(1u, ClustersOf(Img, "DONE").size());
    ASSERT_EQ(2u, ClustersOf(Img, "GROWN").size());
    Img.Mdeltree("DONE");
    Img.Mdeltree("GROWN");

    std::set<std::string> DoneNames, GrownNames;
    for (auto& [N, B] : Done)
        DoneNames.insert(N);
    for (auto& [N, B] : Grown)
        GrownNames.insert(N);
    // The whole deleted view (the folders in the root's order), and each folder read alone.
    std::map<std::string, std::set<std::string>> Whole;
    CommandResult All = Cli({"ls", Img.Path(), "--deleted", "-r", "--json"});
    ASSERT_EQ(0, All.ExitStatus) << All.Output;
    for (const CliEntry& E : ParseCliEntries(All.Output))
        if (!E.Dir)
            Whole[E.Path].insert(E.Name);
    EXPECT_EQ(DoneNames, Whole["Deleted Files\\##ONE"]);
    EXPECT_EQ(GrownNames, Whole["Deleted Files\\##ROWN"]);
    for (auto [Path, Names] : {std::pair{"##ROWN", &GrownNames}, std::pair{"##ONE", &DoneNames}}) {
        CommandResult Ls = Cli({"ls", Img.Path(), std::string("Deleted Files\\") + Path, "--json"});
        ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
        std::set<std::string> Listed;
        for (const CliEntry& E : ParseCliEntries(Ls.Output))
            if (!E.Dir)
                Listed.insert(E.Name);
        EXPECT_EQ(*Names, Listed) << Path;
    }
}
