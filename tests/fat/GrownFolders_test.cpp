// A card whose folders grew while files were written into them one after another (mtools), so
// that each folder's clusters lie apart, with deleted files in every folder. Every reading
// choice must list every deleted entry, and give each deleted file back byte for byte.
#include "fat/ChainCursor.h"
#include "volume/DataSink.h"
#include "volume/FileReader.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

std::string Bytes(size_t Size, int Seed) {
    std::string S;
    while (S.size() < Size)
        S += "photo " + std::to_string(Seed) + " at " + std::to_string(S.size()) + "; ";
    return S.substr(0, Size);
}

class StringSink : public DataSink {
public:
    uint32_t Write(const void* Buffer, uint32_t Count) override {
        Bytes.append(static_cast<const char*>(Buffer), Count);
        return Count;
    }
    std::string Bytes;
};

// The card: folders and files written interleaved, a subfolder made inside DCIM/100CANON once
// that folder had grown, and a third of the files deleted in every folder. Deleted: display
// path below the category ("DCIM\100CANON\name") -> content.
struct GrownCard {
    std::string Path;
    std::map<std::string, std::string> Deleted, Live;
    std::vector<uint32_t> CanonClusters, OldClusters;
};

GrownCard MakeCard(const std::string& Path) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Path, O);
    const std::vector<std::string> Folders = {"DCIM/100CANON", "DCIM/101CANON", "MISC/NOTES", "MISC/OLD"};
    for (const auto& F : Folders)
        Img.Mmd(F);
    GrownCard Card;
    Card.Path = Path;
    std::map<std::string, std::string> All;
    auto Put = [&](const std::string& Folder, const std::string& Name, int Seed) {
        const std::string Content = Bytes(600 + 97 * Seed, Seed);
        Img.PutFile(Folder + "/" + Name, Content);
        std::string Shown = Folder + "\\" + Name;
        for (char& C : Shown)
            if (C == '/')
                C = '\\';
        All[Shown] = Content;
        return Shown;
    };
    std::vector<std::pair<std::string, std::string>> Written; // (image path, shown path)
    for (int K = 1; K <= 40; ++K) {
        const std::string& Folder = Folders[K % Folders.size()];
        // Three long-name records and the short entry: a 512-byte cluster holds four files.
        const std::string Name = "Holiday photo number " + std::to_string(100 + K) + ".jpg";
        Written.emplace_back(Folder + "/" + Name, Put(Folder, Name, K));
        if (K == 24) {
            // Its entry lies in a later cluster of DCIM/100CANON.
            Img.Mmd("DCIM/100CANON/Edited later");
        }
        if (K > 24 && K % 5 == 0)
            Written.emplace_back("DCIM/100CANON/Edited later/Edit " + std::to_string(K) + ".jpg",
                                 Put("DCIM/100CANON/Edited later", "Edit " + std::to_string(K) + ".jpg", 100 + K));
    }
    Card.CanonClusters = ClustersOf(Img, "DCIM/100CANON");
    // MISC/OLD goes as a whole (its folder grew too), the others lose a third of their files.
    Card.OldClusters = ClustersOf(Img, "MISC/OLD");
    for (size_t I = 0; I < Written.size(); ++I) {
        const bool InOld = Written[I].first.rfind("MISC/OLD/", 0) == 0;
        if (I % 3 != 1 && !InOld)
            continue;
        if (!InOld)
            Img.Mdel(Written[I].first);
        Card.Deleted[Written[I].second] = All[Written[I].second];
        All.erase(Written[I].second);
    }
    Img.Mdeltree("MISC/OLD");
    // A deleted 8.3 name shows its lost first letter as the deleted marker text.
    std::map<std::string, std::string> Shown;
    for (auto& [Path, Content] : Card.Deleted) {
        const std::string Old = "MISC\\OLD\\";
        Shown[Path.rfind(Old, 0) == 0 ? "MISC\\##LD\\" + Path.substr(Old.size()) : Path] = Content;
    }
    Card.Deleted = Shown;
    Card.Live = All;
    return Card;
}

class GrownFolders : public RealImageScanTest<> {};

// Every file below Top (the whole walk, as the window's tree and list show it), read as a
// save reads it with the FAT choice Choice: path -> what the file gave. The walk frees the
// folders it read for itself, so each file is read while it is visited.
struct Visited {
    uint8_t Status = 0;
    std::string Reason, Bytes;
    ReadPlan Plan;
};
std::map<std::string, Visited> FilesBelow(TFATDirectory& Top, bool Deleted, uint8_t Choice) {
    std::map<std::string, Visited> Out;
    Top.ReadDirectory(Deleted, Deleted);
    auto* Drive = Top.FATDrive();
    Top.ForEachEntry(
        [&](TNode& Node, intptr_t) {
            if (auto* F = dynamic_cast<TFATFile*>(&Node)) {
                // Below the category: "All Files\\DCIM" -> "DCIM".
                std::string Folder = F->GetPath(nullptr);
                const size_t Slash = Folder.find('\\');
                Folder = Slash == std::string::npos ? std::string() : Folder.substr(Slash + 1);
                Visited& V = Out[(Folder.empty() ? "" : Folder + "\\") + F->Name];
                V.Status = F->Status;
                V.Reason = F->StatusReason;
                ChainCursor Cursor;
                V.Plan = Drive->OpenFile(*F, Choice, Cursor);
                StringSink Sink;
                uint64_t Got = 0;
                CopyFileData(*Drive->OpenReader(*F, Choice), Sink, nullptr, Got);
                V.Bytes = Sink.Bytes;
            }
            return true;
        },
        Deleted, 0, true, Deleted);
    return Out;
}

} // namespace

TEST_F(GrownFolders, EveryReadingChoiceListsAndReadsEveryDeletedFile) {
    GrownCard Card = MakeCard(Dir.File("card.img"));
    // The folder whose later clusters hold deleted entries lies apart on the card.
    ASSERT_GE(Card.CanonClusters.size(), 3u);
    ASSERT_NE(Card.CanonClusters[1] + 1, Card.CanonClusters[2]);
    ASSERT_GE(Card.OldClusters.size(), 2u);
    ASSERT_GE(Card.Deleted.size(), 12u);

    struct Choice {
        const char* Name;
        uint8_t Value;
    };
    for (Choice C : {Choice{"no FAT", 0}, Choice{"FAT 1", 1}, Choice{"FAT 2", 2},
                     Choice{"free clusters only", TFATdrive::FreeClustersChoice}}) {
        SCOPED_TRACE(C.Name);
        ResetSectorTables();
        ImageVolume V(Card.Path);
        ASSERT_TRUE(V.Mounted);
        V.Drive->FATCopy = C.Value;
        auto Deleted = FilesBelow(static_cast<TFATDirectory&>(*V.Drive->DeletedFiles), true, C.Value);
        std::vector<std::string> Listed, Expected;
        for (auto& [Path, File] : Deleted)
            Listed.push_back(Path);
        for (auto& [Path, Content] : Card.Deleted)
            Expected.push_back(Path);
        EXPECT_EQ(Expected, Listed);
        for (auto& [Path, File] : Deleted) {
            auto It = Card.Deleted.find(Path);
            if (It == Card.Deleted.end())
                continue;
            EXPECT_EQ(It->second, File.Bytes) << Path;
            // Through a FAT copy, a freed chain is read over the free clusters, and said so.
            if (C.Value == 1 || C.Value == 2) {
                EXPECT_EQ(TFATdrive::FreeClustersChoice, File.Plan.Choice) << Path;
                EXPECT_NE(std::string::npos, File.Plan.Note.find("was freed")) << File.Plan.Note;
            } else {
                EXPECT_EQ("", File.Plan.Note) << Path;
            }
        }
        // Live folders are read along their chains whatever the choice: the live view too
        // lists every file, gives it whole, and none of them is bad.
        auto Live = FilesBelow(static_cast<TFATDirectory&>(*V.Drive->AllFiles), false, C.Value);
        EXPECT_EQ(Card.Live.size(), Live.size());
        for (auto& [Path, File] : Live) {
            ASSERT_EQ(1u, Card.Live.count(Path)) << Path;
            EXPECT_EQ(Card.Live[Path], File.Bytes) << Path;
            EXPECT_EQ(0, File.Status) << Path << ": " << File.Reason;
        }
    }
}

// The CLI's deleted view is the window's: ls --deleted -r lists what the engine's walk of the
// deleted category holds, and a save of it (the deleted view reads free clusters only) gives
// every deleted file back byte for byte; with --fat 1 too, and its summary says why.
TEST_F(GrownFolders, CliListsAndSavesTheDeletedTreeAsTheWindowShowsIt) {
    GrownCard Card = MakeCard(Dir.File("card.img"));
    std::vector<std::string> Window;
    {
        ImageVolume V(Card.Path);
        ASSERT_TRUE(V.Mounted);
        V.Drive->FATCopy = TFATdrive::FreeClustersChoice;
        for (auto& [Path, File] : FilesBelow(static_cast<TFATDirectory&>(*V.Drive->DeletedFiles), true,
                                             TFATdrive::FreeClustersChoice))
            Window.push_back(Path);
    }
    CommandResult Ls = Cli({"ls", Card.Path, "--deleted", "-r", "--json"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    std::vector<std::string> Cli;
    for (const CliEntry& E : ParseCliEntries(Ls.Output)) {
        if (E.Dir || E.Kind != "deleted")
            continue;
        std::string Folder = E.Path;
        const std::string Top = "Deleted Files";
        if (Folder.rfind(Top, 0) == 0)
            Folder = Folder.substr(Top.size());
        if (!Folder.empty() && Folder[0] == '\\')
            Folder = Folder.substr(1);
        Cli.push_back((Folder.empty() ? "" : Folder + "\\") + E.Name);
    }
    std::sort(Cli.begin(), Cli.end());
    EXPECT_EQ(Window, Cli);

    for (const char* Fat : {"", "1"}) {
        SCOPED_TRACE(std::string("--fat ") + Fat);
        const std::string To = Dir.File(std::string("saved") + Fat);
        std::vector<std::string> Args = {"save", Card.Path, "--deleted", "--to", To, "--replace", "all"};
        if (*Fat)
            Args.insert(Args.end(), {"--fat", Fat});
        CommandResult Save = stickmend::test::Cli(Args);
        EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
        for (auto& [Path, Content] : Card.Deleted) {
            std::string Local = Path;
            for (char& C : Local)
                if (C == '\\')
                    C = '/';
            std::ifstream In(To + "/" + Local, std::ios::binary);
            std::stringstream Got;
            Got << In.rdbuf();
            EXPECT_EQ(Content, Got.str()) << Path;
        }
        const bool Said = Has(Save.Output, "files were saved with bytes that did not come from their own clusters") &&
                          Has(Save.Output, "was freed; read over the free clusters");
        EXPECT_EQ(*Fat != 0, Said) << Save.Output;
    }
}
