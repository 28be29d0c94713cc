// The lost-data scan on images of our own builder: what it finds, what it removes again, how
// it counts, and that it ends, hides its dialog and switches the cache off on every path.
#include "fat/LostDataScan.h"
#include "fat/TFATAnalyser.h"
#include "settings/TOptions.h"
#include "sector/DiskTable.h"
#include "sector/MemoryByteSource.h"
#include "ui/StatusDialogView.h"
#include "sector/TDevice.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;
using Names = std::vector<std::string>;

namespace {

// Builds Size bytes that open with the four-byte JPEG signature the scan looks for, padded with
// 'j'. Size must be at least 4, because Size - 4 is unsigned. Per OrphanTree's comment, Jpeg(1500)
// spans three clusters.
std::string Jpeg(size_t Size) { return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(Size - 4, 'j'); }
// An ID3v2.3 tag of no frames, then data that is no MPEG audio: where the file ends is not known.
std::string Mp3(size_t Size) { return std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(Size - 10, 'm'); }

// Each test gets its own temporary directory for images. TearDown puts the global cache switch and
// the sector tables back, so cache or device state from one test cannot reach the next.
class ScanTest : public ::testing::Test {
protected:
    void TearDown() override {
        GlobalCacheEnabled = false;
        ResetSectorTables();
    }
    // Writes the builder's image under Name in the temp dir and mounts it. A failed mount is only
    // an EXPECT, so the caller still gets the volume and fails at its own checks.
    std::unique_ptr<ImageVolume> Open(const FatImageBuilder& B, const std::string& Name = "v.img") {
        B.WriteFile(Dir.File(Name));
        auto V = std::make_unique<ImageVolume>(Dir.File(Name));
        EXPECT_TRUE(V->Mounted);
        return V;
    }
    TempDir Dir;
};

// A volume whose root entry was destroyed: CHILD (cluster 2) lies before its parent PARENT
// (cluster 5) on the volume, a JPEG of PARENT (cluster 4) too; GRAND is PARENT's subfolder
// with a three-cluster JPEG.
struct OrphanTree {
    // A FAT16 image. Its parts are allocated in constructor order, which fixes the cluster order
    // that the comment above describes.
    FatImageBuilder B{16, 5000};
    uint32_t Child, Early, Parent, Grand, Pic;
    // CHILD and its file come first, then the JPEG, then PARENT. Because PARENT is allocated last,
    // the scan meets CHILD and the JPEG before PARENT's walk can claim them.
    OrphanTree() {
        Child = B.AddDirectory(B.RootDir(), "CHILD");
        B.AddFile(Child, "IN.TXT", "inside");
        Early = B.AllocateClusters(1);
        B.WriteData(Early, Jpeg(512));
        // Gives the JPEG a one-cluster chain in the FAT, so following the FAT from Early stops
        // there.
        B.SetChain({Early});
        Parent = B.AddDirectory(B.RootDir(), "PARENT");
        // Links CHILD under PARENT by hand, with size 0 as folder entries have. PARENT now names
        // CHILD and the JPEG, though CHILD was built under the root.
        B.AddRecord(Parent, FatImageBuilder::ShortEntry("CHILD", AttrDirectory, Child, 0));
        B.AddRecord(Parent, FatImageBuilder::ShortEntry("EARLY.JPG", AttrArchive, Early, 512));
        Grand = B.AddDirectory(Parent, "GRAND");
        Pic = B.AddFile(Grand, "PIC.JPG", Jpeg(1500));
        B.PutRecord(B.RootDir(), 0, DirRecord{}); // the root now ends before CHILD and PARENT
    }
};

} // namespace

TEST_F(ScanTest, OrphanedFolderIsListedOnceWithItsSubfoldersAndFilesBelowIt) {
    OrphanTree T;
    // The test depends on this order. Otherwise PARENT would be walked first and CHILD would never
    // be met on its own.
    ASSERT_LT(T.Child, T.Parent);
    ASSERT_LT(T.Early, T.Parent);
    // Both values of FATCopy must give the same single lost folder.
    for (uint8_t Copy : {0, 1}) {
        SCOPED_TRACE("FATCopy " + std::to_string(Copy));
        auto V = Open(T.B);
        V->Drive->FATCopy = Copy;
        ScanRun S;
        S.Run(*V->Drive);
        // CHILD and the JPEG were met first and listed, then PARENT's walk took them in.
        EXPECT_EQ(Names({"Lost Folder" + std::to_string(T.Parent)}), LostNames(*V->Drive));
        // The first lost node must be a folder node, not a file.
        auto* Folder = dynamic_cast<TFATDirectory*>(V->Drive->LostFiles->Children->at(0).get());
        ASSERT_NE(nullptr, Folder);
        EXPECT_EQ(2, Folder->Kind);
        EXPECT_EQ(T.Parent, Folder->FirstCluster);
        // A cluster-based lost folder has FirstSector 0. A folder found in the fixed root region
        // is the reverse: FirstCluster 0 and FirstSector set.
        EXPECT_EQ(0, Folder->FirstSector);
        EXPECT_EQ(V->Drive->LostFiles.get(), Folder->Parent);
        EXPECT_EQ(V->Drive.get(), Folder->Drive);
        EXPECT_EQ(0, Folder->Expanded);
        EXPECT_EQ(0, Folder->Time);
        EXPECT_EQ(0, Folder->Date);
        // Read at once, deleted entries too.
        EXPECT_NE(nullptr, Folder->Children);
        // Opening the lost folder reads it like any folder.
        Folder->ReadDirectory(false, true);
        ASSERT_NE(nullptr, Folder->Children);
        Names Inside;
        for (const auto& N : *Folder->Children)
            Inside.push_back(N->IsDirectory() ? static_cast<TCustomDirectory&>(*N).Name
                                              : static_cast<TCustomFile&>(*N).Name);
        // The entries appear in the order they were added to PARENT: CHILD and EARLY.JPG by
        // AddRecord, then GRAND by AddDirectory.
        EXPECT_EQ(Names({"CHILD", "EARLY.JPG", "GRAND"}), Inside);
        // Every cluster of the range was counted once.
        EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount());
        EXPECT_EQ(V->Drive->ClusterCount, S.Progress.MaxProgress);
    }
}

// Of three allocated clusters, C gets a JPEG and C + 2 a PDF, while C + 1 is left unwritten. Only
// two files are expected, each named by its first cluster and its type's extension.
TEST_F(ScanTest, LostFileNodeCarriesTheClusterAndExtension) {
    FatImageBuilder B(16, 5000);
    uint32_t C = B.AllocateClusters(3);
    B.WriteData(C, Jpeg(512));
    B.WriteData(C + 2, "%PDF-1.2\n" + std::string(503, 'p'));
    auto V = Open(B);
    ScanRun S;
    S.Run(*V->Drive);
    EXPECT_EQ(Names({"Lost file(s)" + std::to_string(C) + ".jpg", "Lost file(s)" + std::to_string(C + 2) + ".pdf"}),
              LostNames(*V->Drive));
    auto* F = dynamic_cast<TFATFile*>(V->Drive->LostFiles->Children->at(0).get());
    ASSERT_NE(nullptr, F);
    EXPECT_EQ(C, F->FirstCluster);
    // No options are active here, and the expected size is a fixed value rather than the 512 bytes
    // written. The next test shows that the size follows LostDefaultSize once options are set.
    EXPECT_EQ(1474560u, F->Size);
    // 0x20 is the FAT archive attribute.
    EXPECT_EQ(0x20, F->Attributes);
    EXPECT_EQ(2, F->Kind);
    EXPECT_EQ(V->Drive->LostFiles.get(), F->Parent);
    EXPECT_EQ(V->Drive.get(), F->Drive);
}

TEST_F(ScanTest, SettingsDecideWhetherFilesAreLookedForAndTheirSize) {
    OrphanTree T;
    // Allocated after the tree, so this photo lies beyond PARENT and the scan reaches it late.
    uint32_t Pic = T.B.AllocateClusters(1);
    T.B.WriteData(Pic, Jpeg(512));
    auto V = Open(T.B);
    TOptions Options;
    // The scan reads these options. Reset's destructor clears them on every exit from the test,
    // including a failed ASSERT, so later tests run without options.
    SetActiveOptions(&Options);
    struct Reset {
        ~Reset() { SetActiveOptions(nullptr); }
    } R;

    Options.LostDefaultSize = 4096;
    ScanRun With;
    With.Run(*V->Drive);
    ASSERT_EQ(Names({"Lost Folder" + std::to_string(T.Parent), "Lost file(s)" + std::to_string(Pic) + ".jpg"}),
              LostNames(*V->Drive));
    EXPECT_EQ(4096u, static_cast<TFATFile&>(*V->Drive->LostFiles->Children->at(1)).Size);

    // Read when needed: switched off in the middle of the scan, before the photo is reached.
    ScanRun Without;
    // Pump runs at each refresh of the status dialog. Turning FindLostFiles off there drops the
    // photo but keeps the folder, so the scan reads the setting as it goes rather than once at the
    // start.
    Without.Pump = [&](TStatusDialog&) { Options.FindLostFiles = false; };
    Without.Run(*V->Drive);
    EXPECT_EQ(Names({"Lost Folder" + std::to_string(T.Parent)}), LostNames(*V->Drive));
}

// Each MP3 cluster lacks a known end, so the clusters that follow it join it. Each JPEG cluster
// starts with its own signature, so each one begins a new file.
TEST_F(ScanTest, ConsecutiveMp3ClustersMakeOneFileConsecutiveJpegsThree) {
    FatImageBuilder B(16, 5000);
    uint32_t M = B.AllocateClusters(3);
    for (uint32_t I = 0; I < 3; ++I)
        B.WriteData(M + I, Mp3(512));
    B.AllocateClusters(1); // a gap
    uint32_t J = B.AllocateClusters(3);
    for (uint32_t I = 0; I < 3; ++I)
        B.WriteData(J + I, Jpeg(512));
    uint32_t After = B.AllocateClusters(1); // an MP3 right after a JPEG starts a file
    B.WriteData(After, Mp3(512));
    auto V = Open(B);
    ScanRun S;
    S.Run(*V->Drive);
    // Builds the expected name of a lost file from its first cluster and extension, e.g. "Lost
    // file(s)40.jpg" for cluster 40.
    auto N = [](uint32_t C, const char* E) { return "Lost file(s)" + std::to_string(C) + "." + E; };
    EXPECT_EQ(Names({N(M, "mp3"), N(J, "jpg"), N(J + 1, "jpg"), N(J + 2, "jpg"), N(After, "mp3")}),
              LostNames(*V->Drive));
}

// Old's two clusters hold records of a former FAT32 root. The volume-label record first is what
// marks them as a root.
TEST_F(ScanTest, SurvivingFat32RootIsListedAsRoot) {
    FatImageBuilder B(32, 66000);
    uint32_t Old = B.AllocateClusters(2);
    std::string Bytes;
    // Appends the raw 32 bytes of one record. The 20 records (label, photo, F2 to F19) make 640
    // bytes, written from Old.
    auto Add = [&](const DirRecord& R) { Bytes.append(reinterpret_cast<const char*>(R.Bytes), 32); };
    // The label is padded to the 11 characters of a short-name field.
    Add(FatImageBuilder::ShortEntry("OLDSTICK   ", AttrVolumeLabel, 0, 0));
    uint32_t Photo = B.AllocateClusters(1);
    B.WriteData(Photo, Jpeg(512));
    Add(FatImageBuilder::ShortEntry("PHOTO.JPG", AttrArchive, Photo, 512));
    for (int I = 2; I < 20; ++I)
        Add(FatImageBuilder::ShortEntry("F" + std::to_string(I) + ".TXT", AttrArchive, 300 + I, 10));
    B.WriteData(Old, Bytes);
    auto V = Open(B);
    ScanRun S;
    // Limits the walk of this large FAT32 volume to clusters up to 400. Old, Photo and the
    // clusters 302 to 319 that the F records name all lie inside that range.
    S.Range.Last = 400;
    S.Run(*V->Drive);
    // The photo is named by the old root, so it is not a lost file of its own.
    EXPECT_EQ(Names({"Lost Folder" + std::to_string(Old) + " (root)"}), LostNames(*V->Drive));
}

// Record indices 16 to 47 of the fixed root are written. At 32 bytes a record, that is 16 records
// per 512-byte sector, so they fill the root's second and third sectors and leave the first sector
// empty.
TEST_F(ScanTest, OldRootSectorsOfTheFixedRegionGiveOneRootFolder) {
    FatImageBuilder B(16, 5000);
    // A fresh, empty root; the old root's second and third sectors survived.
    uint32_t Pic = B.AllocateClusters(1);
    B.WriteData(Pic, Jpeg(512));
    for (uint32_t I = 0; I < 32; ++I)
        B.PutRecord(B.RootDir(), 16 + I,
                    I == 0 ? FatImageBuilder::ShortEntry("PIC.JPG", AttrArchive, Pic, 512)
                           : FatImageBuilder::ShortEntry("OLD" + std::to_string(I) + ".TXT", AttrArchive,
                                                         1000 + I, 5));
    auto V = Open(B);
    ScanRun S;
    S.Run(*V->Drive);
    // The lost root folder is named after the first surviving sector, not after any cluster.
    uint32_t Second = B.RootSector() + 1;
    // The walk of the folder at the second sector read the third one: it is not listed again.
    EXPECT_EQ(Names({"sector " + std::to_string(Second) + " (Root)"}), LostNames(*V->Drive));
    auto* F = dynamic_cast<TFATDirectory*>(V->Drive->LostFiles->Children->at(0).get());
    ASSERT_NE(nullptr, F);
    // Folders from the fixed root region carry a sector and no cluster.
    EXPECT_EQ(0u, F->FirstCluster);
    EXPECT_EQ(int32_t(Second), F->FirstSector);
}

TEST_F(ScanTest, AStaleFileEntryDoesNotRemoveAFolderFoundBefore) {
    // FOLDA (found first) starts at a cluster that a deleted file of FOLDB still names.
    FatImageBuilder B(16, 5000);
    uint32_t A = B.AddDirectory(B.RootDir(), "FOLDA");
    B.AddFile(A, "KEEP.TXT", "keep");
    uint32_t Bc = B.AddDirectory(B.RootDir(), "FOLDB");
    // The deleted entry points at FOLDA's first cluster with a size of 2000. FOLDB is walked after
    // FOLDA is listed, and FOLDA must survive that walk.
    DirRecord Stale = FatImageBuilder::ShortEntry("STALE.DOC", AttrArchive, A, 2000);
    FatImageBuilder::MarkDeleted(Stale);
    B.AddRecord(Bc, Stale);
    B.AddFile(Bc, "B.TXT", "b");
    // As in OrphanTree, a zeroed first record ends the root, so FOLDA and FOLDB are both lost.
    B.PutRecord(B.RootDir(), 0, DirRecord{});
    auto V = Open(B);
    ScanRun S;
    S.Run(*V->Drive);
    EXPECT_EQ(Names({"Lost Folder" + std::to_string(A), "Lost Folder" + std::to_string(Bc)}),
              LostNames(*V->Drive));
}

TEST_F(ScanTest, LoopingChainsAndSelfReferencesEnd) {
    FatImageBuilder B(16, 5000);
    // A two-cluster folder whose chain leads back to its first cluster.
    uint32_t Loop = B.AddDirectory(B.RootDir(), "LOOPDIR", false, "", 2);
    for (int I = 0; I < 30; ++I)
        B.AddRecord(Loop, FatImageBuilder::ShortEntry("F" + std::to_string(I) + ".TXT", AttrArchive, 4000 + I, 1));
    // The chain returns to its first cluster, so following it without a visited check would never
    // end.
    B.SetChain({Loop, Loop + 1, Loop});
    // A file whose chain loops.
    uint32_t Big = B.AddFile(B.RootDir(), "BIG.BIN", std::string(1536, 'b'));
    // BIG.BIN's three clusters chain back to the first, making a loop of three.
    B.SetChain({Big, Big + 1, Big + 2, Big});
    // Folders that name themselves and their parent as subfolders.
    uint32_t Self = B.AddDirectory(B.RootDir(), "SELF");
    // SELF lists itself, and SUB lists SELF as UP. A walk has to notice these folders were already
    // visited.
    B.AddRecord(Self, FatImageBuilder::ShortEntry("ME", AttrDirectory, Self, 0));
    uint32_t Sub = B.AddDirectory(Self, "SUB");
    B.AddRecord(Sub, FatImageBuilder::ShortEntry("UP", AttrDirectory, Self, 0));
    B.AddRecord(Sub, FatImageBuilder::ShortEntry("X.TXT", AttrArchive, 4500, 1));
    // The same layout is tried twice: reached from the live root, and lost after the root's first
    // record is zeroed.
    for (int Lost : {0, 1}) {
        SCOPED_TRACE(Lost ? "tree lost" : "tree live");
        // A copy, so zeroing the root affects only this iteration's image.
        FatImageBuilder C = B;
        if (Lost)
            C.PutRecord(C.RootDir(), 0, DirRecord{});
        auto V = Open(C, "loop" + std::to_string(Lost) + ".img");
        // FATCopy 1 makes the scan follow chains through the FAT, which is where the loops are.
        V->Drive->FATCopy = 1;
        ScanRun S;
        S.Run(*V->Drive);
        EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount());
        EXPECT_FALSE(S.Progress.Visible());
        // Only LOOPDIR and SELF are listed. SUB lies inside SELF's walk, and BIG.BIN's bytes carry
        // no signature.
        if (Lost) {
            EXPECT_EQ(Names({"Lost Folder" + std::to_string(Loop), "Lost Folder" + std::to_string(Self)}),
                      LostNames(*V->Drive));
        } else {
            // From the live root every folder is reached, so nothing is lost.
            EXPECT_EQ(Names{}, LostNames(*V->Drive));
        }
    }
}

TEST_F(ScanTest, RangeBeyondTheVolumeIsClampedToItsClusters) {
    OrphanTree T;
    auto V = Open(T.B);
    ScanRun Whole;
    Whole.Run(*V->Drive);
    Names Expected = LostNames(*V->Drive);
    ASSERT_FALSE(Expected.empty());

    struct Case {
        int32_t First, Last;
    };
    // Every case must clamp to clusters 2 to ClusterCount + 1. That includes extremes where adding
    // to or subtracting from First or Last could leave the int32 range.
    for (Case C : {Case{0, int32_t(V->Drive->ClusterCount) + 1000}, Case{-5, INT32_MAX}, Case{INT32_MIN, 0x7FFFFFF0}}) {
        SCOPED_TRACE(std::to_string(C.First) + ".." + std::to_string(C.Last));
        ScanRun S;
        S.Range.First = C.First;
        S.Range.Last = C.Last;
        S.Run(*V->Drive);
        EXPECT_EQ(Expected, LostNames(*V->Drive));
        EXPECT_EQ(V->Drive->ClusterCount, S.Progress.MaxProgress);
        EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount());
    }
    // The map covers the clamped range only.
    LostDataScan Scan(*V->Drive, Whole.Progress);
    // -1 to INT32_MAX gives 2 to ClusterCount + 1, the same range the dialog is offered by
    // default.
    Scan.SetRange(-1, INT32_MAX);
    EXPECT_EQ(2u, Scan.StartCluster());
    EXPECT_EQ(V->Drive->ClusterCount + 1, Scan.EndCluster());
    // The visited map takes about one bit per cluster. For 4000 clusters that is at most 502
    // bytes.
    EXPECT_LE(Scan.Visited()->SizeInBytes(), size_t(V->Drive->ClusterCount) / 8 + 2);
}

namespace {
// Records the visible state at each change, so an empty log proves the dialog was never shown or
// hidden.
struct VisibilityLog : StatusDialogView {
    std::vector<bool> Changes;
    void VisibilityChanged(const TStatusDialog& D) override { Changes.push_back(D.Visible()); }
};
} // namespace

TEST_F(ScanTest, EmptyRangeScansNothingAndShowsNothing) {
    OrphanTree T;
    auto V = Open(T.B);
    uint32_t Count = V->Drive->ClusterCount;
    struct Case {
        int32_t First, Last;
    };
    // Three empty cases: First after Last, a range wholly past the last cluster (ClusterCount +
    // 1), and a range ending below the first data cluster, 2.
    for (Case C : {Case{100, 50}, Case{int32_t(Count) + 5, int32_t(Count) + 10}, Case{-10, 1}}) {
        SCOPED_TRACE(std::to_string(C.First) + ".." + std::to_string(C.Last));
        // A full scan first fills LostFiles, so the zero count afterwards proves the empty scan
        // cleared it.
        ScanRun Before;
        Before.Run(*V->Drive);
        ASSERT_GT(LostCount(*V->Drive), 0u);
        // The cache is turned on first, so the check below shows the scan switches it off even
        // when no cluster is read.
        V->Device.SetCacheEnabled(true);
        ScanRun S;
        VisibilityLog Log;
        S.Progress.SetView(&Log);
        S.Range.First = C.First;
        S.Range.Last = C.Last;
        S.Run(*V->Drive);
        EXPECT_EQ(0u, LostCount(*V->Drive)) << "each scan starts by clearing LostFiles";
        EXPECT_TRUE(Log.Changes.empty());
        EXPECT_EQ(0u, S.Progress.ProgressCount());
        EXPECT_FALSE(V->Device.CacheEnabled);
    }
}

// Clusters of 64 KiB and more (4096-byte sectors allow up to 512 KiB): the range dialog is
// told their real size, for the size it shows.
TEST(ScanLargeClusters, TheRangeDialogIsToldClustersOf128KiB) {
    // Needs an external mkfs.fat to build the image; without it the test is skipped.
    if (!ToolAvailable("mkfs.fat"))
        GTEST_SKIP() << "mkfs.fat missing";
    // This test does not use the ScanTest fixture, so it resets the sector tables itself at both
    // ends.
    ResetSectorTables();
    TempDir Dir;
    MkfsOptions O;
    // 4096-byte sectors times 32 sectors per cluster gives 131072 bytes, or 128 KiB, per cluster.
    O.FatType = 12;
    O.SectorSize = 4096;
    O.SectorsPerCluster = 32;
    O.SizeKiB = 16384;
    RealImage::Create(Dir.File("big-clusters.img"), O);
    ImageVolume V(Dir.File("big-clusters.img"));
    ASSERT_TRUE(V.Mounted);
    ASSERT_EQ(131072u, V.Drive->BytesPerCluster);
    ScanRun S;
    // The range dialog is declined, so only the values it was given are checked.
    S.Range.Answer = false;
    S.Run(*V.Drive);
    EXPECT_EQ(131072u, S.Range.GivenBytes);
    ResetSectorTables();
}

TEST_F(ScanTest, DialogCancelledChangesNothing) {
    OrphanTree T;
    auto V = Open(T.B);
    ScanRun Before;
    Before.Run(*V->Drive);
    Names Found = LostNames(*V->Drive);
    ScanRun S;
    // After a declined dialog, LostFiles keeps the earlier results. An empty range, by contrast,
    // clears them.
    S.Range.Answer = false;
    S.Run(*V->Drive);
    // The dialog is offered ClusterCount clusters, from 2 to ClusterCount + 1, together with the
    // cluster size.
    EXPECT_EQ(1, S.Range.Calls);
    EXPECT_EQ(int32_t(V->Drive->ClusterCount), S.Range.GivenCount);
    EXPECT_EQ(2, S.Range.GivenStart);
    EXPECT_EQ(int32_t(V->Drive->ClusterCount) + 1, S.Range.GivenEnd);
    EXPECT_EQ(V->Drive->BytesPerCluster, S.Range.GivenBytes);
    EXPECT_EQ(Found, LostNames(*V->Drive));
    EXPECT_FALSE(S.Progress.Visible());
    // No pass ran, so the status dialog was never refreshed.
    EXPECT_EQ(0u, S.Pumps);
}

// Which pass a refresh belongs to, from the texts: walks end their first line with a blank;
// the third pass fills the third line; the second pass leaves it empty.
TEST_F(ScanTest, CacheIsOnForTheThirdPassOnlyAndOffAfterEveryEnd) {
    OrphanTree T;
    struct Seen {
        bool Walk, Third, Cache;
    };
    // For example, a refresh reading "Scanning cluster 57" (no trailing blank) with label 3 filled
    // counts as the third pass. The same text with label 3 empty counts as the second pass.
    auto Classify = [](const TStatusDialog& P, bool Cache) {
        const std::string& L1 = P.Label(1);
        bool Walk = !L1.empty() && L1.back() == ' ';
        return Seen{Walk, !Walk && !P.Label(3).empty(), Cache};
    };
    for (int Fat : {16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(Fat));
        FatImageBuilder B(Fat, Fat == 32 ? 66000 : 5000);
        uint32_t Lost = B.AddDirectory(B.RootDir(), "LOST");
        B.AddFile(Lost, "A.JPG", Jpeg(700));
        B.AddFile(B.RootDir(), "LIVE.TXT", "live");
        B.PutRecord(B.RootDir(), 0, DirRecord{}); // LOST is lost, LIVE.TXT too
        uint32_t Pic = B.AllocateClusters(1);
        B.WriteData(Pic, Jpeg(512));
        auto V = Open(B, "c" + std::to_string(Fat) + ".img");
        // The global switch and read-ahead let the device cache work. The scan itself turns the
        // cache on for the third pass only.
        GlobalCacheEnabled = true;
        V->Device.ReadAhead = 64;
        ScanRun S;
        // On FAT32 the scan stops at cluster 200, which is also the cluster the final label must
        // show.
        if (Fat == 32)
            S.Range.Last = 200;
        std::vector<Seen> Log;
        // Logs, at each refresh, which pass is running and whether the cache is on at that moment.
        S.Pump = [&](TStatusDialog& P) { Log.push_back(Classify(P, V->Device.CacheEnabled)); };
        S.Run(*V->Drive);
        EXPECT_EQ(Names({"Lost Folder" + std::to_string(Lost), "Lost file(s)" + std::to_string(Pic) + ".jpg"}),
                  LostNames(*V->Drive));
        size_t Walks = 0, Third = 0, Second = 0;
        for (const Seen& E : Log) {
            if (E.Walk) {
                ++Walks;
                EXPECT_FALSE(E.Cache) << "walks run with the cache off";
            } else if (E.Third) {
                ++Third;
                EXPECT_TRUE(E.Cache) << "the third pass runs with the cache on";
            } else {
                ++Second;
                EXPECT_FALSE(E.Cache) << "the root region is read with the cache off";
            }
        }
        EXPECT_GT(Walks, 1u);
        EXPECT_GT(Third, 10u);
        // Only FAT16 has a fixed root region to read. The FAT32 root lies in clusters.
        if (Fat == 16) {
            EXPECT_GT(Second, 0u);
        }
        EXPECT_FALSE(V->Device.CacheEnabled);
        bool Used = false;
        // At least one cache slot must belong to this device, proving the third pass really read
        // through the cache.
        for (int I = 0; I < CacheSlotCount; ++I)
            Used = Used || CacheSlots()[I].Owner == &V->Device;
        EXPECT_TRUE(Used) << "the third pass read through the cache";
        EXPECT_FALSE(S.Progress.Visible());
        EXPECT_EQ("Scanning for lost data - please wait...", S.Progress.Caption());
        // The last label shows the last cluster of the range: Range.Last when set, otherwise
        // ClusterCount + 1.
        EXPECT_EQ("Scanning cluster " + std::to_string(S.Range.Last ? *S.Range.Last : V->Drive->ClusterCount + 1),
                  S.Progress.Label(1));
        EXPECT_EQ("Lost folders: 1", S.Progress.Label(2));
        EXPECT_EQ("Lost files: 1", S.Progress.Label(3));
        // Each iteration mounts a new device, so the sector tables are reset between the two FAT
        // types.
        ResetSectorTables();
    }
}

TEST_F(ScanTest, CancelInTheFirstPassLeavesLostFilesEmptyAndTheCacheOff) {
    OrphanTree T;
    auto V = Open(T.B);
    GlobalCacheEnabled = true;
    V->Device.ReadAhead = 64;
    ScanRun S;
    // Cancels on the very first refresh, and Pumps = 1 shows no further refresh happened.
    S.Pump = [](TStatusDialog& P) { P.CancelBtnClick(); };
    S.Run(*V->Drive);
    // Cancelling in the first pass drops everything, whereas cancelling in the third pass keeps
    // what was found.
    EXPECT_EQ(0u, LostCount(*V->Drive));
    EXPECT_FALSE(V->Device.CacheEnabled);
    EXPECT_FALSE(S.Progress.Visible());
    EXPECT_TRUE(S.Progress.Cancelled) << "the flag stays until the dialog is shown again";
    EXPECT_EQ(1u, S.Pumps);
}

TEST_F(ScanTest, CancelInTheThirdPassKeepsWhatWasFound) {
    FatImageBuilder B(16, 5000);
    std::vector<uint32_t> Pics;
    for (int I = 0; I < 20; ++I) {
        Pics.push_back(B.AllocateClusters(1));
        B.WriteData(Pics.back(), Jpeg(512));
    }
    auto V = Open(B);
    GlobalCacheEnabled = true;
    V->Device.ReadAhead = 64;
    ScanRun S;
    // Cancels once five photos are listed. Exactly five remain, so nothing is added after the
    // cancel.
    S.Pump = [&](TStatusDialog& P) {
        if (LostCount(*V->Drive) == 5)
            P.CancelBtnClick();
    };
    S.Run(*V->Drive);
    EXPECT_EQ(5u, LostCount(*V->Drive));
    EXPECT_FALSE(V->Device.CacheEnabled);
    EXPECT_FALSE(S.Progress.Visible());
    // The remaining clusters are not counted, so progress stays below its maximum.
    EXPECT_LT(S.Progress.ProgressCount(), S.Progress.MaxProgress);
}

TEST_F(ScanTest, AnErrorRaisedInsideEndsTheScanWithTheCleanUp) {
    OrphanTree T;
    auto V = Open(T.B);
    GlobalCacheEnabled = true;
    V->Device.ReadAhead = 64;
    ScanRun S;
    int Calls = 0;
    // Throws at the third refresh of the third pass, i.e. one with label 3 filled. Run must absorb
    // the error and still turn the cache off and hide the dialog.
    S.Pump = [&](TStatusDialog& P) {
        if (!P.Label(3).empty() && ++Calls == 3)
            throw std::runtime_error("window gone");
    };
    EXPECT_NO_THROW(S.Run(*V->Drive));
    EXPECT_FALSE(V->Device.CacheEnabled);
    EXPECT_FALSE(S.Progress.Visible());
}

TEST_F(ScanTest, SkipBadClusterPassesOverClustersMarkedBad) {
    struct Case {
        const char* What;
        uint8_t FATCopy;
        // FATCopy counts copies from 1, with 0 meaning no FAT is followed. MarkedCopy counts from
        // 0, so case {2, 1} marks the second copy and follows that same copy.
        int MarkedCopy; // -1 every copy
        bool Skip;
        bool Found;
    };
    const Case Cases[] = {
        {"switch off", 1, -1, false, true},
        {"bad in the followed copy", 1, -1, true, false},
        {"no FAT followed: the first copy decides", 0, 0, true, false},
        {"no FAT followed, bad only in copy 2", 0, 1, true, true},
        {"copy 2 followed, bad only there", 2, 1, true, false},
        {"copy 1 followed, bad only in copy 2", 1, 1, true, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        FatImageBuilder B(16, 5000);
        uint32_t Pic = B.AllocateClusters(1);
        B.WriteData(Pic, Jpeg(512));
        // 0xFFF7 is the FAT16 value for a bad cluster.
        B.SetFAT(Pic, 0xFFF7, C.MarkedCopy);
        auto V = Open(B, std::string("s") + C.What[0] + std::to_string(C.FATCopy) + ".img");
        V->Drive->FATCopy = C.FATCopy;
        V->Drive->SkipBadClusters = C.Skip;
        ScanRun S;
        S.Run(*V->Drive);
        EXPECT_EQ(C.Found ? 1u : 0u, LostCount(*V->Drive));
        // A cluster skipped as bad still advances the progress by one.
        EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount()) << "skipped clusters are counted";
        // Each case mounts its own device, so the tables are reset before the next case.
        ResetSectorTables();
    }
}

TEST_F(ScanTest, UnreadableClustersAreNotReportedAndAskOnce) {
    FatImageBuilder B(16, 5000);
    B.AllocateClusters(1); // (cluster 2's first sector is also read by the root-region pass)
    uint32_t Pic = B.AllocateClusters(2);
    B.WriteData(Pic, Jpeg(512));
    B.WriteData(Pic + 1, Jpeg(512));
    // The image is held in memory. Every open builds a new source from captured copies of the
    // bytes and the bad sector, so each open reads the same failing sector.
    std::vector<uint8_t> Bytes = B.Bytes();
    // The failing sector is the first sector of Pic, the first of the two JPEG clusters.
    uint64_t BadSector = B.ClusterSector(Pic);
    DiskEntry E;
    E.Path = "memory";
    E.IsImage = true;
    E.Removable = true;
    E.Open = [Bytes, BadSector] {
        auto M = std::make_unique<MemoryByteSource>(Bytes);
        M->BadSectors.insert(BadSector);
        return std::unique_ptr<ByteSource>(std::move(M));
    };
    // The device is tied to table entry N through DriveNumber 128 + N.
    int N = DiskTable::Instance().Add(E);
    TDevice Device;
    Device.Kind = 0;
    Device.DriveNumber = static_cast<uint8_t>(128 + N);
    Device.BytesPerSector = 512;
    // The sector count is derived from the image size at 512 bytes a sector.
    Device.TotalSectors = static_cast<uint32_t>(Bytes.size() / 512);
    TFATdrive Drive;
    Drive.Device = &Device;
    ASSERT_TRUE(Drive.Mount(true));
    ScriptedMessageBox Boxes; // answers Abort
    ScanRun S;
    S.Run(Drive);
    // The unreadable cluster is not reported, while Pic + 1, which starts with its own signature,
    // is listed as a file.
    EXPECT_EQ(Names({"Lost file(s)" + std::to_string(Pic + 1) + ".jpg"}), LostNames(Drive));
    // The message boxes shown are recorded, and only one question may arise although the scan
    // meets the unreadable cluster.
    EXPECT_EQ(1u, Boxes.Shown.size()) << "one question for the unreadable cluster";
    // Unreadable clusters are still counted in the progress.
    EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount());
}
