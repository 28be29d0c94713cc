// Folders read as consecutive clusters (no FAT followed, as after a format): a folder ends where
// the next cluster is no directory cluster of its own, that is when that cluster's records
// fail the plausibility test of the lost-data scan or when it starts with "." and ".." (the
// first cluster of another folder). The rule holds for the live and the deleted view, the
// scan's walks and saving.
#include "fat/DirectoryRecord.h"
#include "fat/TFATAnalyser.h"
#include "tests/fat/DirectoryTestSupport.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/RealImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t FolderA = 10; // one cluster of 512 bytes: 16 records, no end marker
constexpr uint32_t After = 11;   // the cluster that follows it

enum class Next { FileData, OtherFolder, ForeignDirectoryCluster, Continuation };

struct NextCase {
    const char* Name;
    Next What;
};

std::set<std::string> Names(TFATDirectory& D) {
    std::set<std::string> S;
    for (auto& C : *D.Children)
        S.insert(C->IsDirectory() ? static_cast<TCustomDirectory&>(*C).Name
                                  : static_cast<TCustomFile&>(*C).Name);
    return S;
}

// FAT16 without FAT chains (so it mounts with no FAT followed): the root holds folder A at
// cluster 10, whose cluster is full (". ", ".." and 14 files); cluster 11 holds what the case
// says.
FatImageBuilder Volume(Next What, std::set<std::string>& ExpectedInA) {
    FatImageBuilder B(16, 5000);
    B.PutRecord(0, 0, FatImageBuilder::ShortEntry("A", AttrDirectory, FolderA, 0));
    B.PutRecord(FolderA, 0, FatImageBuilder::ShortEntry(".", AttrDirectory, FolderA, 0));
    B.PutRecord(FolderA, 1, FatImageBuilder::ShortEntry("..", AttrDirectory, 0, 0));
    for (uint32_t I = 0; I < 14; ++I) {
        std::string N = "FILE" + std::to_string(10 + I) + ".TXT";
        B.PutRecord(FolderA, 2 + I, FatImageBuilder::ShortEntry(N, AttrArchive, 100 + I, 1000));
        ExpectedInA.insert(N);
    }
    switch (What) {
    case Next::FileData: {
        // A file's data whose 32-byte pieces read as records with names, huge sizes and
        // clusters past the volume, up to a zero record in the next cluster.
        for (uint32_t I = 0; I < 16; ++I) {
            DirRecord R = FatImageBuilder::ShortEntry("JUNK" + std::to_string(10 + I) + ".BIN",
                                                      AttrArchive, 0x7F7F7F7F, 0xF0F0F0F0);
            B.PutRecord(After, I, R);
        }
        break;
    }
    case Next::OtherFolder:
        B.PutRecord(After, 0, FatImageBuilder::ShortEntry(".", AttrDirectory, After, 0));
        B.PutRecord(After, 1, FatImageBuilder::ShortEntry("..", AttrDirectory, 0, 0));
        B.PutRecord(After, 2, FatImageBuilder::ShortEntry("B1.TXT", AttrArchive, 200, 10));
        B.PutRecord(After, 3, FatImageBuilder::ShortEntry("B2.TXT", AttrArchive, 201, 10));
        break;
    case Next::ForeignDirectoryCluster: {
        // A ends with the first two records of a three-record long name whose rest lies in
        // A's second cluster elsewhere; the next cluster belongs to another directory (its
        // records are all plausible but start a run of their own).
        DirRecord Cut = FatImageBuilder::ShortEntry("STRADD~1.TXT", AttrArchive, 120, 100);
        std::vector<DirRecord> Open = FatImageBuilder::LongNameRun("A name of thirty characters.txt", Cut);
        B.PutRecord(FolderA, 14, Open.at(0));
        B.PutRecord(FolderA, 15, Open.at(1));
        ExpectedInA.erase("FILE22.TXT");
        ExpectedInA.erase("FILE23.TXT");
        DirRecord Other = FatImageBuilder::ShortEntry("OTHERF~1.TXT", AttrArchive, 500, 100);
        uint32_t Slot = 0;
        for (const DirRecord& R : FatImageBuilder::LongNameRun("Other folder's file.txt", Other))
            B.PutRecord(After, Slot++, R);
        B.PutRecord(After, Slot++, Other);
        B.PutRecord(After, Slot++, FatImageBuilder::ShortEntry("SUB", AttrDirectory, 501, 0));
        break;
    }
    case Next::Continuation: {
        // A's second cluster: a long-named file, an empty file (first cluster 0), a deleted
        // file and a subfolder.
        DirRecord Long = FatImageBuilder::ShortEntry("HOLIDA~1.JPG", AttrArchive, 300, 5000);
        std::vector<DirRecord> Run = FatImageBuilder::LongNameRun("Holiday photo.jpg", Long);
        uint32_t Slot = 0;
        for (const DirRecord& R : Run)
            B.PutRecord(After, Slot++, R);
        B.PutRecord(After, Slot++, Long);
        B.PutRecord(After, Slot++, FatImageBuilder::ShortEntry("EMPTY.TXT", AttrArchive, 0, 0));
        DirRecord Gone = FatImageBuilder::ShortEntry("GONE.TXT", AttrArchive, 301, 10);
        FatImageBuilder::MarkDeleted(Gone);
        B.PutRecord(After, Slot++, Gone);
        B.PutRecord(After, Slot++, FatImageBuilder::ShortEntry("SUBDIR", AttrDirectory, 400, 0));
        B.PutRecord(400, 0, FatImageBuilder::ShortEntry(".", AttrDirectory, 400, 0));
        B.PutRecord(400, 1, FatImageBuilder::ShortEntry("..", AttrDirectory, FolderA, 0));
        ExpectedInA.insert({"Holiday photo.jpg", "EMPTY.TXT", "SUBDIR"});
        break;
    }
    }
    return B;
}

class ConsecutiveFolders : public ::testing::TestWithParam<NextCase> {};

} // namespace

TEST_P(ConsecutiveFolders, FolderEndsWhereTheNextClusterIsNotItsOwn) {
    const Next What = GetParam().What;
    std::set<std::string> Expected;
    MountedBuilder M(Volume(What, Expected), 0);
    ASSERT_EQ(0, M.Drive->FATCopy);
    ChildNames(M.All());
    auto* A = dynamic_cast<TFATDirectory*>(FindChild(M.All(), "A"));
    ASSERT_NE(nullptr, A);

    // The live view.
    A->ReadDirectory(false, true);
    EXPECT_EQ(Expected, Names(*A));

    // The deleted view: the folders, and only the deleted files (none of the junk).
    A->ReadDirectory(true, true);
    std::set<std::string> Deleted = Names(*A);
    std::set<std::string> ExpectedDeleted;
    if (What == Next::Continuation)
        ExpectedDeleted = {"\xE5" "ONE.TXT", "SUBDIR"};
    EXPECT_EQ(ExpectedDeleted, Deleted);
    A->Children.reset();

    // Saving the folder writes exactly its entries.
    TempDir Out;
    ScriptedMessageBox Boxes;
    bool ReplaceFiles = true, ReplaceFolders = true;
    M.Drive->SaveFolder(*A, Out.Path().string() + "/", ReplaceFiles, ReplaceFolders, nullptr, 0,
                        false, false, false);
    std::set<std::string> Saved;
    for (auto& E : fs::directory_iterator(Out.Path() / "A"))
        Saved.insert(E.path().filename().string());
    Expected.erase("SUBDIR"); // not recursive
    EXPECT_EQ(Expected, Saved);

    // The scan's walk of A does not take the next cluster for A's: another folder's first
    // cluster, and a directory cluster that no folder reaches, stay to be found as lost
    // folders of their own.
    ScanRun S;
    S.Run(*M.Drive);
    std::vector<std::string> Lost = LostNames(*M.Drive);
    const bool FoundB = std::find(Lost.begin(), Lost.end(), "Lost Folder11") != Lost.end();
    EXPECT_EQ(What == Next::OtherFolder || What == Next::ForeignDirectoryCluster, FoundB);
}

INSTANTIATE_TEST_SUITE_P(NextCluster, ConsecutiveFolders,
                         ::testing::Values(NextCase{"FileData", Next::FileData},
                                           NextCase{"OtherFolder", Next::OtherFolder},
                                           NextCase{"ForeignDirectoryCluster",
                                                    Next::ForeignDirectoryCluster},
                                           NextCase{"Continuation", Next::Continuation}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

std::string Text(size_t Size, int Seed) {
    std::string S;
    while (S.size() < Size)
        S += "line " + std::to_string(Seed) + " of a plain text file, nothing to recognise\n";
    return S.substr(0, Size);
}

class FormattedFolders : public RealImageScanTest<::testing::TestWithParam<int>> {};

} // namespace

// A volume filled by mtools with folders of long-named files, each folder's directory two
// clusters of 512 bytes, and formatted again by mkfs.fat. The folders were made back to back
// (each folder's first cluster is followed by the next folder's), their files came after, so
// that a directory's second cluster lies behind its files' data; one folder (MOVED) got its
// files moved in and has its two directory clusters one after the other. Every folder's
// fifth file has its long name in the first cluster and its short entry (LONGFI~5.TXT, the
// same in every folder) in the second. The scan and the lost view list no entry that was not
// on the volume, and every file of every folder with its long name. On FAT32 the old root's
// second cluster survives the format: it is a lost folder of its own, and the folders whose
// entries lie in it are listed inside it instead of at the top.
TEST_P(FormattedFolders, ListNothingThatWasNotThere) {
    const int FatType = GetParam();
    MkfsOptions O;
    O.FatType = FatType;
    O.SizeKiB = FatType == 32 ? 34000 : 4096;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("stick.img"), O);

    constexpr int Folders = 6, FilesPerFolder = 7;
    // ".", ".." and 3 records per file (two long-name records and the short entry): the
    // first 4 files lie in the first cluster of 16 records, the fifth straddles the two.
    std::map<std::string, std::vector<std::string>> Files; // folder -> long names in order
    for (int F = 1; F <= Folders; ++F)
        Img.Mmd("Folder number " + std::to_string(F));
    Img.Mmd("Holding place");
    for (int F = 1; F <= Folders; ++F) {
        std::string Folder = "Folder number " + std::to_string(F);
        std::vector<std::string> Args = {"-m"};
        std::vector<std::string> Local;
        for (int K = 1; K <= FilesPerFolder; ++K) {
            std::string Name =
                "Long file name " + std::to_string(F) + "-" + std::to_string(K) + ".txt";
            Local.push_back(Dir.File(Name));
            std::ofstream(Local.back(), std::ios::binary) << Text(700, F * 100 + K);
            Files[Folder].push_back(Name);
        }
        Args.insert(Args.end(), Local.begin(), Local.end());
        Args.push_back("::/" + Folder + "/");
        CommandResult R = Img.Mtools("mcopy", Args);
        ASSERT_EQ(0, R.ExitStatus) << R.Output;
        for (const std::string& L : Local)
            fs::remove(L);
    }
    for (int K = 1; K <= FilesPerFolder; ++K) {
        std::string Name = "Moved file number " + std::to_string(K) + ".txt";
        Img.PutFile("Holding place/" + Name, Text(600, 900 + K));
        Files["MOVED"].push_back(Name);
    }
    Img.PutFile("Holding place/Empty one.txt", "");
    Files["MOVED"].push_back("Empty one.txt");
    Img.Mmd("MOVED");
    for (const std::string& Name : Files["MOVED"])
        ASSERT_EQ(0,
                  Img.Mtools("mmove", {"::/Holding place/" + Name, "::/MOVED/" + Name}).ExitStatus);

    std::map<uint32_t, std::string> FolderAt;
    for (auto& [Folder, Names] : Files)
        FolderAt[FirstClusterOf(Img, Folder)] = Folder;
    // "Holding place" keeps only the deleted entries of the files moved away: its clusters are
    // lost folders of deleted entries (in the old root's surviving cluster on FAT32).
    std::set<uint32_t> Holding;
    {
        std::string Chain = Img.Mtools("mshowfat", {"::/Holding place"}).Output;
        for (size_t Lt = Chain.find('<'); Lt != std::string::npos; Lt = Chain.find('<', Lt + 1))
            Holding.insert(static_cast<uint32_t>(std::stoul(Chain.substr(Lt + 1))));
        ASSERT_FALSE(Holding.empty()) << Chain;
    }
    // The root's clusters after its first (FAT32 only: "::/ <2> <9>").
    std::set<uint32_t> RootLater;
    if (FatType == 32) {
        std::string Chain = Img.Mtools("mshowfat", {"::/"}).Output;
        for (size_t Lt = Chain.find('<'); Lt != std::string::npos; Lt = Chain.find('<', Lt + 1))
            RootLater.insert(static_cast<uint32_t>(std::stoul(Chain.substr(Lt + 1))));
        RootLater.erase(RootLater.begin());
        ASSERT_FALSE(RootLater.empty());
    }
    for (int F = 1; F < Folders; ++F)
        ASSERT_EQ(FirstClusterOf(Img, "Folder number " + std::to_string(F)) + 1,
                  FirstClusterOf(Img, "Folder number " + std::to_string(F + 1)))
            << "the folders lie back to back";

    CommandResult R = RunCommand(
        {"mkfs.fat", "-F", std::to_string(FatType), "-s", "1", "--invariant", Img.Path()});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    ASSERT_EQ(0, V.Drive->FATCopy);
    GlobalCacheEnabled = true;
    V.Device.ReadAhead = 256;
    ScanRun S(false);
    S.Run(*V.Drive);

    // Each folder is found once: at the top, or inside the old root's surviving cluster.
    std::set<std::string> ExpectedLost, FoundLost;
    for (auto& [Cluster, Folder] : FolderAt)
        ExpectedLost.insert("Lost Folder" + std::to_string(Cluster));
    for (uint32_t Cluster : RootLater)
        ExpectedLost.insert("Lost Folder" + std::to_string(Cluster));
    std::vector<TFATDirectory*> Found;
    for (auto& Node : *V.Drive->LostFiles->Children) {
        auto* D = dynamic_cast<TFATDirectory*>(Node.get());
        ASSERT_NE(nullptr, D) << "no lost files on this volume";
        if (Holding.count(D->FirstCluster)) {
            for (auto& Child : *D->Children) {
                auto* File = dynamic_cast<TCustomFile*>(Child.get());
                EXPECT_TRUE(File && File->Kind == 1) << "only deleted entries are left in " << D->Name;
            }
            continue;
        }
        FoundLost.insert(D->Name);
        if (!RootLater.count(D->FirstCluster)) {
            Found.push_back(D);
            continue;
        }
        D->ReadDirectory(false, true);
        ASSERT_NE(nullptr, D->Children);
        for (auto& Child : *D->Children) {
            auto* Sub = dynamic_cast<TFATDirectory*>(Child.get());
            ASSERT_NE(nullptr, Sub) << "the root held folders only";
            if (Sub->Name == "Holding place")
                continue;
            EXPECT_TRUE(FolderAt.count(Sub->FirstCluster)) << Sub->Name;
            // A long name whose first records lay in the root's first cluster went with it:
            // the folder keeps its short name.
            EXPECT_TRUE(Sub->Name == FolderAt[Sub->FirstCluster] || Sub->Name.rfind("FOLDER~", 0) == 0)
                << Sub->Name;
            EXPECT_TRUE(FoundLost.insert("Lost Folder" + std::to_string(Sub->FirstCluster)).second)
                << Sub->Name << " is listed twice";
        }
        for (auto& Child : *D->Children)
            if (auto* Sub = dynamic_cast<TFATDirectory*>(Child.get()); Sub && FolderAt.count(Sub->FirstCluster))
                Found.push_back(Sub);
    }
    EXPECT_EQ(ExpectedLost, FoundLost);

    for (TFATDirectory* D : Found) {
        ASSERT_TRUE(FolderAt.count(D->FirstCluster));
        const std::string& Folder = FolderAt[D->FirstCluster];
        const std::vector<std::string>& Real = Files[Folder];
        for (bool DeletedView : {false, true}) {
            D->ReadDirectory(DeletedView, true);
            ASSERT_NE(nullptr, D->Children);
            std::set<std::string> Listed = Names(*D);
            for (const std::string& N : Listed)
                EXPECT_TRUE(std::find(Real.begin(), Real.end(), N) != Real.end())
                    << Folder << " lists '" << N << "', which was not in it";
            if (DeletedView) {
                EXPECT_TRUE(Listed.empty()) << Folder << " held no deleted entries";
                continue;
            }
            for (const std::string& Name : Real)
                EXPECT_TRUE(Listed.count(Name)) << Folder << " misses '" << Name << "'";
        }
        D->Children.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(FatTypes, FormattedFolders, ::testing::Values(16, 32),
                         [](const auto& Info) { return "FAT" + std::to_string(Info.param); });
