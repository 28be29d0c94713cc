// An exFAT card written and deleted from by the real driver (exfat-fuse): the volume's
// label, bitmap and up-case table, its folders, and every file read back byte for byte, live
// and deleted, contiguous and fragmented.
#include "exfat/ExFATVolume.h"
#include "sector/FileByteSource.h"
#include "tests/exfat/ExFATCard.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// The set of Path ("A/B/c.txt") reached from the root through live folders; the last part
// may be deleted when Deleted.
bool FindSet(ExFATVolume& V, const std::string& Path, ExFATEntrySet& Out, bool Deleted = false) {
    // Walks Path one part at a time from the root, replacing Folder with the plan of each folder
    // found, so Out ends as the set of the last part.
    ExFATReadPlan Folder = V.RootPlan();
    size_t From = 0;
    for (;;) {
        // For "A/B/c.txt": From 0 gives Part "A", From 2 gives "B", and From 4 finds no slash, so
        // Part is "c.txt" and Last is true.
        const size_t Slash = Path.find('/', From);
        const std::string Part = Path.substr(From, Slash == std::string::npos ? std::string::npos : Slash - From);
        const bool Last = Slash == std::string::npos;
        ExFATDirectoryEntries E;
        // Deleted sets are asked for only in the last folder read; the folders on the way are read
        // as live ones.
        V.ReadFolder(Folder, Last && Deleted, E);
        bool Found = false;
        // There is no break, so when two sets match, the later one in the folder wins. On the way
        // any set of that name is taken; at the end its InUse must be the opposite of Deleted.
        for (const auto& S : E.Sets)
            if (S.Name == Part && (!Last || S.InUse != Deleted)) {
                Out = S;
                Found = true;
            }
        if (!Found)
            return false;
        if (Last)
            return true;
        Folder = V.Plan(Out);
        From = Slash + 1;
    }
}

std::string ReadAll(ExFATVolume& V, const ExFATReadPlan& P) {
    // Sized to the plan's byte count and read from offset 0; a failed read is only recorded, so
    // the caller's comparison still runs.
    std::string Data(size_t(P.Bytes), '\0');
    EXPECT_TRUE(V.Read(P, 0, Data.data(), Data.size()));
    return Data;
}

} // namespace

class ExFATVolumeCard : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails where the formatter or the mount is not at hand; the label and
        // the 4K clusters are what MountsWithLabelBitmapAndUpCase checks.
        if (!ToolAvailable("mkfs.exfat"))
            GTEST_SKIP() << "needs mkfs.exfat";
        Card = std::make_unique<ExFATCard>(Dir.File("card.img"), 64, std::vector<std::string>{"-L", "CARD", "-c", "4K"});
        auto M = Card->Mount();
        if (!M.Ok)
            GTEST_SKIP() << M.Why;
        M.Write("DCIM/100CANON/IMG_0001.JPG", Photo);
        M.Write("写真/東京タワーの夜景とスカイツリーの長い名前.jpg", Cjk);
        // Fragmented: Frag's second part is written after Other took the clusters behind it.
        M.Write("Frag.bin", FragA);
        M.Write("Other.bin", Other);
        {
            std::ofstream Out(M.Root + "/Frag.bin", std::ios::binary | std::ios::app);
            Out.write(FragB.data(), std::streamsize(FragB.size()));
        }
        // Gone.mov and GoneFrag.bin repeat the layout above for files that will be deleted, with
        // Spacer.bin in Other's place.
        M.Write("Gone.mov", Gone);
        M.Write("GoneFrag.bin", FragA);
        M.Write("Spacer.bin", Other);
        {
            std::ofstream Out(M.Root + "/GoneFrag.bin", std::ios::binary | std::ios::app);
            Out.write(FragB.data(), std::streamsize(FragB.size()));
        }
        // Removed only after every write, so no later file takes their freed clusters and their
        // bytes stay whole for DeletedFilesComeBackWhole.
        M.Remove("Gone.mov");
        M.Remove("GoneFrag.bin");
    }

    TempDir Dir;
    std::unique_ptr<ExFATCard> Card;
    // Each file has its own seed, so bytes read from the wrong clusters do not compare equal.
    const std::string Photo = PatternBytes(100000, 1);
    const std::string Cjk = PatternBytes(9000, 2);
    const std::string FragA = PatternBytes(10000, 3);
    const std::string FragB = PatternBytes(20000, 4);
    const std::string Other = PatternBytes(5000, 5);
    const std::string Gone = PatternBytes(70000, 6);
};

TEST_F(ExFATVolumeCard, MountsWithLabelBitmapAndUpCase) {
    auto Source = FileByteSource::Open(Card->Path());
    ExFATVolume V(*Source);
    ASSERT_TRUE(V.Mount()) << V.Error;
    // The message, and so front(), is only built when the check fails, that is when the list is
    // not empty.
    EXPECT_TRUE(V.Warnings.empty()) << V.Warnings.front();
    EXPECT_EQ(V.Label, "CARD");
    EXPECT_TRUE(V.HasBitmap);
    EXPECT_EQ(V.ClusterBytes(), 4096u);
    EXPECT_EQ(V.UsableClusters, V.Boot().ClusterCount);
    EXPECT_FALSE(V.IsFree(V.Boot().RootCluster));
    // 100000 / 4096 is 24 in integer division, while the photo alone fills 25 clusters.
    EXPECT_GT(V.UsedClusters(), 100000u / 4096);
}

TEST_F(ExFATVolumeCard, LiveFilesReadBackByteForByte) {
    auto Source = FileByteSource::Open(Card->Path());
    ExFATVolume V(*Source);
    ASSERT_TRUE(V.Mount()) << V.Error;
    const std::pair<const char*, const std::string*> Files[] = {
        {"DCIM/100CANON/IMG_0001.JPG", &Photo},
        {"写真/東京タワーの夜景とスカイツリーの長い名前.jpg", &Cjk},
        {"Frag.bin", nullptr},
        {"Other.bin", &Other},
    };
    for (const auto& [Path, Bytes] : Files) {
        ExFATEntrySet S;
        ASSERT_TRUE(FindSet(V, Path, S)) << Path;
        EXPECT_TRUE(S.Sound()) << Path << ": " << S.Problem;
        const ExFATReadPlan P = V.Plan(S);
        EXPECT_TRUE(P.Complete()) << Path << ": " << P.Note;
        // A null pointer marks Frag.bin, whose bytes are its two writes joined.
        EXPECT_EQ(ReadAll(V, P), Bytes ? *Bytes : FragA + FragB) << Path;
    }
    ExFATEntrySet Frag;
    ASSERT_TRUE(FindSet(V, "Frag.bin", Frag));
    // The fragmented file must be read along the FAT, not as one run.
    EXPECT_FALSE(Frag.NoFatChain());
    EXPECT_GT(V.Plan(Frag).Runs.size(), 1u) << "the file lies in two pieces";
}

TEST_F(ExFATVolumeCard, DeletedFilesComeBackWhole) {
    auto Source = FileByteSource::Open(Card->Path());
    ExFATVolume V(*Source);
    ASSERT_TRUE(V.Mount()) << V.Error;
    for (const auto& [Name, Bytes] : {std::pair<std::string, std::string>{"Gone.mov", Gone},
                                      {"GoneFrag.bin", FragA + FragB}}) {
        ExFATEntrySet S;
        ASSERT_TRUE(FindSet(V, Name, S, true)) << Name;
        EXPECT_FALSE(S.InUse);
        const ExFATReadPlan P = V.Plan(S);
        EXPECT_TRUE(P.Complete()) << Name << ": " << P.Note;
        // The plan must report all its clusters free, as they are after the removals.
        EXPECT_TRUE(P.AllFree) << Name;
        EXPECT_EQ(ReadAll(V, P), Bytes) << Name;
    }
}
