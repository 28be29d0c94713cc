// Reading deleted files and folders by free clusters only, and deleted folders whose clusters
// lie apart, on volumes that mkfs.fat made and mtools filled.
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATStream.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

std::string Bytes(size_t Size, int Seed) {
    std::string S;
    while (S.size() < Size)
        S += "piece " + std::to_string(Seed) + " at " + std::to_string(S.size()) + "; ";
    return S.substr(0, Size);
}

TNode* ChildNamed(TFATDirectory& Dir, const std::string& Name) {
    for (auto& C : *Dir.Children) {
        const std::string& N = C->IsDirectory() ? static_cast<TCustomDirectory&>(*C).Name
                                                : static_cast<TCustomFile&>(*C).Name;
        if (N == Name)
            return C.get();
    }
    return nullptr;
}

std::string ReadAll(TFATdrive& Drive, uint8_t Choice, const TFATFile& F) {
    TFATStream Stream(&Drive, Choice, F.Size, F.FirstCluster);
    std::string Out(F.Size, '\0');
    Out.resize(static_cast<size_t>(std::max(0, Stream.Read(Out.data(), static_cast<int32_t>(Out.size())))));
    return Out;
}

class FreeClusters : public RealImageScanTest<> {};

} // namespace

// A file written into the gap that a deleted file left and on past a live file, then deleted:
// read by free clusters it comes back byte for byte; read as consecutive clusters it holds
// the live file's bytes (which shows that the test image is fragmented as meant).
TEST_F(FreeClusters, DeletedFileWrittenAroundALiveFileComesBackWhole) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("stick.img"), O);
    Img.PutFile("FIRST.BIN", Bytes(512, 1));
    Img.PutFile("GAP.BIN", Bytes(1024, 2));
    Img.PutFile("LIVE.BIN", Bytes(700, 3));
    Img.Mdel("GAP.BIN");
    const std::string Content = Bytes(5000, 4);
    Img.PutFile("Holiday notes written late.txt", Content);
    std::vector<uint32_t> Chain = ClustersOf(Img, "Holiday notes written late.txt");
    std::vector<uint32_t> Live = ClustersOf(Img, "LIVE.BIN");
    ASSERT_EQ(10u, Chain.size());
    ASSERT_EQ(Chain[1] + 1, Live.front()) << "the file goes on after the live file";
    Img.Mdel("Holiday notes written late.txt");

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    TFATDirectory& Deleted = static_cast<TFATDirectory&>(*V.Drive->DeletedFiles);
    Deleted.ReadDirectory(true, true);
    auto* F = dynamic_cast<TFATFile*>(ChildNamed(Deleted, "Holiday notes written late.txt"));
    ASSERT_NE(nullptr, F);
    EXPECT_EQ(Content, ReadAll(*V.Drive, TFATdrive::FreeClustersChoice, *F));
    EXPECT_NE(Content, ReadAll(*V.Drive, 0, *F));

    // The choice follows the FAT copy the volume follows; a seek lands where a read would.
    TFATStream Stream(V.Drive.get(), TFATdrive::FreeClustersChoice, F->Size, F->FirstCluster);
    ASSERT_EQ(3000, Stream.Seek(3000, 0));
    std::string Tail(F->Size - 3000, '\0');
    ASSERT_EQ(static_cast<int32_t>(Tail.size()), Stream.Read(Tail.data(), static_cast<int32_t>(Tail.size())));
    EXPECT_EQ(Content.substr(3000), Tail);
}

// A deleted folder of 60 files with long names: its directory needs 16 clusters of 512
// bytes, most written after the data of the files before them, away from the one before.
// Read by free clusters (or as consecutive clusters), it goes on at each next cluster by the
// long-name run that ends there, and lists all 60 files with their long names.
TEST_F(FreeClusters, DeletedFolderOfSixtyLongNamesIsListedWhole) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("stick.img"), O);
    Img.Mmd("Camera pictures");
    Img.PutFile("Camera pictures/first.txt", "");
    std::set<std::string> Names;
    for (int K = 1; K <= 60; ++K) {
        // 27 to 39 characters: three long-name records and the short entry per file, so that
        // every cluster boundary cuts a run. One copy at a time: the folder grows between
        // the files' data.
        std::string Name = "Picture taken on holiday no " + std::to_string(100 + K) + ".jpg";
        Img.PutFile("Camera pictures/" + Name, Bytes(600, K));
        Names.insert(Name);
    }
    Img.Mdel("Camera pictures/first.txt");
    Names.insert("\xE5" "irst.txt"); // a short name: its deleted first byte stays
    std::vector<uint32_t> FolderClusters = ClustersOf(Img, "Camera pictures");
    ASSERT_GE(FolderClusters.size(), 15u);
    size_t Apart = 0;
    for (size_t I = 1; I < FolderClusters.size(); ++I)
        Apart += FolderClusters[I - 1] + 1 != FolderClusters[I];
    ASSERT_GE(Apart, 10u) << "most of the folder's clusters lie apart";
    Img.Mdeltree("Camera pictures");

    for (uint8_t Choice : {uint8_t(TFATdrive::FreeClustersChoice), uint8_t(0)}) {
        SCOPED_TRACE(int(Choice));
        ImageVolume V(Img.Path());
        ASSERT_TRUE(V.Mounted);
        V.Drive->FATCopy = Choice;
        TFATDirectory& Deleted = static_cast<TFATDirectory&>(*V.Drive->DeletedFiles);
        Deleted.ReadDirectory(true, true);
        auto* Folder = dynamic_cast<TFATDirectory*>(ChildNamed(Deleted, "Camera pictures"));
        ASSERT_NE(nullptr, Folder);
        Folder->ReadDirectory(true, true);
        ASSERT_NE(nullptr, Folder->Children);
        std::set<std::string> Listed;
        for (auto& C : *Folder->Children)
            Listed.insert(static_cast<TCustomFile&>(*C).Name);
        std::vector<std::string> Missing, Extra;
        std::set_difference(Names.begin(), Names.end(), Listed.begin(), Listed.end(), std::back_inserter(Missing));
        std::set_difference(Listed.begin(), Listed.end(), Names.begin(), Names.end(), std::back_inserter(Extra));
        EXPECT_EQ(std::vector<std::string>{}, Missing);
        EXPECT_EQ(std::vector<std::string>{}, Extra);
        // The first file's bytes follow from its first cluster.
        auto* First = dynamic_cast<TFATFile*>(ChildNamed(*Folder, "Picture taken on holiday no 101.jpg"));
        ASSERT_NE(nullptr, First);
        EXPECT_EQ(Bytes(600, 1), ReadAll(*V.Drive, Choice, *First));
        ResetSectorTables();
    }
}
