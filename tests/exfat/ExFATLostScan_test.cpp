// The exFAT lost-data scan on quick-formatted cards: mkfs.exfat formats again over a card the
// entry-set writer filled (the same layout, another cluster size, a moved heap). Every folder
// whose entry sets survive comes back under its name, with every file named; every file whose
// clusters were consecutive comes back byte for byte.
#include "exfat/ExFATLostScan.h"
#include "exfat/ExFATVolume.h"
#include "sector/FileByteSource.h"
#include "tests/fixtures/ExFATImage.h"
#include "tests/fixtures/ExFATMount.h"
#include "tests/fixtures/SampleFiles.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace stickmend;
using namespace stickmend::test;

namespace {

struct Expected {
    std::string Data;
    bool Exact = true; // its clusters were consecutive, so a format leaves it readable
    bool Deleted = false;
};

// A card: a filler first (the new format's structures overwrite the start of the heap), then
// folders of photos with long and CJK names, a FAT-chained file, a fragmented one, a deleted one,
// and nested folders.
struct FilledCard {
    TempDir Dir;
    std::string Path = Dir.File("card.img");
    std::map<std::string, Expected> Files; // "DCIM/100CANON/IMG_0001.JPG"
    uint64_t OldHeapSector = 0;
    uint32_t OldSectorsPerCluster = 0;

    FilledCard(const ExFATFormat& Old, uint64_t FillerBytes) {
        ExFATImage Img(Path, Old);
        OldHeapSector = Img.HeapOffset() / 512;
        OldSectorsPerCluster = Img.ClusterSize() / 512;
        Img.AddFile(Img.Root(), "filler.bin", RandomBytes(size_t(FillerBytes), 1));
        const uint32_t Dcim = Img.AddFolder(Img.Root(), "DCIM").FirstCluster;
        const uint32_t Canon = Img.AddFolder(Dcim, "100CANON").FirstCluster;
        const uint32_t Trip = Img.AddFolder(Img.Root(), "旅行 2024").FirstCluster;
        const uint32_t Day = Img.AddFolder(Trip, "Day two, by the sea (edited)").FirstCluster;
        for (int I = 1; I <= 6; ++I) {
            JpegShape Shape;
            Shape.EntropyBytes = 3000 + 7000 * I;
            Put(Img, Canon, "DCIM/100CANON/", "IMG_000" + std::to_string(I) + ".JPG", SampleJpeg(Shape, I));
        }
        ExFATOptions Chained;
        Chained.Layout = ExFATLayout::Chained;
        Put(Img, Canon, "DCIM/100CANON/", "MVI_0007.MP4", RandomBytes(40000, 7), Chained);
        Put(Img, Day, "旅行 2024/Day two, by the sea (edited)/", "東京タワーの夜景.jpg", SampleJpeg({}, 8));
        Put(Img, Day, "旅行 2024/Day two, by the sea (edited)/", "notes.txt", "sunny, 24 degrees\n");
        Put(Img, Trip, "旅行 2024/", "empty.txt", "");
        ExFATOptions Fragmented;
        Fragmented.Layout = ExFATLayout::Fragmented;
        Put(Img, Trip, "旅行 2024/", "fragmented.bin", RandomBytes(5 * Img.ClusterSize(), 10), Fragmented);
        Files["旅行 2024/fragmented.bin"].Exact = false; // its FAT chain is gone with the format
        ExFATEntry Gone = Put(Img, Trip, "旅行 2024/", "deleted photo.png", SamplePng(9000, 9));
        Img.Delete(Gone); // its clusters are not written again
        Files["旅行 2024/deleted photo.png"].Deleted = true;
        EXPECT_EQ(FsckExfat(Path).ExitStatus, 0);
    }

    ExFATEntry Put(ExFATImage& Img, uint32_t Folder, const std::string& Prefix, const std::string& Name,
                   const std::string& Data, const ExFATOptions& O = {}) {
        Files[Prefix + Name] = {Data, true, false};
        return Img.AddFile(Folder, Name, Data, O);
    }
};

struct ScanResult {
    std::unique_ptr<FileByteSource> Source;
    std::unique_ptr<ExFATVolume> Volume;
    ExFATLostData Lost;
};

ScanResult Scan(const std::string& Path, ExFATScanOptions O = {}) {
    ScanResult R;
    R.Source = FileByteSource::Open(Path);
    EXPECT_TRUE(R.Source);
    R.Volume = std::make_unique<ExFATVolume>(*R.Source);
    EXPECT_TRUE(R.Volume->Mount()) << R.Volume->Error;
    R.Lost = ExFATLostScan::Run(*R.Volume, *R.Source, O);
    return R;
}

std::string ReadRuns(ByteSource& Source, const ExFATLostEntry& E) {
    std::string Data;
    for (const ExFATByteRun& Run : E.Data) {
        std::string Part(size_t(Run.Length), '\0');
        EXPECT_TRUE(Source.ReadAt(Run.Offset, Part.data(), Part.size()));
        Data += Part;
    }
    return Data;
}

// Every file the scan gives, by its path from a top-level folder named Top ("DCIM/...").
std::map<std::string, const ExFATLostEntry*> FilesUnder(const ExFATLostData& Lost, size_t Folder, const std::string& Prefix,
                                                       int Depth = 0) {
    std::map<std::string, const ExFATLostEntry*> Out;
    if (Depth > 16)
        return Out;
    for (const ExFATLostEntry& E : Lost.Folders[Folder].Entries) {
        if (E.Folder >= 0) {
            auto Sub = FilesUnder(Lost, size_t(E.Folder), Prefix + E.Set.Name + "/", Depth + 1);
            Out.insert(Sub.begin(), Sub.end());
        } else if (!E.Set.IsDirectory()) {
            Out[Prefix + E.Set.Name] = &E;
        }
    }
    return Out;
}

// The found folder that holds an entry named Name.
int FolderHolding(const ExFATLostData& Lost, const std::string& Name) {
    for (size_t I = 0; I < Lost.Folders.size(); ++I)
        for (const ExFATLostEntry& E : Lost.Folders[I].Entries)
            if (E.Set.Name == Name)
                return int(I);
    return -1;
}

void ExpectEveryFileBack(const FilledCard& Card, ScanResult& R) {
    std::map<std::string, const ExFATLostEntry*> Found;
    for (const char* Top : {"100CANON", "Day two, by the sea (edited)"}) {
        // The folder holding it (DCIM or 旅行 2024): at the top when the old root was
        // overwritten, else inside the old root's lost folder.
        const int F = FolderHolding(R.Lost, Top);
        ASSERT_GE(F, 0) << "no lost folder holds " << Top;
        const std::string Prefix = std::string(Top) == "100CANON" ? "DCIM/" : "旅行 2024/";
        const ExFATLostFolder& Holder = R.Lost.Folders[size_t(F)];
        EXPECT_EQ(Holder.Name.rfind(Holder.TopLevel ? "Lost Folder" : Prefix.substr(0, Prefix.size() - 1), 0), 0u)
            << Holder.Name;
        auto Sub = FilesUnder(R.Lost, size_t(F), Prefix);
        Found.insert(Sub.begin(), Sub.end());
    }
    for (const auto& [Path, Want] : Card.Files) {
        SCOPED_TRACE(Path);
        auto It = Found.find(Path);
        ASSERT_NE(It, Found.end()) << "not found with its name";
        EXPECT_EQ(It->second->Set.InUse, !Want.Deleted);
        EXPECT_EQ(It->second->Set.DataLength, Want.Data.size());
        if (Want.Exact) {
            EXPECT_TRUE(ReadRuns(*R.Source, *It->second) == Want.Data) << "other bytes";
        }
    }
    // A named folder holds its own name, not "Lost Folder".
    for (const auto& F : R.Lost.Folders) {
        if (!F.TopLevel) {
            EXPECT_EQ(F.Name.find("Lost Folder"), std::string::npos) << F.Name;
        }
    }
}

bool Tools() { return ToolAvailable("mkfs.exfat") && ToolAvailable("fsck.exfat"); }

} // namespace

TEST(ExFATLostScan, QuickFormatWithTheSameLayout) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    ExFATFormat F;
    F.SizeKiB = 16384;
    F.ClusterSize = 4096;
    FilledCard Card(F, 512 * 1024);
    MkfsExfat(Card.Path, F);
    ScanResult R = Scan(Card.Path);
    EXPECT_FALSE(R.Lost.HeapMoved);
    EXPECT_EQ(R.Lost.Heap.SectorsPerCluster, 8u);
    ExpectEveryFileBack(Card, R);
}

TEST(ExFATLostScan, QuickFormatWithAnotherClusterSize) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    for (uint32_t NewCluster : {32768u, 512u}) {
        SCOPED_TRACE(NewCluster);
        ExFATFormat Old;
        Old.SizeKiB = 16384;
        Old.ClusterSize = 4096;
        FilledCard Card(Old, 512 * 1024);
        ExFATFormat New = Old;
        New.ClusterSize = NewCluster;
        MkfsExfat(Card.Path, New);
        ScanResult R = Scan(Card.Path);
        EXPECT_TRUE(R.Lost.HeapMoved);
        EXPECT_EQ(R.Lost.Heap.SectorsPerCluster, Card.OldSectorsPerCluster);
        EXPECT_EQ(R.Lost.Heap.DataStart, Card.OldHeapSector);
        ExpectEveryFileBack(Card, R);
    }
}

TEST(ExFATLostScan, QuickFormatThatMovedTheHeap) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    ExFATFormat Old;
    Old.SizeKiB = 16384;
    Old.ClusterSize = 2048;
    Old.BoundaryAlign = 4096; // the heap right after the FAT
    FilledCard Card(Old, 3 << 20); // past the new format's structures at 2 MiB
    ExFATFormat New;
    New.SizeKiB = 16384;
    MkfsExfat(Card.Path, New);
    ScanResult R = Scan(Card.Path);
    EXPECT_TRUE(R.Lost.HeapMoved);
    EXPECT_EQ(R.Lost.Heap.DataStart, Card.OldHeapSector);
    EXPECT_EQ(R.Lost.Heap.SectorsPerCluster, 4u);
    ExpectEveryFileBack(Card, R);
}

// On a card that was not formatted, the live tree's folders and files are not lost data, and a
// deleted file's data is not found again by its signature.
TEST(ExFATLostScan, NothingLostOnAnIntactCard) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    ExFATFormat F;
    F.SizeKiB = 8192;
    FilledCard Card(F, 4096);
    ScanResult R = Scan(Card.Path);
    for (const auto& F : R.Lost.Folders)
        ADD_FAILURE() << "lost folder " << F.Name << " at " << F.Offset << " with " << F.Entries.size() << " entries, the first "
                      << (F.Entries.empty() ? std::string("-") : F.Entries[0].Set.Name) << (F.Root ? " root" : "");
    EXPECT_TRUE(R.Lost.Files.empty()) << R.Lost.Files.size() << " found files, the first " << R.Lost.Files[0].Name();
    EXPECT_FALSE(R.Lost.HeapMoved);
}

// The signature search finds photos that no surviving folder names, sized by their own end.
TEST(ExFATLostScan, SignatureSearchFindsUnnamedPhotos) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    TempDir Dir;
    ExFATFormat F;
    F.SizeKiB = 8192;
    F.ClusterSize = 4096;
    std::vector<std::string> Photos;
    std::vector<uint32_t> At;
    {
        ExFATImage Img(Dir.File("c.img"), F);
        Img.AddFile(Img.Root(), "filler.bin", RandomBytes(200000, 3));
        for (int I = 0; I < 3; ++I) {
            JpegShape S;
            S.EntropyBytes = 9000 + 1000 * I;
            Photos.push_back(SampleJpeg(S, 20 + I));
            At.push_back(Img.AddFile(Img.Root(), "P" + std::to_string(I) + ".JPG", Photos.back()).FirstCluster);
        }
    }
    MkfsExfat(Dir.File("c.img"), F); // the root is gone: the photos are named by nothing
    ScanResult R = Scan(Dir.File("c.img"));
    ASSERT_EQ(R.Lost.Files.size(), 3u);
    for (int I = 0; I < 3; ++I) {
        EXPECT_EQ(R.Lost.Files[size_t(I)].Cluster, At[size_t(I)]);
        EXPECT_EQ(R.Lost.Files[size_t(I)].Extension, "jpg");
        EXPECT_TRUE(R.Lost.Files[size_t(I)].SizeFound);
        EXPECT_EQ(R.Lost.Files[size_t(I)].Size, Photos[size_t(I)].size());
    }
    ExFATScanOptions NoFiles;
    NoFiles.FindFiles = false;
    EXPECT_TRUE(Scan(Dir.File("c.img"), NoFiles).Lost.Files.empty());

    // "Skip bad clusters": a cluster the new FAT marks bad is not read.
    {
        ExFATImage Img(Dir.File("c.img"));
        const uint8_t Bad[4] = {0xF7, 0xFF, 0xFF, 0xFF};
        Img.Write(Img.FatOffset() + uint64_t(At[0]) * 4, Bad, sizeof Bad);
    }
    ExFATScanOptions Skip;
    Skip.SkipBadClusters = true;
    ScanResult Skipped = Scan(Dir.File("c.img"), Skip);
    ASSERT_EQ(Skipped.Lost.Files.size(), 2u);
    EXPECT_EQ(Skipped.Lost.Files[0].Cluster, At[1]);
    EXPECT_EQ(Scan(Dir.File("c.img")).Lost.Files.size(), 3u) << "read when not skipped";
}

// A single folder of photos whose parent is gone: no folder entry names another found folder,
// so only the photos' signatures can tell the heap of the 4 KiB clusters from today's 32 KiB.
TEST(ExFATLostScan, LoneFolderPlacedByItsPhotos) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    TempDir Dir;
    ExFATFormat Old;
    Old.SizeKiB = 16384;
    Old.ClusterSize = 4096;
    std::vector<std::string> Photos;
    uint64_t OldHeap = 0;
    {
        ExFATImage Img(Dir.File("c.img"), Old);
        OldHeap = Img.HeapOffset() / 512;
        Img.AddFile(Img.Root(), "filler.bin", RandomBytes(300000, 4));
        const uint32_t Camera = Img.AddFolder(Img.Root(), "Camera").FirstCluster;
        for (int I = 0; I < 5; ++I) {
            JpegShape S;
            S.EntropyBytes = 5000 + 3000 * I;
            Photos.push_back(SampleJpeg(S, 30 + I));
            Img.AddFile(Camera, "PXL_2024051" + std::to_string(I) + ".jpg", Photos.back());
        }
    }
    ExFATFormat New = Old;
    New.ClusterSize = 32768;
    MkfsExfat(Dir.File("c.img"), New);
    ScanResult R = Scan(Dir.File("c.img"));
    EXPECT_TRUE(R.Lost.HeapMoved);
    EXPECT_EQ(R.Lost.Heap.SectorsPerCluster, 8u);
    EXPECT_EQ(R.Lost.Heap.DataStart, OldHeap);
    const int F = FolderHolding(R.Lost, "PXL_20240510.jpg");
    ASSERT_GE(F, 0);
    EXPECT_TRUE(R.Lost.Folders[size_t(F)].TopLevel);
    ASSERT_EQ(R.Lost.Folders[size_t(F)].Entries.size(), 5u);
    for (int I = 0; I < 5; ++I)
        EXPECT_TRUE(ReadRuns(*R.Source, R.Lost.Folders[size_t(F)].Entries[size_t(I)]) == Photos[size_t(I)]) << I;
    // The photos are the folder's files: none of them is found again by its signature.
    EXPECT_TRUE(R.Lost.Files.empty()) << R.Lost.Files[0].Name();
}

// The same through the real driver: exfat-fuse fills the card, mkfs.exfat formats it again
// with 32 KiB clusters, and the photos come back under their folders' names.
TEST(ExFATLostScan, CardFilledByTheDriverThenFormatted) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    if (std::string Why = ExFATMount::Unavailable(); !Why.empty())
        GTEST_SKIP() << Why;
    TempDir Dir;
    const std::string Path = Dir.File("card.img");
    ExFATFormat Old;
    Old.SizeKiB = 16384;
    Old.ClusterSize = 4096;
    MkfsExfat(Path, Old);
    std::map<std::string, std::string> Files;
    {
        ExFATMount M(Path);
        M.PutFile("filler.bin", RandomBytes(400000, 5));
        for (int I = 0; I < 8; ++I) {
            JpegShape S;
            S.EntropyBytes = 4000 + 2500 * I;
            const std::string Name = I % 2 ? "DCIM/100CANON/IMG_00" + std::to_string(10 + I) + ".JPG"
                                           : "写真/旅行の写真 " + std::to_string(I) + " (long name).jpg";
            Files[Name] = SampleJpeg(S, 40 + I);
            M.PutFile(Name, Files[Name]);
        }
        M.PutFile("DCIM/100CANON/gone.jpg", SampleJpeg({}, 60));
        M.Remove("DCIM/100CANON/gone.jpg");
    }
    ExFATFormat New = Old;
    New.ClusterSize = 32768;
    MkfsExfat(Path, New);
    ScanResult R = Scan(Path);
    EXPECT_TRUE(R.Lost.HeapMoved);
    EXPECT_EQ(R.Lost.Heap.SectorsPerCluster, 8u);
    std::map<std::string, const ExFATLostEntry*> Found;
    for (const auto& [Holds, Prefix] : {std::pair<std::string, std::string>{"IMG_0011.JPG", "DCIM/100CANON/"},
                                        {"旅行の写真 0 (long name).jpg", "写真/"}}) {
        const int F = FolderHolding(R.Lost, Holds);
        ASSERT_GE(F, 0) << Holds;
        for (const ExFATLostEntry& E : R.Lost.Folders[size_t(F)].Entries)
            Found[Prefix + E.Set.Name] = &E;
    }
    for (const auto& [Name, Data] : Files) {
        auto It = Found.find(Name);
        ASSERT_NE(It, Found.end()) << Name;
        EXPECT_TRUE(ReadRuns(*R.Source, *It->second) == Data) << Name;
    }
    // The deleted photo is there too, marked deleted.
    ASSERT_TRUE(Found.count("DCIM/100CANON/gone.jpg"));
    EXPECT_FALSE(Found["DCIM/100CANON/gone.jpg"]->Set.InUse);
}

// A cancelled scan ends at once with what it had; a range is kept to the volume's clusters.
TEST(ExFATLostScan, CancelAndRange) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    ExFATFormat F;
    F.SizeKiB = 16384;
    F.ClusterSize = 4096;
    FilledCard Card(F, 512 * 1024);
    MkfsExfat(Card.Path, F);
    ExFATScanOptions Cancel;
    uint32_t Seen = 0;
    Cancel.Progress = [&](uint32_t) { return ++Seen < 10; };
    ScanResult R = Scan(Card.Path, Cancel);
    EXPECT_TRUE(R.Lost.Cancelled);
    EXPECT_EQ(Seen, 10u);
    EXPECT_TRUE(R.Lost.Files.empty());

    ExFATScanOptions Range;
    uint32_t Highest = 0;
    Range.First = 0;
    Range.Last = 0xFFFFFFF0u;
    Range.Progress = [&](uint32_t C) {
        Highest = std::max(Highest, C);
        return C >= 2;
    };
    R = Scan(Card.Path, Range);
    EXPECT_FALSE(R.Lost.Cancelled);
    EXPECT_EQ(Highest, R.Volume->UsableClusters + 1);
    EXPECT_FALSE(R.Lost.Folders.empty());
    Range.First = 5000;
    Range.Last = 4000;
    EXPECT_TRUE(Scan(Card.Path, Range).Lost.Folders.empty());
}
