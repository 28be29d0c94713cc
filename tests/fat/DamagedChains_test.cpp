// Volumes made by mkfs.fat and mtools, then damaged byte by byte: chains that loop, and a boot
// sector that counts far more clusters than the volume holds. Every walk must end where the
// volume's data ends, and list, read and scan each cluster once.
#include "fat/ChainCursor.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Reads and patches an image file in place.
class ImageBytes {
public:
    explicit ImageBytes(std::string Path) : Path(std::move(Path)) {}
    uint32_t Get(uint64_t Offset, int Width) const {
        std::ifstream In(Path, std::ios::binary);
        In.seekg(static_cast<std::streamoff>(Offset));
        uint8_t B[4] = {};
        In.read(reinterpret_cast<char*>(B), Width);
        uint32_t V = 0;
        for (int I = Width - 1; I >= 0; --I)
            V = V << 8 | B[I];
        return V;
    }
    void Put(uint64_t Offset, uint32_t Value, int Width) const {
        std::fstream Io(Path, std::ios::binary | std::ios::in | std::ios::out);
        Io.seekp(static_cast<std::streamoff>(Offset));
        for (int I = 0; I < Width; ++I)
            Io.put(static_cast<char>((Value >> (8 * I)) & 0xFF));
    }
    // Sets the FAT16 entry of Cluster in every FAT copy.
    void SetFat16(uint32_t Cluster, uint16_t Value) const {
        uint32_t Reserved = Get(14, 2), Fats = Get(16, 1), FatSize = Get(22, 2);
        for (uint32_t K = 0; K < Fats; ++K)
            Put((uint64_t(Reserved) + K * FatSize) * 512 + 2 * Cluster, Value, 2);
    }

private:
    std::string Path;
};

std::string Content(int N, size_t Size) {
    std::string S = "file " + std::to_string(N) + ":";
    while (S.size() < Size)
        S += static_cast<char>('a' + (S.size() * 7 + N) % 26);
    return S.substr(0, Size);
}

std::vector<std::string> ChildNames(TFATDirectory& Dir) {
    std::vector<std::string> Names;
    for (auto& Child : *Dir.Children)
        Names.push_back(Child->IsDirectory() ? static_cast<TFATDirectory&>(*Child).Name
                                             : static_cast<TFATFile&>(*Child).Name);
    return Names;
}

TFATDirectory* FindFolder(TFATDirectory& Parent, const std::string& Name) {
    for (auto& Child : *Parent.Children)
        if (auto* D = dynamic_cast<TFATDirectory*>(Child.get()); D && D->Name == Name)
            return D;
    return nullptr;
}

class DamagedChains : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mshowfat"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        ResetSectorTables();
    }
    void TearDown() override {
        Volume.reset();
        ResetSectorTables();
    }

    // A 4 MiB FAT16 stick with one-sector clusters and the folder DIR holding Files files of
    // 600 bytes (two clusters each, so the FAT is in use).
    RealImage Stick(int Files) {
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 4096;
        O.SectorsPerCluster = 1;
        RealImage Img = RealImage::Create(Dir.File("stick.img"), O);
        Img.Mmd("DIR");
        for (int I = 1; I <= Files; ++I)
            Img.PutFile("DIR/F" + std::to_string(I) + ".TXT", Content(I, 600));
        return Img;
    }
    TFATdrive& Mount(const std::string& Path) {
        Volume = std::make_unique<ImageVolume>(Path);
        EXPECT_TRUE(Volume->Mounted);
        return *Volume->Drive;
    }

    TempDir Dir;
    LogCapture Logs;
    ScriptedMessageBox Boxes;
    std::unique_ptr<ImageVolume> Volume;
};

} // namespace

// A folder whose chain comes back to one of its own clusters is read once: each file appears
// once, whether the folder's only cluster links to itself or its last cluster links back.
TEST_F(DamagedChains, LoopingFolderIsReadOnce) {
    struct Case {
        const char* Name;
        int Files;       // 14 fill one cluster (with "." and ".."), 20 need two
        size_t From, To; // the FAT entry of the folder's cluster From links to its cluster To
    };
    for (Case C : {Case{"only cluster links to itself", 14, 0, 0}, Case{"second links to first", 20, 1, 0},
                   Case{"second links to itself", 20, 1, 1}}) {
        SCOPED_TRACE(C.Name);
        ResetSectorTables();
        RealImage Img = Stick(C.Files);
        std::vector<uint32_t> Chain = ClustersOf(Img, "DIR");
        ASSERT_GT(Chain.size(), std::max(C.From, C.To));
        ImageBytes(Img.Path()).SetFat16(Chain[C.From], static_cast<uint16_t>(Chain[C.To]));

        TFATdrive& D = Mount(Img.Path());
        ASSERT_EQ(1, D.FATCopy);
        auto& Root = static_cast<TFATDirectory&>(*D.AllFiles);
        Root.ReadDirectory(false, false);
        TFATDirectory* Folder = FindFolder(Root, "DIR");
        ASSERT_NE(nullptr, Folder);
        Folder->ReadDirectory(false, false);
        std::vector<std::string> Expected;
        for (int I = 1; I <= C.Files; ++I)
            Expected.push_back("F" + std::to_string(I) + ".TXT");
        EXPECT_EQ(Expected, ChildNames(*Folder));
        EXPECT_TRUE(Logs.Contains("loops back to cluster " + std::to_string(Chain[C.To])));

        // A walk of the whole tree meets every file once.
        size_t Nodes = 0;
        Root.ForEachEntry([&](TNode&, intptr_t) { return ++Nodes < 100000; }, false, 0, true, false);
        EXPECT_EQ(size_t(C.Files) + 1, Nodes);
    }
}

// A file whose chain comes back to one of its clusters: the clusters up to the loop are read
// once, and the rest of the size comes from the clusters after the last of them, as for a
// chain that ends early: the file, written in one run, comes back whole. The save's plan says
// why, and the file is listed bad.
TEST_F(DamagedChains, LoopingFileIsReadUpToTheLoop) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 4096;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("file.img"), O);
    const std::string Data = Content(7, 3000); // six clusters
    Img.PutFile("BIG.TXT", Data);
    std::vector<uint32_t> Chain = ClustersOf(Img, "BIG.TXT");
    ASSERT_EQ(6u, Chain.size());
    ImageBytes(Img.Path()).SetFat16(Chain[3], static_cast<uint16_t>(Chain[1])); // 0 1 2 3 -> 1

    TFATdrive& D = Mount(Img.Path());
    ChainCursor Cursor;
    D.OpenChain(Chain[0], 3000, Cursor);
    std::string Got(3000, '\0');
    uint32_t N = 0;
    ASSERT_TRUE(D.ReadChain(Cursor, 3000, N, 1, Got.data()));
    ASSERT_EQ(3000u, N);
    EXPECT_EQ(Data, Got);
    EXPECT_TRUE(Logs.Contains("ReadChain error, chain from cluster " + std::to_string(Chain[0]) +
                              " loops back to cluster " + std::to_string(Chain[1]) + " after 4 clusters"));

    ChainCursor Seek;
    D.OpenChain(Chain[0], 3000, Seek);
    EXPECT_TRUE(D.SeekChain(Seek, 1600, 1));
    EXPECT_EQ(Chain[3], Seek.Cluster);
    EXPECT_TRUE(D.SeekChain(Seek, 2100, 1));
    EXPECT_EQ(Chain[4], Seek.Cluster);

    TFATDirectory& Root = static_cast<TFATDirectory&>(*D.AllFiles);
    Root.ReadDirectory(false, false);
    ASSERT_EQ(1u, Root.Children->size());
    auto& File = static_cast<TFATFile&>(*Root.Children->front());
    EXPECT_EQ(2, File.Status);
    EXPECT_EQ("its chain in FAT 1 loops back to cluster " + std::to_string(Chain[1]) +
                  " after 4 of the 6 clusters its size needs: the rest of the file is not known",
              File.StatusReason);
    ReadPlan Plan = D.PlanRead(File, 0);
    EXPECT_EQ(1, Plan.Choice);
    EXPECT_EQ(3000u, Plan.Bytes);
    EXPECT_EQ("its chain in FAT 1 loops back to cluster " + std::to_string(Chain[1]) +
                  " after 4 of the 6 clusters its size needs; the rest was read from the clusters after cluster " +
                  std::to_string(Chain[3]),
              Plan.Note);
}

// The scan marks a looping file's clusters once and ends; what the folder walk reached is not
// reported as lost.
TEST_F(DamagedChains, ScanOfALoopingFolderEnds) {
    RealImage Img = Stick(14);
    std::vector<uint32_t> Chain = ClustersOf(Img, "DIR");
    std::vector<uint32_t> File = ClustersOf(Img, "DIR/F3.TXT");
    ImageBytes Bytes(Img.Path());
    Bytes.SetFat16(Chain[0], static_cast<uint16_t>(Chain[0]));
    Bytes.SetFat16(File[1], static_cast<uint16_t>(File[0]));
    TFATdrive& D = Mount(Img.Path());
    ScanRun Scan;
    Scan.Run(D);
    EXPECT_EQ(std::vector<std::string>{}, LostNames(D));
    EXPECT_EQ(int32_t(D.ClusterCount + 1), Scan.Range.GivenEnd);
    EXPECT_TRUE(Logs.Contains("Scan: the chain of the file at cluster " + std::to_string(File[0]) + " loops"));
}

// A FAT16 stick whose 32-bit total sector count was set to 0x7FFFFFFF: the boot sector counts
// 536,870,870 clusters (so it reads as FAT32), but its 64-sector FAT has entries for 8190 and
// the 32 MiB source holds 16343. Walks and the scan keep to the 8190; the disagreement is logged
// once.
TEST_F(DamagedChains, InflatedClusterCountIsBoundedByTheFatAndTheSource) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 32768;
    RealImage Img = RealImage::Create(Dir.File("big.img"), O);
    Img.Mmd("DIR");
    Img.PutFile("DIR/A.TXT", Content(1, 5000));
    ImageBytes Bytes(Img.Path());
    ASSERT_EQ(0u, Bytes.Get(19, 2));
    ASSERT_EQ(4u, Bytes.Get(13, 1));
    Bytes.Put(32, 0x7FFFFFFF, 4);
    const uint32_t FirstData = 4 + 2 * 64 + 32; // reserved + FATs + fixed root of the FAT16 layout
    // In the FAT32 reading, clusters 20 to 30 form a chain that jumps past the FAT's entries.
    const uint32_t Fat = 4 * 512;
    for (uint32_t C = 20; C < 30; ++C)
        Bytes.Put(Fat + 4 * C, C + 1, 4);
    Bytes.Put(Fat + 4 * 30, 9000, 4);

    TFATdrive& D = Mount(Img.Path());
    EXPECT_EQ(3, D.FATType);
    EXPECT_EQ(536870870u, D.ClusterCount);
    EXPECT_EQ(8190u, D.FATClusters);
    EXPECT_EQ(D.ClusterCount, D.SourceClusters); // the source's length is not known here
    EXPECT_EQ(8190u, D.UsableClusters);
    EXPECT_EQ(8191u, D.LastUsableCluster());
    auto Disagreement = [&] {
        return std::count_if(Logs.Lines.begin(), Logs.Lines.end(), [](const std::string& L) {
            return L.find("The boot sector counts 536870870 clusters") != std::string::npos;
        });
    };
    EXPECT_EQ(1, Disagreement());

    // A walk that reaches the chain's jump ends there.
    uint32_t Cluster = 20, Count = 0;
    int32_t Sector = 0;
    uint8_t Buffer[512];
    unsigned Sectors = 0;
    while (Sectors < 100000 && D.ReadDataSec(Cluster, Sector, Buffer, Count))
        ++Sectors;
    EXPECT_EQ(11u * 4u, Sectors);
    EXPECT_TRUE(Logs.Contains("ReadDataSec error, chain leaves the volume: cluster 30 links to 9000"));

    // The scan's range ends with the FAT, also when a larger one is asked for.
    ScanRun Scan;
    Scan.Range.Last = 100000;
    Scan.Run(D);
    EXPECT_EQ(8191, Scan.Range.GivenEnd);
    EXPECT_EQ(8190, Scan.Range.GivenCount);
    EXPECT_EQ(8190u, Scan.Progress.MaxProgress);

    // Knowing the source's length: a source shorter than the FAT's reach bounds the walks.
    Logs.Lines.clear();
    D.SourceSectors = FirstData + 4 * 1000;
    EXPECT_TRUE(D.Mount(true));
    EXPECT_EQ(1000u, D.SourceClusters);
    EXPECT_EQ(1000u, D.UsableClusters);
    EXPECT_EQ(1, Disagreement());
    D.SourceSectors = 65536;
    EXPECT_TRUE(D.Mount(true));
    EXPECT_EQ(16343u, D.SourceClusters);
    EXPECT_EQ(8190u, D.UsableClusters);
}

// The clean volume: nothing to disagree with, nothing logged.
TEST_F(DamagedChains, CleanVolumeUsesAllItsClusters) {
    RealImage Img = Stick(3);
    TFATdrive& D = Mount(Img.Path());
    EXPECT_EQ(D.ClusterCount, D.UsableClusters);
    EXPECT_GE(D.FATClusters, D.ClusterCount);
    D.SourceSectors = 8192;
    EXPECT_TRUE(D.Mount(true));
    EXPECT_EQ(D.ClusterCount, D.SourceClusters);
    EXPECT_EQ(D.ClusterCount, D.UsableClusters);
    EXPECT_FALSE(Logs.Contains("The boot sector counts"));
}
