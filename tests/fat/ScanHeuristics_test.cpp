// The pieces of the lost-data scan that judge bytes: the visited map and the directory
// heuristics.
#include "fat/FileSignatures.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATdrive.h"
#include "fat/VisitedMap.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

TEST(VisitedMap, OneBitPerClusterLeastSignificantFirst) {
    VisitedMap Map(20);
    EXPECT_EQ(size_t(21 / 8 + 1), Map.SizeInBytes());
    for (uint32_t C = 0; C <= 20; ++C)
        EXPECT_FALSE(Map.IsMarked(C));
    Map.Mark(0);
    Map.Mark(9);
    Map.Mark(20);
    EXPECT_TRUE(Map.IsMarked(0));
    EXPECT_TRUE(Map.IsMarked(9));
    EXPECT_TRUE(Map.IsMarked(20));
    EXPECT_FALSE(Map.IsMarked(8));
    EXPECT_FALSE(Map.IsMarked(10));
    // Numbers beyond the map are neither recorded nor reported.
    Map.Mark(21);
    Map.Mark(4000000000u);
    EXPECT_FALSE(Map.IsMarked(21));
    EXPECT_FALSE(Map.IsMarked(4000000000u));
}

namespace {

// A drive that only carries the numbers EntriesLookValid compares with.
struct Numbers {
    TFATdrive Drive;
    Numbers() {
        Drive.ClusterCount = 1000;
        Drive.DataSectors = 4000;
    }
};

DirRecord Entry(const std::string& Name, uint8_t Attr, uint32_t Cluster, uint32_t Size = 100) {
    return FatImageBuilder::ShortEntry(Name, Attr, Cluster, Size, FatImageBuilder::FatTime(12, 30, 10),
                                       FatImageBuilder::FatDate(2020, 5, 17));
}

// A sector of 16 plausible records: a label, a long-name run and short entries.
std::vector<uint8_t> PlausibleSector() {
    std::vector<DirRecord> R;
    R.push_back(FatImageBuilder::ShortEntry("MYSTICK    ", AttrVolumeLabel, 0, 0));
    DirRecord Long = Entry("HOLIDA~1JPG", AttrArchive, 10, 5000);
    for (const DirRecord& L : FatImageBuilder::LongNameRun("Holiday at the sea.jpg", Long))
        R.push_back(L);
    R.push_back(Long);
    while (R.size() < 16)
        R.push_back(Entry("FILE" + std::to_string(R.size()) + ".TXT", AttrArchive, 20 + uint32_t(R.size())));
    std::vector<uint8_t> B(512);
    for (size_t I = 0; I < 16; ++I)
        std::memcpy(B.data() + I * 32, R[I].Bytes, 32);
    return B;
}

} // namespace

TEST(EntriesLookValid, AcceptsAFullSectorOfPlausibleRecords) {
    Numbers N;
    auto B = PlausibleSector();
    EXPECT_TRUE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512));
    // A deleted entry (0xE5) and the stand-in 0x05 are names too.
    B[15 * 32] = 0xE5;
    B[14 * 32] = 0x05;
    EXPECT_TRUE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512));
    // Too short a buffer is never a sector of records.
    EXPECT_FALSE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 511));
}

TEST(EntriesLookValid, RefusesEachImplausibleField) {
    struct Case {
        const char* What;
        std::function<void(uint8_t*)> Spoil; // applied to record 8 (a short entry)
    };
    auto Put16 = [](uint8_t* P, uint16_t V) {
        P[0] = uint8_t(V);
        P[1] = uint8_t(V >> 8);
    };
    const Case Cases[] = {
        {"end marker inside the sector", [](uint8_t* R) { std::memset(R, 0, 32); }},
        {"control byte in the name", [](uint8_t* R) { R[3] = 0x01; }},
        {"0x05 after the first byte", [](uint8_t* R) { R[2] = 0x05; }},
        {"dot in the name (the . entry)", [](uint8_t* R) { R[0] = '.'; }},
        {"forbidden character in the extension", [](uint8_t* R) { R[9] = '?'; }},
        {"a quote", [](uint8_t* R) { R[1] = '"'; }},
        {"a pipe", [](uint8_t* R) { R[10] = '|'; }},
        {"file with cluster 0", [&](uint8_t* R) { Put16(R + 26, 0); Put16(R + 20, 0); }},
        {"file with cluster 1", [&](uint8_t* R) { Put16(R + 26, 1); }},
        {"cluster past the volume", [&](uint8_t* R) { Put16(R + 26, 1002); }},
        {"label with a cluster", [&](uint8_t* R) { R[11] = 0x08; }},
        {"attribute bit 0x40", [](uint8_t* R) { R[11] = 0x60; }},
        {"attribute bit 0x80", [](uint8_t* R) { R[11] = 0xA0; }},
        {"size past the data area", [](uint8_t* R) { R[28] = 0; R[29] = 0; R[30] = 0x20; R[31] = 0; }},
        {"write time seconds 30", [&](uint8_t* R) { Put16(R + 22, 30); }},
        {"write time minute 60", [&](uint8_t* R) { Put16(R + 22, 60 << 5); }},
        {"creation time hour 24", [&](uint8_t* R) { Put16(R + 14, 24 << 11); }},
        {"write date day 0", [&](uint8_t* R) { Put16(R + 24, (40 << 9) | (5 << 5)); }},
        {"write date month 13", [&](uint8_t* R) { Put16(R + 24, (40 << 9) | (13 << 5) | 1); }},
        {"creation date month 0", [&](uint8_t* R) { Put16(R + 16, (40 << 9) | 1); }},
        {"access date month 15", [&](uint8_t* R) { Put16(R + 18, (40 << 9) | (15 << 5) | 1); }},
    };
    Numbers N;
    for (const Case& C : Cases) {
        auto B = PlausibleSector();
        C.Spoil(B.data() + 8 * 32);
        EXPECT_FALSE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512)) << C.What;
    }
    // The high cluster word counts on FAT32 only: on FAT12/16 it is no part of the cluster.
    for (uint8_t Type : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        auto B = PlausibleSector();
        Put16(B.data() + 8 * 32 + 20, 1);
        N.Drive.FATType = Type;
        EXPECT_EQ(Type != 3, TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512)) << int(Type);
    }
    N.Drive.FATType = 0;
    // The borders that still pass: cluster ClusterCount + 1, size of exactly the data area,
    // 23:59:58, 31.12., zero times and dates.
    auto B = PlausibleSector();
    uint8_t* R = B.data() + 8 * 32;
    Put16(R + 26, 1001);
    R[28] = 0x00; R[29] = 0x40; R[30] = 0x1F; R[31] = 0; // 2048000 = 4000 sectors
    Put16(R + 22, (23 << 11) | (59 << 5) | 29);
    Put16(R + 24, (40 << 9) | (12 << 5) | 31);
    Put16(R + 14, 0);
    Put16(R + 16, 0);
    Put16(R + 18, 0);
    EXPECT_TRUE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512));
    // An empty file has no cluster; a folder or a file with data always has one.
    B = PlausibleSector();
    R = B.data() + 8 * 32;
    Put16(R + 26, 0);
    std::memset(R + 28, 0, 4);
    EXPECT_TRUE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512)) << "empty file";
    R[11] = AttrDirectory;
    EXPECT_FALSE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512)) << "folder with cluster 0";
}

TEST(EntriesLookValid, FirstRecordEmptyOrLongNameRulesDecide) {
    Numbers N;
    auto B = PlausibleSector();
    B[0] = 0x00;
    EXPECT_FALSE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512)) << "empty first record";

    // A long-name record that neither starts a run nor follows one is judged as a short
    // entry: its name characters land in the cluster words, so it fails.
    B = PlausibleSector();
    uint8_t* Lfn = B.data() + 1 * 32; // first record of the run, holding 0x40
    ASSERT_EQ(0x0F, Lfn[11]);
    Lfn[0] &= uint8_t(~0x40);
    EXPECT_FALSE(TFATAnalyser::EntriesLookValid(N.Drive, B.data(), 512)) << "orphan long-name part";
}

namespace {

class ScanHeuristics : public ::testing::Test {
protected:
    void TearDown() override { ResetSectorTables(); }
    TempDir Dir;
};

} // namespace

TEST_F(ScanHeuristics, LabelsEmptyFoldersAndDirectorySectorsOnAnImage) {
    FatImageBuilder B(16, 5000, 2);
    uint32_t Empty = B.AddDirectory(B.RootDir(), "EMPTY");
    uint32_t OnlyDeleted = B.AddDirectory(B.RootDir(), "GONE");
    B.AddFile(OnlyDeleted, "OLD.TXT", "old", true);
    uint32_t Full = B.AddDirectory(B.RootDir(), "FULL");
    B.AddFile(Full, "A.TXT", "a");

    // A cluster laid out like a root directory: one label, then files, 16 records per sector.
    uint32_t RootLike = B.AllocateClusters(1);
    std::vector<DirRecord> R = {FatImageBuilder::ShortEntry("OLDSTICK   ", AttrVolumeLabel, 0, 0)};
    for (int I = 1; I < 32; ++I)
        R.push_back(FatImageBuilder::ShortEntry("F" + std::to_string(I) + ".TXT", AttrArchive, 100 + I, 10));
    std::string Bytes;
    for (const DirRecord& D : R)
        Bytes.append(reinterpret_cast<const char*>(D.Bytes), 32);
    B.WriteData(RootLike, Bytes);

    // Two labels; and a label whose first character has no bit 0x40 (a digit).
    uint32_t TwoLabels = B.AllocateClusters(1);
    std::string Two = Bytes;
    std::memcpy(Two.data() + 5 * 32, FatImageBuilder::ShortEntry("SECOND     ", AttrVolumeLabel, 0, 0).Bytes, 32);
    B.WriteData(TwoLabels, Two);
    uint32_t DigitLabel = B.AllocateClusters(1);
    std::string Digit = Bytes;
    std::memcpy(Digit.data(), FatImageBuilder::ShortEntry("2019       ", AttrVolumeLabel, 0, 0).Bytes, 32);
    B.WriteData(DigitLabel, Digit);

    B.WriteFile(Dir.File("h.img"));
    ImageVolume V(Dir.File("h.img"));
    ASSERT_TRUE(V.Mounted);
    TFATdrive& D = *V.Drive;

    EXPECT_TRUE(TFATAnalyser::IsEmptyDirectory(D, Empty));
    EXPECT_TRUE(TFATAnalyser::IsEmptyDirectory(D, OnlyDeleted)) << "deleted entries do not count";
    EXPECT_FALSE(TFATAnalyser::IsEmptyDirectory(D, Full));

    EXPECT_TRUE(TFATAnalyser::IsDirectorySector(D, RootLike, 0));
    EXPECT_FALSE(TFATAnalyser::IsDirectorySector(D, Full, 0)) << "a subfolder starts with '.'";
    EXPECT_TRUE(TFATAnalyser::HasSingleVolumeLabel(D, RootLike, 0));
    EXPECT_FALSE(TFATAnalyser::HasSingleVolumeLabel(D, TwoLabels, 0));
    EXPECT_FALSE(TFATAnalyser::HasSingleVolumeLabel(D, DigitLabel, 0));
    EXPECT_FALSE(TFATAnalyser::HasSingleVolumeLabel(D, Full, 0));

    // Out of the volume: false, no crash.
    EXPECT_FALSE(TFATAnalyser::IsDirectorySector(D, D.ClusterCount + 2, 0));
    EXPECT_FALSE(TFATAnalyser::IsDirectorySector(D, 0, int32_t(D.TotalSectors + 10)));
    SignatureKind Kind;
    std::string Ext = "unchanged";
    EXPECT_FALSE(TFATAnalyser::DetectClusterType(D, D.ClusterCount + 2, Kind, Ext));
    EXPECT_FALSE(TFATAnalyser::DetectClusterType(D, 1, Kind, Ext));
    EXPECT_EQ("unchanged", Ext);
}

TEST_F(ScanHeuristics, DetectClusterTypeReadsTheWholeClusterInOneRequest) {
    FatImageBuilder B(16, 5000, 4);
    uint32_t C = B.AllocateClusters(1);
    // "<HTML>" only in the last sector of the 4-sector cluster.
    std::string Data(2048, 'x');
    Data.replace(1800, 6, "<HTML>");
    B.WriteData(C, Data);
    B.WriteFile(Dir.File("d.img"));
    ImageVolume V(Dir.File("d.img"));
    ASSERT_TRUE(V.Mounted);
    SignatureKind Kind = SignatureKind::Id3Tag;
    std::string Ext;
    ASSERT_TRUE(TFATAnalyser::DetectClusterType(*V.Drive, C, Kind, Ext));
    EXPECT_EQ("html", Ext);
    EXPECT_EQ(SignatureKind::FileStart, Kind);
}
