// FAT entries, chain and record cursors of the volume, on images of the fixture builder.
#include "fat/TFATAnalyser.h"
#include "fat/TFATdrive.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Fixture that writes each builder image to v.img in a fresh temporary folder and mounts it
// through ImageVolume. ResetSectorTables runs before each test and again in TearDown, after the
// volume has been released. Tests that mount several images in a loop call it themselves before
// each new builder.
class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSectorTables(); }
    void TearDown() override {
        Volume.reset();
        ResetSectorTables();
    }
    // Returns the drive of the newly mounted volume. The reference is valid only until the next
    // Mount or TearDown replaces Volume, which destroys the previous ImageVolume.
    TFATdrive& Mount(const FatImageBuilder& B) {
        B.WriteFile(Dir.File("v.img"));
        Volume = std::make_unique<ImageVolume>(Dir.File("v.img"));
        EXPECT_TRUE(Volume->Mounted);
        return *Volume->Drive;
    }
    // A record whose name says which cluster (or sector) it lies in.
    static DirRecord Marker(uint32_t N) {
        // Holds eleven name characters plus the terminator snprintf writes. For example, N = 10
        // gives M0000010BIN, the 11-byte short name stored in the record.
        char Name[12];
        std::snprintf(Name, sizeof Name, "M%07uBIN", N);
        return FatImageBuilder::ShortEntry(std::string(Name, 11), AttrArchive, 0, 0);
    }
    // Fills a one-sector cluster of the builder with 16 marker records.
    static void FillCluster(FatImageBuilder& B, uint32_t Cluster) {
        // Sixteen 32-byte records fill the 512 bytes of one sector, so every record of the cluster
        // carries the same marker.
        for (uint32_t I = 0; I < 16; ++I)
            B.PutRecord(Cluster, I, Marker(Cluster));
    }
    // The first 11 bytes of a directory record are its short name, so this reads back the text a
    // Marker put there.
    static std::string NameOf(const uint8_t* Record) {
        return std::string(reinterpret_cast<const char*>(Record), 11);
    }
    // Walks a directory with GetNextRecord; returns the marker names met, one per sector.
    std::vector<std::string> Walk(TFATdrive& D, uint32_t Cluster, int32_t Sector, size_t Limit = 1000000) {
        std::vector<std::string> Seen;
        // Index, together with the by-value Cluster and Sector, is the cursor state GetNextRecord
        // advances between calls. The caller's own variables are never changed.
        uint16_t Index = 0;
        uint8_t Record[32];
        size_t N = 0;
        while (N < Limit && D.GetNextRecord(Cluster, Sector, Record, Index)) {
            // Only the first record of each run of 16 is kept. With one-sector clusters, the
            // result lists one marker per sector read, in walk order.
            if (N++ % 16 == 0)
                Seen.push_back(NameOf(Record));
        }
        // Limit stops a walk that never ends; reaching it fails the test instead of hanging it.
        EXPECT_LT(N, Limit) << "the walk did not end";
        return Seen;
    }

    TempDir Dir;
    // Boxes records message boxes (tests read Shown), and Logs collects log lines (tests read and
    // clear Lines).
    ScriptedMessageBox Boxes;
    LogCapture Logs;
    std::unique_ptr<ImageVolume> Volume;
};

} // namespace

// Types 1, 2 and 3 use the 12-, 16- and 28-bit thresholds: values up to 0xFF0, 0xFFF0 or
// 0x0FFFFFF0 are links, the next seven are reserved, the rest end a chain, and 0 is free. Each
// type keeps its own limits, so 0xFF8 is a link under type 2 and 0xFFFF under type 3. Under types
// 0 and 7, the tested values are free for 0 and links otherwise, even 0xFFFFFFFF.
TEST(ClassifyEntry, SortsValuesIntoTheFourClasses) {
    struct Case { uint8_t Type; uint32_t Value; uint8_t Class; };
    for (Case C : {Case{1, 0, FatFree}, Case{1, 1, FatLink}, Case{1, 0xFF0, FatLink}, Case{1, 0xFF1, FatReserved},
                   Case{1, 0xFF7, FatReserved}, Case{1, 0xFF8, FatEndOfChain}, Case{1, 0xFFF, FatEndOfChain},
                   Case{2, 0xFFF0, FatLink}, Case{2, 0xFFF7, FatReserved}, Case{2, 0xFFF8, FatEndOfChain},
                   Case{2, 0xFF8, FatLink}, Case{3, 0x0FFFFFF0, FatLink}, Case{3, 0x0FFFFFF7, FatReserved},
                   Case{3, 0x0FFFFFF8, FatEndOfChain}, Case{3, 0xFFFF, FatLink}, Case{0, 0, FatFree},
                   Case{0, 0xFFFFFFFF, FatLink}, Case{7, 5, FatLink}}) {
        EXPECT_EQ(C.Class, TFATAnalyser::ClassifyEntry(C.Type, C.Value)) << int(C.Type) << " " << C.Value;
    }
}

TEST_F(VolumeTest, ReadsFatEntriesOfEveryTypeAndCopy) {
    for (int Type : {12, 16, 32}) {
        SCOPED_TRACE(Type);
        ResetSectorTables();
        // The cluster counts 3000, 20000 and 70000 lie below 4085, between 4085 and 65525, and
        // above 65525. These are the usual limits that make a volume FAT12, FAT16 or FAT32.
        FatImageBuilder B(Type, Type == 12 ? 3000 : Type == 16 ? 20000 : 70000);
        B.SetChain({5, 9, 7});
        // Entry 100 gets a different value in each FAT copy, showing that GetFAT's second argument
        // picks the copy.
        B.SetFAT(100, 0x123, 0);
        B.SetFAT(100, 0x456, 1);
        TFATdrive& D = Mount(B);
        EXPECT_EQ(9u, D.GetFAT(5, 0));
        EXPECT_EQ(7u, D.GetFAT(9, 0));
        EXPECT_TRUE(D.IsEndOfChain(D.GetFAT(7, 0)));
        EXPECT_EQ(0x123u, D.GetFAT(100, 0));
        EXPECT_EQ(0x456u, D.GetFAT(100, 1));
        // A FAT with chains in it makes the mount choose FATCopy 1; UnusedFatTest covers the other
        // outcome.
        EXPECT_EQ(1, D.FATCopy);
        // NextCluster with 1 follows the FAT (5 links to 9), and with 0 it steps to the
        // consecutive cluster (6). With 2 it reads the second copy, giving 0x456 rather than
        // 0x123.
        EXPECT_EQ(9u, D.NextCluster(5, 1));
        EXPECT_EQ(6u, D.NextCluster(5, 0));
        EXPECT_EQ(0x456u, D.NextCluster(100, 2));
    }
}

TEST_F(VolumeTest, Fat32EntriesIgnoreTheTopFourBits) {
    FatImageBuilder B(32, 70000);
    B.SetChain({3, 4});
    *B.At(uint64_t(B.ReservedSectors()) * 512 + 3 * 4 + 3) |= 0xF0;
    TFATdrive& D = Mount(B);
    EXPECT_EQ(4u, D.GetFAT(3, 0));
}

// FAT12 entries of clusters 341 and 682 start at the last byte of a FAT sector.
TEST_F(VolumeTest, Fat12EntryStraddlingTwoFatSectors) {
    // FAT12 entry N starts at byte N*3/2. Entries 340 (at 510) and 341 (at 511) share byte 511;
    // 341 ends at byte 512 in the next sector, 342 starts at 513, and 682 at 1023 ends at 1024.
    // Odd clusters take the upper 12 bits of their two bytes and even clusters the lower 12, so
    // the neighbours 340 and 342 show that no nibble of 341 leaks into them.
    FatImageBuilder B(12, 3000);
    B.SetFAT(340, 0x345);
    B.SetFAT(341, 0xABC);
    B.SetFAT(342, 0x678);
    B.SetFAT(682, 0xDEF);
    TFATdrive& D = Mount(B);
    EXPECT_EQ(0x345u, D.GetFAT(340, 0));
    EXPECT_EQ(0xABCu, D.GetFAT(341, 0)); // offset 511
    EXPECT_EQ(0x678u, D.GetFAT(342, 0)); // next sector
    EXPECT_EQ(0xABCu, D.GetFAT(341, 0)); // again, after the marker moved on
    EXPECT_EQ(0xDEFu, D.GetFAT(682, 0)); // offset 1023, even cluster
    EXPECT_EQ(0xDEFu, D.GetFAT(682, 1));
}

// With 5000 clusters the valid numbers are 2 to 5001. Anything outside gives 0 and one log line
// per call, in call order, with no message box.
TEST_F(VolumeTest, GetFatOutsideTheClustersReturnsZeroAndOnlyLogs) {
    FatImageBuilder B(16, 5000);
    B.SetFAT(5001, 0x1234); // the last valid cluster
    TFATdrive& D = Mount(B);
    Logs.Lines.clear();
    EXPECT_EQ(0u, D.GetFAT(1, 0));
    EXPECT_EQ(0u, D.GetFAT(0, 0));
    EXPECT_EQ(0u, D.GetFAT(5002, 0));
    EXPECT_EQ(0x1234u, D.GetFAT(5001, 0));
    EXPECT_EQ((std::vector<std::string>{
                  "3|GetFAT error, wrong parameter: N 1 (valid range is 2-5001)",
                  "3|GetFAT error, wrong parameter: N 0 (valid range is 2-5001)",
                  "3|GetFAT error, wrong parameter: N 5002 (valid range is 2-5001)"}),
              Logs.Lines);
    EXPECT_TRUE(Boxes.Shown.empty());
}

// Mounting decides whether the FAT is in use. If it is not, FATCopy is 0 and StateFlags & 4 is
// set; otherwise FATCopy is 1. The cases show what does not count as use: the FAT32 root's end
// mark, a link to root cluster 2, bad and end marks, and a link found only in the second copy. A
// link at entry 16 counts, while one at entry 17 alone does not.
TEST_F(VolumeTest, UnusedFatTest) {
    struct Case { const char* Name; int Type; void (*Set)(FatImageBuilder&); bool Unused; };
    Case Cases[] = {
        {"fresh FAT16", 16, [](FatImageBuilder&) {}, true},
        {"fresh FAT32, root end mark", 32, [](FatImageBuilder&) {}, true},
        {"FAT32 link to the root cluster", 32, [](FatImageBuilder& B) { B.SetFAT(5, 2); }, true},
        {"bad and end marks only", 16,
         [](FatImageBuilder& B) { B.SetFAT(3, 0xFFF7); B.SetFAT(4, 0xFFFF); }, true},
        {"a link at entry 16", 16, [](FatImageBuilder& B) { B.SetFAT(16, 40); }, false},
        {"a link at entry 17 only", 16, [](FatImageBuilder& B) { B.SetFAT(17, 40); }, true},
        {"a link only in the second copy", 16, [](FatImageBuilder& B) { B.SetFAT(3, 4, 1); }, true},
        {"FAT12 chain", 12, [](FatImageBuilder& B) { B.SetChain({2, 3}); }, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetSectorTables();
        // FAT32 needs more than 65525 clusters; 5000 and 1000 keep the volume FAT16 and FAT12.
        FatImageBuilder B(C.Type, C.Type == 32 ? 70000 : C.Type == 16 ? 5000 : 1000);
        C.Set(B);
        TFATdrive& D = Mount(B);
        EXPECT_EQ(C.Unused ? 0 : 1, D.FATCopy);
        EXPECT_EQ(C.Unused, (D.StateFlags & 4) != 0);
    }
    // Only entries 2 .. ClusterCount + 1 are looked at on a tiny volume (no range errors).
    ResetSectorTables();
    Logs.Lines.clear();
    // Three clusters mean entries 2 to 4 only; a check reaching further would log GetFAT range
    // errors.
    FatImageBuilder Tiny(12, 3);
    TFATdrive& D = Mount(Tiny);
    EXPECT_EQ(0, D.FATCopy);
    EXPECT_TRUE(Logs.Lines.empty());
}

TEST_F(VolumeTest, ClusterToSectorIsUnchecked) {
    // The third argument is sectors per cluster, so sector = FirstDataSector + (cluster - 2) * 4.
    // Cluster 10 is 32 sectors in, and cluster 1 gives 4 sectors before the data area, with no
    // range check.
    FatImageBuilder B(16, 5000, 4);
    TFATdrive& D = Mount(B);
    EXPECT_EQ(B.FirstDataSector(), D.ClusterToSector(2));
    EXPECT_EQ(B.FirstDataSector() + 4 * 8, D.ClusterToSector(10));
    EXPECT_EQ(B.FirstDataSector() - 4, D.ClusterToSector(1));
}

TEST_F(VolumeTest, RecordCursorFollowsTheChosenFat) {
    FatImageBuilder B(16, 5000);
    // Chain 10, 20, 12 skips 11 and 13, while clusters 10 to 13 and 20 all hold markers. This lets
    // the two walks tell FAT-following apart from consecutive stepping.
    B.SetChain({10, 20, 12});
    for (uint32_t C : {10u, 11u, 12u, 13u, 20u})
        FillCluster(B, C);
    B.SetChain({3, 4}); // the FAT is in use
    TFATdrive& D = Mount(B);
    ASSERT_EQ(1, D.FATCopy);
    EXPECT_EQ((std::vector<std::string>{"M0000010BIN", "M0000020BIN", "M0000012BIN"}), Walk(D, 10, 0));
    // FATCopy 0: consecutive clusters whatever the FAT says, as long as the next cluster holds
    // directory records; cluster 14 starts with the end marker and ends the walk.
    D.FATCopy = 0;
    EXPECT_EQ((std::vector<std::string>{"M0000010BIN", "M0000011BIN", "M0000012BIN", "M0000013BIN"}),
              Walk(D, 10, 0));
}

TEST_F(VolumeTest, DataSectorCursorDeliversEachSectorOfTheChain) {
    // Each cluster has two sectors. Each sector gets its cluster number in byte 0 and 'A' or 'B'
    // for its index after that, so 10A 10B 30A 30B shows both the order within a cluster and the
    // jump from 10 to 30.
    FatImageBuilder B(16, 5000, 2);
    B.SetChain({10, 30});
    for (uint32_t C : {10u, 30u})
        for (uint32_t S = 0; S < 2; ++S) {
            std::string Data(512, char('A' + S));
            Data[0] = static_cast<char>(C);
            B.WriteSector(B.ClusterSector(C) + S, Data.data(), Data.size());
        }
    TFATdrive& D = Mount(B);
    uint32_t Cluster = 10, Count = 0;
    int32_t Sector = 0;
    uint8_t Buffer[512];
    std::string Seen;
    // Cluster, Sector and Count are the cursor state carried between calls. Once the chain is
    // done, Cluster holds the end-of-chain value checked below.
    while (D.ReadDataSec(Cluster, Sector, Buffer, Count))
        Seen += std::to_string(Buffer[0]) + char(Buffer[1]) + " ";
    EXPECT_EQ("10A 10B 30A 30B ", Seen);
    EXPECT_TRUE(D.IsEndOfChain(Cluster));
}

// A chain that comes back to a cluster it has been through ends before that cluster: every
// cluster is read once, by both cursors, however the loop is shaped.
TEST_F(VolumeTest, LoopingChainEndsBeforeTheFirstClusterReadAgain) {
    struct Case {
        const char* Name;
        std::vector<uint32_t> Chain; // the last link goes back
        uint32_t LoopsTo;
    };
    for (const Case& C : {Case{"cluster links to itself", {10, 10}, 10},
                          Case{"back to the first", {10, 11, 10}, 10},
                          Case{"back into the middle", {10, 11, 12, 11}, 11},
                          Case{"long way in, short loop", {10, 11, 12, 13, 14, 15, 16, 14}, 14},
                          Case{"short way in, long loop", {10, 20, 21, 22, 23, 24, 25, 26, 27, 20}, 20}}) {
        SCOPED_TRACE(C.Name);
        ResetSectorTables();
        FatImageBuilder B(16, 5000);
        B.SetChain(C.Chain);
        std::vector<std::string> Expected;
        // The last chain element repeats an earlier cluster, so only the elements before it are
        // read. For example, 10, 11, 12, 11 yields 10, 11, 12 and logs a loop back to 11 after 3
        // clusters.
        for (size_t I = 0; I + 1 < C.Chain.size(); ++I) {
            FillCluster(B, C.Chain[I]);
            Expected.push_back(NameOf(Marker(C.Chain[I]).Bytes));
        }
        TFATdrive& D = Mount(B);
        Logs.Lines.clear();
        EXPECT_EQ(Expected, Walk(D, C.Chain[0], 0));
        EXPECT_TRUE(Logs.Contains("GetNextRecord error, chain from cluster 10 loops back to cluster " +
                                  std::to_string(C.LoopsTo) + " after " + std::to_string(Expected.size()) +
                                  " clusters"));

        uint32_t Cluster = C.Chain[0], Count = 0;
        int32_t Sector = 0;
        uint8_t Buffer[512];
        std::vector<std::string> Sectors;
        // The size bound only stops a cursor that would run forever; the sector cursor must return
        // the same clusters as the record walk.
        while (D.ReadDataSec(Cluster, Sector, Buffer, Count) && Sectors.size() < 100000)
            Sectors.push_back(NameOf(Buffer));
        EXPECT_EQ(Expected, Sectors);
    }
}

// A directory walk that starts an inner walk for each entry (as the check of deleted
// subdirectories does) is still bounded: every cursor counts its own steps.
TEST_F(VolumeTest, NestedWalksDoNotResetEachOthersBound) {
    // The outer chain 10, 11, 10 loops, and the inner chain 50, 51 is short. Two outer clusters of
    // 16 records give 32 steps, each with two inner reads on fresh cursor variables. The count
    // stays at 32 only if the inner reads do not reset the outer bound.
    FatImageBuilder B(12, 2000);
    B.SetChain({10, 11, 10});
    FillCluster(B, 10);
    FillCluster(B, 11);
    B.SetChain({50, 51});
    TFATdrive& D = Mount(B);
    uint32_t Cluster = 10;
    int32_t Sector = 0;
    uint16_t Index = 0;
    uint8_t Record[32];
    size_t N = 0;
    while (N < 1000000 && D.GetNextRecord(Cluster, Sector, Record, Index)) {
        ++N;
        uint32_t InnerCluster = 50;
        int32_t InnerSector = 0;
        uint16_t InnerIndex = 0;
        // The inner reads overwrite Record, which the outer loop never inspects.
        D.GetNextRecord(InnerCluster, InnerSector, Record, InnerIndex);
        D.GetNextRecord(InnerCluster, InnerSector, Record, InnerIndex);
    }
    EXPECT_EQ(2u * 16u, N);
}

TEST_F(VolumeTest, LinkOutsideTheVolumeEndsTheWalk) {
    struct Case { const char* Name; uint32_t Next; };
    // The next-link values: 0 is a free entry, 1 lies below the data clusters, 5002 is one past
    // the last of 5000 clusters (2 to 5001), and 0xFFF7 is the FAT16 bad mark.
    for (Case C : {Case{"free entry", 0}, Case{"cluster 1", 1}, Case{"past the last cluster", 5002},
                   Case{"bad cluster mark", 0xFFF7}}) {
        SCOPED_TRACE(C.Name);
        ResetSectorTables();
        FatImageBuilder B(16, 5000);
        B.SetChain({3, 4}); // the FAT is in use
        B.SetFAT(10, C.Next);
        FillCluster(B, 10);
        // What the walk must not read: the boot sector region and the sector after cluster 10.
        FillCluster(B, 11);
        TFATdrive& D = Mount(B);
        Logs.Lines.clear();
        uint32_t Cluster = 10;
        EXPECT_EQ(std::vector<std::string>{"M0000010BIN"}, Walk(D, Cluster, 0));
        // A free entry gets its own message naming the copy in use (FATCopy is 1 here). The other
        // links are reported as leaving the volume, with the value that was found.
        EXPECT_TRUE(C.Next == 0 ? Logs.Contains("GetNextRecord error, chain runs into a free cluster after cluster 10 "
                                                "(FAT 1); the folder is read as far as its chain goes")
                                : Logs.Contains("GetNextRecord error, chain leaves the volume: cluster 10 links to " +
                                                std::to_string(C.Next)));
    }
}

// The cursors also accept cluster 0 for the fixed root region, so their range is 0 to 5001; 5002
// fails both, with one log line each.
TEST_F(VolumeTest, CursorRangeErrorsAreLogged) {
    FatImageBuilder B(16, 5000);
    TFATdrive& D = Mount(B);
    Logs.Lines.clear();
    uint32_t Cluster = 5002, Count = 0;
    int32_t Sector = 0;
    uint16_t Index = 0;
    uint8_t Buffer[512];
    EXPECT_FALSE(D.GetNextRecord(Cluster, Sector, Buffer, Index));
    EXPECT_FALSE(D.ReadDataSec(Cluster, Sector, Buffer, Count));
    EXPECT_EQ((std::vector<std::string>{
                  "3|GetNextRecord error, wrong parameter: cluster 5002 (valid range is 0-5001)",
                  "3|ReadDataSec error, wrong parameter: cluster 5002 (valid range is 0-5001)"}),
              Logs.Lines);
}

TEST_F(VolumeTest, FixedRootRegionEndsAfterItsLastSector) {
    // Besides 1 sector per cluster, the last argument gives 64 root entries. At 32 bytes each that
    // is 2048 bytes, the 4 sectors checked below.
    FatImageBuilder B(16, 5000, 1, 2, 64); // 64 entries: 4 sectors
    for (uint32_t I = 0; I < 64; ++I)
        B.PutRecord(0, I, Marker(I / 16));
    TFATdrive& D = Mount(B);
    EXPECT_EQ(4, D.RootDirSectors);
    EXPECT_EQ((std::vector<std::string>{"M0000000BIN", "M0000001BIN", "M0000002BIN", "M0000003BIN"}),
              Walk(D, 0, D.RootSector));
    uint32_t Cluster = 0, Count = 0;
    int32_t Sector = D.RootSector;
    uint8_t Buffer[512];
    int Sectors = 0;
    // Cluster 0 makes both cursors read the fixed root from RootSector on. ReadDataSec stops after
    // 4 sectors and leaves Sector on the last one read, RootSector + 3.
    while (D.ReadDataSec(Cluster, Sector, Buffer, Count))
        ++Sectors;
    EXPECT_EQ(4, Sectors);
    EXPECT_EQ(D.RootSector + 3, Sector);
}

TEST_F(VolumeTest, FixedModeNeverPassesTheVolumeEnd) {
    FatImageBuilder B(16, 5000);
    TFATdrive& D = Mount(B);
    uint32_t Cluster = 0;
    // Cluster 0, starting two sectors before the end, reads those last two sectors (2 × 16 = 32
    // records) and then stops at the volume end.
    int32_t Sector = static_cast<int32_t>(B.TotalSectors()) - 2;
    uint16_t Index = 0;
    uint8_t Record[32];
    int N = 0;
    while (D.GetNextRecord(Cluster, Sector, Record, Index) && N < 1000)
        ++N;
    EXPECT_EQ(32, N);
}

TEST_F(VolumeTest, ReadsThroughTheSectorOffset) {
    FatImageBuilder B(12, 1000);
    B.Boot.Label = "OFFSET";
    B.SetChain({2, 3});
    FillCluster(B, 3);
    // The image is written after 63 sectors of padding, and ImageVolume gets the same byte offset,
    // so every read must add it, the boot sector's label included. The label comes back padded to
    // 11 characters.
    B.WriteFile(Dir.File("o.img"), 63 * 512);
    ImageVolume V(Dir.File("o.img"), 63 * 512);
    ASSERT_TRUE(V.Mounted);
    EXPECT_EQ("OFFSET     ", V.Drive->VolumeLabel);
    EXPECT_EQ(3u, V.Drive->GetFAT(2, 0));
    uint32_t Cluster = 3;
    int32_t Sector = 0;
    uint16_t Index = 0;
    uint8_t Record[32];
    ASSERT_TRUE(V.Drive->GetNextRecord(Cluster, Sector, Record, Index));
    EXPECT_EQ("M0000003BIN", NameOf(Record));
}
