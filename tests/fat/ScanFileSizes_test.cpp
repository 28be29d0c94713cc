// Files found by their signature on volumes that mtools filled and mkfs.fat formatted again:
// saved with their exact size and content, hits whose bytes are no file of their type left
// out, and hits inside a deleted or found photo not reported.
#include "fat/FileSignatures.h"
#include "fat/LostDataScan.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "sector/TDevice.h"
#include "settings/TOptions.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/SampleFiles.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace stickmend;
using namespace stickmend::test;

namespace {

TFATFile* LostFileAt(TFATdrive& Drive, uint32_t Cluster) {
    for (auto& N : *Drive.LostFiles->Children)
        if (auto* F = dynamic_cast<TFATFile*>(N.get()); F && F->FirstCluster == Cluster)
            return F;
    return nullptr;
}

class ScanFileSizes : public RealImageScanTest<> {
protected:
    RealImage NewImage(int FatType, uint64_t SizeKiB, int SectorsPerCluster,
                       const std::string& Name = "stick.img") {
        MkfsOptions O;
        O.FatType = FatType;
        O.SizeKiB = SizeKiB;
        O.SectorsPerCluster = SectorsPerCluster;
        return RealImage::Create(Dir.File(Name), O);
    }
    void Format(const RealImage& Img, int FatType, int SectorsPerCluster) {
        CommandResult R = RunCommand({"mkfs.fat", "-F", std::to_string(FatType), "-s",
                                      std::to_string(SectorsPerCluster), "--invariant", Img.Path()});
        ASSERT_EQ(0, R.ExitStatus) << R.Output;
    }
    std::vector<std::string> Scan(TFATdrive& Drive) {
        ScanRun S(false);
        S.Run(Drive);
        EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount());
        return LostNames(Drive);
    }
    static std::string Lost(uint32_t Cluster, const char* Ext) {
        return "Lost file(s)" + std::to_string(Cluster) + "." + Ext;
    }
};

// A zip made by the zip program when it is there, else one built here.
std::string RealZip(const TempDir& Dir) {
    if (ToolAvailable("zip")) {
        std::ofstream(Dir.File("a.txt"), std::ios::binary) << RandomBytes(3000, 21);
        std::ofstream(Dir.File("b.txt"), std::ios::binary) << std::string(5000, 'b');
        CommandResult R = RunCommand({"zip", "-j", "-q", "-z", Dir.File("made.zip"), Dir.File("a.txt"),
                                      Dir.File("b.txt")});
        // -z reads the comment from standard input, which is empty here.
        if (R.ExitStatus == 0)
            return ReadLocal(Dir.File("made.zip"));
    }
    return SampleZip({{"a.txt", RandomBytes(3000, 21)}, {"b.txt", std::string(5000, 'b')}}, "made here");
}

} // namespace

TEST_F(ScanFileSizes, FilesFoundAfterAFormatAreSavedWithTheirExactSizeAndContent) {
    JpegShape Photo;
    Photo.EntropyBytes = 30000;
    Photo.Thumbnail = true;
    Photo.Preview = true;
    const std::map<std::string, std::pair<const char*, std::string>> Files = {
        {"PHOTO.JPG", {"jpg", SampleJpeg(Photo)}},
        {"PICTURE.PNG", {"png", SamplePng(12000)}},
        {"ANIM.GIF", {"gif", SampleGif(7000)}},
        {"PAPER.PDF", {"pdf", SamplePdf(9000, 1)}},
        {"ARCHIVE.ZIP", {"zip", RealZip(Dir)}},
        {"IMAGE.BMP", {"bmp", SampleBmp(61, 40)}},
        {"SONG.MP3", {"mp3", SampleMp3(30)}},
        {"SOUND.WAV", {"wav", SampleWav(6001)}},
    };
    for (int FatType : {16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(FatType));
        const int PerCluster = FatType == 16 ? 4 : 1;
        RealImage Img = NewImage(FatType, FatType == 16 ? 16384 : 40960, PerCluster);
        Img.Mmd("DCIM");
        std::map<std::string, uint32_t> At;
        for (const auto& [Name, File] : Files) {
            Img.PutFile(Name, File.second);
            Img.PutFile("DCIM/" + Name.substr(0, 3) + ".TXT", "a small file between the others\n");
            At[Name] = FirstClusterOf(Img, Name);
        }
        Format(Img, FatType, PerCluster);

        ImageVolume V(Img.Path());
        ASSERT_TRUE(V.Mounted);
        GlobalCacheEnabled = true;
        V.Device.ReadAhead = 256;
        Scan(*V.Drive);
        for (const auto& [Name, File] : Files) {
            SCOPED_TRACE(Name);
            TFATFile* Found = LostFileAt(*V.Drive, At[Name]);
            ASSERT_NE(nullptr, Found);
            EXPECT_EQ(Lost(At[Name], File.first), Found->Name);
            EXPECT_EQ(File.second.size(), Found->Size);
            const std::string Out = Dir.File("saved" + std::to_string(FatType));
            std::filesystem::create_directories(Out);
            ASSERT_TRUE(Found->SaveToFile(Out + "/", 0, nullptr));
            EXPECT_TRUE(ReadLocal(Out + "/" + Found->Name) == File.second) << "content differs";
        }
        GlobalCacheEnabled = false;
    }
}

TEST_F(ScanFileSizes, HitsWhoseBytesAreNoFileOfTheirTypeAreNotListed) {
    RealImage Img = NewImage(16, 8192, 1);
    const std::string Noise = RandomBytes(1500, 31);
    const std::map<std::string, std::string> NotFiles = {
        {"A.BIN", "\xFF\xD8" + Noise},      {"B.BIN", "BM" + Noise},
        {"C.BIN", "\x09\x04" + Noise},      {"D.BIN", "\xDC\xA5" + Noise},
        {"E.BIN", "\x60\xEA" + Noise},      {"F.BIN", "\x89PNG\r\n\x1A\n" + Noise},
        {"G.BIN", "GIF89a" + Noise},        {"H.BIN", "PK\x03\x04\x99" + Noise},
    };
    for (const auto& [Name, Bytes] : NotFiles)
        Img.PutFile(Name, Bytes);
    Img.PutFile("REAL.BMP", SampleBmp(20, 20));
    const uint32_t Real = FirstClusterOf(Img, "REAL.BMP");
    Format(Img, 16, 1);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    EXPECT_EQ(std::vector<std::string>({Lost(Real, "bmp")}), Scan(*V.Drive));

    // Without the end search every one of them is listed, as the detector alone sees them.
    V.Drive->FindFileEnds = false;
    EXPECT_EQ(NotFiles.size() + 1, Scan(*V.Drive).size());
}

TEST_F(ScanFileSizes, HitsInsideADeletedOrFoundPhotoAreNotReported) {
    // A photo whose fourth cluster starts with what looks like a PDF, and one more photo after
    // it. Clusters of 512 bytes.
    JpegShape Shape;
    Shape.EntropyBytes = 6000;
    Shape.Inside = std::string("%PDF-1.4\n%\xFF\x00\n1 0 obj\n", 18);
    Shape.InsideAt = 3 * 512;
    const std::string Photo = SampleJpeg(Shape);

    {
        // Deleted: the deleted view lists the photo; the scan reports nothing inside it.
        RealImage Img = NewImage(16, 8192, 1, "deleted.img");
        Img.Mmd("DCIM");
        Img.PutFile("DCIM/IMG_0001.JPG", Photo);
        Img.PutFile("DCIM/IMG_0002.JPG", SampleJpeg(JpegShape{}, 3));
        const uint32_t Inner = FirstClusterOf(Img, "DCIM/IMG_0001.JPG") + 3;
        Img.Mdel("DCIM/IMG_0001.JPG");
        ImageVolume V(Img.Path());
        ASSERT_TRUE(V.Mounted);
        for (uint8_t Copy : {0, 1}) {
            SCOPED_TRACE("FATCopy " + std::to_string(Copy));
            V.Drive->FATCopy = Copy;
            EXPECT_EQ(std::vector<std::string>(), Scan(*V.Drive));
        }
        // The check of the test: the detector does see a file start there.
        std::string Ext;
        SignatureKind Kind;
        ASSERT_TRUE(TFATAnalyser::DetectClusterType(*V.Drive, Inner, Kind, Ext));
        EXPECT_EQ("pdf", Ext);
    }

    // Formatted: the photo is found by its signature, up to its end, and nothing inside it.
    RealImage Img = NewImage(16, 8192, 1, "formatted.img");
    Img.PutFile("PHOTO.JPG", Photo);
    Img.PutFile("NEXT.JPG", SampleJpeg(JpegShape{}, 3));
    const uint32_t First = FirstClusterOf(Img, "PHOTO.JPG");
    const uint32_t Next = FirstClusterOf(Img, "NEXT.JPG");
    Format(Img, 16, 1);
    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    EXPECT_EQ(std::vector<std::string>({Lost(First, "jpg"), Lost(Next, "jpg")}), Scan(*V.Drive));
    ASSERT_NE(nullptr, LostFileAt(*V.Drive, First));
    EXPECT_EQ(Photo.size(), LostFileAt(*V.Drive, First)->Size);
    // The end search is not held to LostDefaultSize: a photo longer than that still gets its
    // own size; only the end of the range searched bounds it, and a photo whose end lies past
    // that keeps LostDefaultSize and covers what its data showed to be its own.
    {
        TOptions Options;
        Options.LostDefaultSize = 4096;
        SetActiveOptions(&Options);
        struct Reset {
            ~Reset() { SetActiveOptions(nullptr); }
        } R;
        EXPECT_EQ(std::vector<std::string>({Lost(First, "jpg"), Lost(Next, "jpg")}), Scan(*V.Drive));
        ASSERT_NE(nullptr, LostFileAt(*V.Drive, First));
        EXPECT_EQ(Photo.size(), LostFileAt(*V.Drive, First)->Size);

        ScanRun S(false);
        S.Range.Last = static_cast<int32_t>(First + 8);
        S.Run(*V.Drive);
        EXPECT_EQ(std::vector<std::string>({Lost(First, "jpg")}), LostNames(*V.Drive));
        ASSERT_NE(nullptr, LostFileAt(*V.Drive, First));
        EXPECT_EQ(4096u, LostFileAt(*V.Drive, First)->Size);
    }
    // Without the end search the hit inside is reported.
    V.Drive->FindFileEnds = false;
    std::vector<std::string> Names = Scan(*V.Drive);
    EXPECT_NE(Names.end(), std::find(Names.begin(), Names.end(), Lost(First + 3, "pdf")));
}

TEST_F(ScanFileSizes, AfterAFormatWithLargerClustersFilesAreFoundAtAnySector) {
    // Files written with clusters of 2 KiB, then a format with clusters of 8 KiB and another
    // data start: old files begin anywhere on a 512-byte boundary inside the new clusters.
    // Every one is found, saved byte for byte, and nothing else is listed as a file.
    auto Media = [](const std::string& Name) {
        return ReadLocal(std::filesystem::path(STICKMEND_SOURCE_DIR) / "tests" / "fixtures" / "media" / Name);
    };
    std::vector<std::string> Files;
    for (uint32_t I = 0; I < 24; ++I) {
        JpegShape Shape;
        Shape.EntropyBytes = 1500 + 2900 * I; // 2 to 70 KiB: small ones share a new cluster
        Shape.Thumbnail = I % 3 == 0;
        Files.push_back(SampleJpeg(Shape, 100 + I));
    }
    Files.push_back(SamplePng(9000));
    Files.push_back(Media("sample.mp4"));
    Files.push_back(Media("sample.flac"));
    Files.push_back(Media("sample.ogg"));
    Files.push_back(Media("sample-strips.tif"));

    // Three quarters of them in folders: a folder found whose "." entry names another cluster
    // than its own was written with the old geometry; the scan works the old cluster size and
    // data start out from the folders and their photos and lists the folders with their files
    // where the old geometry puts them.
    RealImage Img = NewImage(16, 65536, 4);
    for (const char* Folder : {"DCIM", "DCIM/100PHOTO", "DCIM/101PHOTO", "MISC"})
        Img.Mmd(Folder);
    const char* Folders[] = {"", "DCIM/100PHOTO/", "DCIM/101PHOTO/", "MISC/"};
    for (size_t I = 0; I < Files.size(); ++I)
        Img.PutFile(Folders[I % 4] + ("F" + std::to_string(I)) + ".BIN", Files[I]);
    Format(Img, 16, 16);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    ASSERT_EQ(16, V.Drive->SectorsPerCluster());
    GlobalCacheEnabled = true;
    V.Device.ReadAhead = 256;
    Scan(*V.Drive);
    GlobalCacheEnabled = false;

    std::map<std::string, int> Wanted;
    for (const std::string& F : Files)
        ++Wanted[F];
    const std::string Out = Dir.File("saved");
    std::filesystem::create_directories(Out);
    int Listed = 0, InsideClusters = 0, Named = 0;
    std::vector<std::pair<TNode*, std::string>> ToDo;
    for (auto& N : *V.Drive->LostFiles->Children)
        ToDo.push_back({N.get(), ""});
    std::vector<std::string> Geometries;
    while (!ToDo.empty()) {
        auto [Node, Path] = ToDo.back();
        ToDo.pop_back();
        if (auto* D = dynamic_cast<TFATDirectory*>(Node)) {
            if (D->Parent == V.Drive->LostFiles.get())
                Geometries.push_back(D->Geometry);
            if (D->Children)
                for (auto& N : *D->Children)
                    ToDo.push_back({N.get(), Path + D->Name + "/"});
            continue;
        }
        auto* F = dynamic_cast<TFATFile*>(Node);
        ASSERT_NE(nullptr, F);
        ++Listed;
        InsideClusters += F->SkipSectors != 0;
        ASSERT_TRUE(F->SaveToFile(Out + "/", 0, nullptr)) << F->Name;
        const std::string Saved = ReadLocal(Out + "/" + F->Name);
        auto It = Wanted.find(Saved);
        EXPECT_NE(Wanted.end(), It) << Path << F->Name << " is no file that was on the volume";
        if (It != Wanted.end() && --It->second == 0)
            Wanted.erase(It);
        if (F->Name.starts_with("F")) {
            ++Named;
            // The name is the one its data was written under.
            const size_t I = std::stoul(F->Name.substr(1));
            EXPECT_EQ(Files[I], Saved) << Path << F->Name;
            // DCIM/100PHOTO/ is "Lost FolderN/100PHOTO/"; the top folders' names were in the
            // root directory.
            const std::string Folder = Folders[I % 4];
            if (Folder.starts_with("DCIM/"))
                EXPECT_TRUE(Path.ends_with(Folder.substr(5))) << Path << F->Name;
            else
                EXPECT_EQ(std::string::npos, Path.find("PHOTO")) << Path << F->Name;
        }
    }
    for (const auto& [Bytes, Count] : Wanted)
        ADD_FAILURE() << "not found: a file of " << Bytes.size() << " bytes beginning " << Bytes.substr(0, 12);
    EXPECT_EQ(int(Files.size()), Listed);
    EXPECT_GT(InsideClusters, int(Files.size()) / 2);
    // The files of the three folders come back under their names (the root region was
    // cleared by the format: its files are found by their data).
    EXPECT_EQ(int(Files.size()) - int(Files.size() + 3) / 4, Named);
    // DCIM (holding 100PHOTO and 101PHOTO) and MISC, read with the old geometry: 4 sectors per
    // cluster.
    ASSERT_EQ(2u, Geometries.size());
    for (const std::string& G : Geometries)
        EXPECT_TRUE(G.starts_with("4 sectors per cluster, cluster 2 at sector ")) << G;

    // Without the end search only the starts of clusters are looked at.
    V.Drive->FindFileEnds = false;
    Scan(*V.Drive);
    for (auto& N : *V.Drive->LostFiles->Children) {
        if (auto* F = dynamic_cast<TFATFile*>(N.get())) {
            EXPECT_EQ(0, F->SkipSectors) << F->Name;
        }
    }
}

TEST_F(ScanFileSizes, PhotosOfAFolderDeletedBeforeAFormatComeBackWithTheirNames) {
    // The deleted folder keeps its "." and ".." and its deleted entries: it is listed under
    // its lost parent as a deleted folder, its photos as deleted files with their names, each
    // once (the search by data, which finds them too, does not list them again).
    RealImage Img = NewImage(16, 16384, 4);
    for (const char* Folder : {"DCIM", "DCIM/100KEEP", "DCIM/101GONE"})
        Img.Mmd(Folder);
    std::map<std::string, std::string> Gone;
    for (uint32_t I = 0; I < 5; ++I) {
        JpegShape Shape;
        Shape.EntropyBytes = 5000 + 1000 * I;
        Img.PutFile("DCIM/100KEEP/KEEP" + std::to_string(I) + ".JPG", SampleJpeg(Shape, 300 + I));
        const std::string Name = "Gone photo number " + std::to_string(I) + " with a long name.jpg";
        Gone[Name] = SampleJpeg(Shape, 400 + I);
        Img.PutFile("DCIM/101GONE/" + Name, Gone[Name]);
    }
    Img.Mdeltree("DCIM/101GONE");
    Format(Img, 16, 4);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    Scan(*V.Drive);
    const std::string Out = Dir.File("gone");
    std::filesystem::create_directories(Out);
    std::map<std::string, std::string> Saved;
    int FoundByData = 0;
    std::vector<TNode*> ToDo;
    for (auto& N : *V.Drive->LostFiles->Children)
        ToDo.push_back(N.get());
    while (!ToDo.empty()) {
        TNode* Node = ToDo.back();
        ToDo.pop_back();
        if (auto* D = dynamic_cast<TFATDirectory*>(Node)) {
            if (D->Children)
                for (auto& N : *D->Children)
                    ToDo.push_back(N.get());
        } else if (auto* F = dynamic_cast<TFATFile*>(Node); F && (F->Kind & 1)) {
            EXPECT_EQ(1, F->Status) << "its first cluster is free: good";
            ASSERT_TRUE(F->SaveToFile(Out + "/", 0, nullptr, "saved.jpg"));
            Saved[F->Name.substr(1)] = ReadLocal(Out + "/saved.jpg");
        } else if (F && F->Kind == 2) {
            ++FoundByData;
        }
    }
    // A deleted long name has lost its first character only.
    for (const auto& [Name, Photo] : Gone) {
        ASSERT_TRUE(Saved.count(Name.substr(1))) << Name;
        EXPECT_EQ(Photo, Saved[Name.substr(1)]) << Name;
    }
    EXPECT_EQ(0, FoundByData) << "every photo is listed under its name";
}

TEST_F(ScanFileSizes, AfterAFormatWithSmallerClustersOldFoldersAreReadWithTheOldGeometry) {
    // Written with 8 KiB clusters, formatted with 2 KiB ones (the data area starts elsewhere
    // too): the folders' "." and ".." and their photos give the old geometry, and the photos
    // come back under their names, each once, deleted ones marked deleted.
    RealImage Img = NewImage(16, 65536, 16);
    // A file first, so that the folders lie past the new format's larger FAT.
    Img.PutFile("FIRST.BIN", std::string(512 * 1024, 'f'));
    for (const char* Folder : {"DCIM/100PHOTO", "DCIM/101PHOTO"})
        Img.Mmd(Folder);
    std::map<std::string, std::string> Photos;
    for (uint32_t I = 0; I < 12; ++I) {
        JpegShape Shape;
        Shape.EntropyBytes = 3000 + 2500 * I;
        const std::string Name = std::string(I % 2 ? "DCIM/101PHOTO/" : "DCIM/100PHOTO/") +
                                 "Holiday picture " + std::to_string(I) + ".jpg";
        Photos[Name] = SampleJpeg(Shape, 700 + I);
        Img.PutFile(Name, Photos[Name]);
    }
    ASSERT_EQ(0, Img.Mtools("mdel", {"::/DCIM/100PHOTO/Holiday picture 4.jpg"}).ExitStatus);
    Format(Img, 16, 4);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    ASSERT_EQ(4, V.Drive->SectorsPerCluster());
    Scan(*V.Drive);

    const std::string Out = Dir.File("small");
    std::filesystem::create_directories(Out);
    std::map<std::string, std::string> Saved;
    int Deleted = 0, FoundByData = 0;
    std::vector<std::pair<TNode*, std::string>> ToDo;
    for (auto& N : *V.Drive->LostFiles->Children)
        ToDo.push_back({N.get(), ""});
    std::vector<std::string> Geometries;
    while (!ToDo.empty()) {
        auto [Node, Path] = ToDo.back();
        ToDo.pop_back();
        if (auto* D = dynamic_cast<TFATDirectory*>(Node)) {
            if (D->Parent == V.Drive->LostFiles.get())
                Geometries.push_back(D->Geometry);
            if (D->Children)
                for (auto& N : *D->Children)
                    ToDo.push_back({N.get(), D->Parent == V.Drive->LostFiles.get() ? "DCIM/" : Path + D->Name + "/"});
            continue;
        }
        auto* F = dynamic_cast<TFATFile*>(Node);
        ASSERT_NE(nullptr, F);
        if (F->Kind == 2) {
            FoundByData += F->Name.ends_with(".jpg");
            continue;
        }
        Deleted += F->Kind == 1;
        ASSERT_TRUE(F->SaveToFile(Out + "/", 0, nullptr, "saved.jpg")) << F->Name;
        Saved[Path + (F->Kind == 1 ? "H" + F->Name.substr(1) : F->Name)] = ReadLocal(Out + "/saved.jpg");
    }
    EXPECT_EQ(Photos, Saved);
    EXPECT_EQ(1, Deleted);
    EXPECT_EQ(0, FoundByData) << "every photo is listed under its name";
    ASSERT_EQ(1u, Geometries.size()) << "DCIM, holding both folders";
    EXPECT_TRUE(Geometries[0].starts_with("16 sectors per cluster, cluster 2 at sector ")) << Geometries[0];
}

TEST_F(ScanFileSizes, AnOldFolderThatFitsNoGeometryIsListedWithoutData) {
    // One old folder, in the root, whose photos' first sectors have been written over: neither
    // its ".." nor its files confirm any cluster size, so its files are listed with no data
    // (nothing else would be saved under their names).
    RealImage Img = NewImage(16, 65536, 4);
    Img.Mmd("ONE");
    std::vector<uint32_t> Firsts;
    for (uint32_t I = 0; I < 3; ++I) {
        JpegShape Shape;
        Shape.EntropyBytes = 6000 + 3000 * I;
        const std::string Name = "ONE/P" + std::to_string(I) + ".JPG";
        Img.PutFile(Name, SampleJpeg(Shape, 900 + I));
        const std::string Chain = Img.Mtools("mshowfat", {"::/" + Name}).Output;
        Firsts.push_back(static_cast<uint32_t>(std::stoul(Chain.substr(Chain.find('<') + 1))));
    }
    std::string Boot(512, '\0');
    {
        std::ifstream In(Img.Path(), std::ios::binary);
        In.read(Boot.data(), 512);
    }
    auto U16 = [&](size_t At) { return uint32_t(uint8_t(Boot[At])) | uint32_t(uint8_t(Boot[At + 1])) << 8; };
    const uint64_t OldData = U16(0x0E) + uint64_t(uint8_t(Boot[0x10])) * U16(0x16) + U16(0x11) * 32 / 512;
    Format(Img, 16, 16);
    {
        std::fstream Io(Img.Path(), std::ios::binary | std::ios::in | std::ios::out);
        const std::string Zeros(512, '\0');
        for (uint32_t C : Firsts) {
            Io.seekp(std::streamoff((OldData + uint64_t(C - 2) * 4) * 512));
            Io.write(Zeros.data(), 512);
        }
    }

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    Scan(*V.Drive);
    ASSERT_EQ(1u, V.Drive->LostFiles->Children->size()) << "the folder, and no photo by its data";
    auto* Folder = dynamic_cast<TFATDirectory*>(V.Drive->LostFiles->Children->at(0).get());
    ASSERT_NE(nullptr, Folder);
    EXPECT_EQ("unknown", Folder->Geometry);
    ASSERT_NE(nullptr, Folder->Children);
    ASSERT_EQ(3u, Folder->Children->size());
    const std::string Out = Dir.File("none");
    std::filesystem::create_directories(Out);
    for (auto& N : *Folder->Children) {
        auto* F = dynamic_cast<TFATFile*>(N.get());
        ASSERT_NE(nullptr, F);
        EXPECT_TRUE(F->Name.starts_with("P")) << F->Name;
        EXPECT_EQ(0u, F->FirstCluster);
        EXPECT_EQ(0u, F->Size);
        EXPECT_EQ(2, F->Status);
        F->SaveToFile(Out + "/", 0, nullptr);
        EXPECT_FALSE(std::filesystem::exists(Out + "/" + F->Name) && std::filesystem::file_size(Out + "/" + F->Name) != 0)
            << "no bytes are saved for " << F->Name;
    }
}
