// Pictures found by their data after a format: a JPEG whose structure is sound is "not
// decoded" until it is decoded on demand ("good" then); damaged ones (a piece of zeros, of text
// or of other data inside, restart markers out of order, cut short) are "bad" at once; PNGs are
// decoded; files of formats without a decoder have no status; the same for pictures found
// inside the larger clusters of a new geometry.
#include "fat/LostDataScan.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "sector/TDevice.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fat/ScanHarness.h"
#include "fat/TFATStream.h"
#include "fat/TFATdrive.h"
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/SampleFiles.h"
#include "ui/ListTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class ScanPictureStatus : public RealImageScanTest<> {};

PictureShape Shape(uint32_t Width, uint32_t Height) {
    PictureShape S;
    S.Width = Width;
    S.Height = Height;
    return S;
}

TEST_F(ScanPictureStatus, SoundPicturesAreDecodedOnDemandAndDamagedOnesAreBadAtOnce) {
    const std::string Whole = EncodedJpeg(Shape(400, 300), 1);
    // Damage at a sector boundary halfway (where a foreign cluster of the old geometry begins).
    auto Spoilt = [](std::string Bytes, const std::string& With) {
        Bytes.replace(Bytes.size() / 2 / 512 * 512, With.size(), With);
        return Bytes;
    };
    std::string Text;
    while (Text.size() < 2048)
        Text += "a line of a note that lay in the clusters of the photo\n";
    Text.resize(2048);
    PictureShape WithRestarts = Shape(400, 300);
    WithRestarts.RestartRows = 1;
    std::string Order = EncodedJpeg(WithRestarts, 7);
    const size_t Rst = Order.find("\xFF\xD5", Order.size() / 2);
    ASSERT_NE(std::string::npos, Rst);
    Order[Rst + 1] = static_cast<char>(0xD7);
    PictureShape P = Shape(360, 240);
    P.Progressive = true;
    const std::string Progressive = EncodedJpeg(P, 2);
    std::string Zeroed = EncodedJpeg(Shape(400, 300), 3);
    Zeroed.replace(Zeroed.size() / 2, 2048, std::string(2048, '\0'));
    const std::string Cut = EncodedJpeg(Shape(400, 300), 4).substr(0, 9000);
    const std::string Png = EncodedPng(Shape(200, 150), 5);
    std::string BadPng = EncodedPng(Shape(200, 150), 6);
    BadPng[BadPng.size() / 2] = static_cast<char>(BadPng[BadPng.size() / 2] ^ 0x55);
    struct Expect {
        std::string Bytes;
        const char* Status;
    };
    const std::map<std::string, Expect> Files = {
        {"WHOLE.JPG", {Whole, "not decoded"}},  {"PROGRESS.JPG", {Progressive, "not decoded"}},
        {"ZEROED.JPG", {Zeroed, "bad"}},    {"CUT.JPG", {Cut, "bad"}},
        {"PICTURE.PNG", {Png, "good"}},     {"BROKEN.PNG", {BadPng, "bad"}},
        {"ANIM.GIF", {SampleGif(5000), ""}},
        {"TEXTIN.JPG", {Spoilt(EncodedJpeg(Shape(400, 300), 8), Text), "bad"}},
        {"FOREIGN.JPG", {Spoilt(EncodedJpeg(Shape(400, 300), 9), RandomBytes(2048, 10)), "bad"}},
        {"ORDER.JPG", {Order, "bad"}},
    };
    // Once decoded on demand.
    const std::map<std::string, std::string> Decoded = {{"WHOLE.JPG", "good"}, {"PROGRESS.JPG", "good"}};
    // The same geometry again, and clusters four times as large (files inside clusters).
    for (int NewPerCluster : {2, 8}) {
        SCOPED_TRACE("clusters of " + std::to_string(NewPerCluster) + " sectors after the format");
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 32768;
        O.SectorsPerCluster = 2;
        RealImage Img = RealImage::Create(Dir.File("card" + std::to_string(NewPerCluster) + ".img"), O);
        // In the root directory, which the format clears: the files are found by their data.
        for (const auto& [Name, File] : Files) {
            Img.PutFile(Name, File.Bytes);
            Img.PutFile(Name.substr(0, 3) + ".TXT", "a small file between the others\n");
        }
        CommandResult R = RunCommand({"mkfs.fat", "-F", "16", "-s", std::to_string(NewPerCluster),
                                      "--invariant", Img.Path()});
        ASSERT_EQ(0, R.ExitStatus) << R.Output;

        ImageVolume V(Img.Path());
        ASSERT_TRUE(V.Mounted);
        ScanRun S(false);
        S.Run(*V.Drive);
        // Each photo is told by its first bytes (what follows a cut one is other data).
        const std::string Out = Dir.File("saved" + std::to_string(NewPerCluster));
        std::filesystem::create_directories(Out);
        std::map<std::string, TFATFile*> Found;
        for (auto& N : *V.Drive->LostFiles->Children) {
            auto* F = dynamic_cast<TFATFile*>(N.get());
            if (!F || !F->SaveToFile(Out + "/", 0, nullptr))
                continue;
            const std::string Saved = ReadLocal(Out + "/" + F->Name);
            for (const auto& [Name, File] : Files) {
                const size_t Prefix = std::min<size_t>(File.Bytes.size(), 4096);
                if (Saved.compare(0, Prefix, File.Bytes, 0, Prefix) == 0) {
                    EXPECT_FALSE(Found.count(Name)) << Name << " found twice";
                    Found[Name] = F;
                }
            }
        }
        for (const auto& [Name, File] : Files) {
            SCOPED_TRACE(Name);
            ASSERT_TRUE(Found.count(Name)) << "not found among " << testing::PrintToString(LostNames(*V.Drive));
            EXPECT_EQ(File.Status, StatusText(*Found[Name]));
        }
        // Decoding on demand: only the pictures not decoded change, to what decoding finds.
        EXPECT_EQ(Decoded.size(), V.Drive->DecodeFoundPictures(*V.Drive->LostFiles));
        for (const auto& [Name, File] : Files) {
            SCOPED_TRACE(Name);
            EXPECT_EQ(Decoded.count(Name) ? Decoded.at(Name) : File.Status, StatusText(*Found[Name]));
        }
        EXPECT_EQ(0u, V.Drive->DecodeFoundPictures(*V.Drive->LostFiles));
    }
}

// A photo written around another file (the card's driver put it into a hole of two clusters
// and went on after the file in the way), then the card formatted: read as consecutive
// clusters it breaks where the other file's data begins; the scan takes the free clusters
// with which it decodes on, lists it as good with its own size, and saves it byte for byte.
// A photo in one run of clusters keeps the consecutive reading.
TEST_F(ScanPictureStatus, APhotoWrittenAroundAnotherFileIsFollowedOverTheFreeClusters) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 4;
    RealImage Img = RealImage::Create(Dir.File("around.img"), O);
    PictureShape Shape;
    Shape.Width = 480;
    Shape.Height = 360;
    Shape.RestartRows = 1;
    const std::string Photo = EncodedJpeg(Shape, 31);
    const std::string Whole = EncodedJpeg(Shape, 32);
    ASSERT_GT(Photo.size(), 10u * 2048);
    Img.PutFile("HOLE.BIN", RandomBytes(4096, 33));
    std::string Text;
    while (Text.size() < 3 * 2048)
        Text += "a note that stays on the card while photos are deleted and shot around it\n";
    Img.PutFile("WALL.TXT", Text);
    Img.Mdel("HOLE.BIN");
    Img.PutFile("PHOTO.JPG", Photo);
    Img.PutFile("WHOLE.JPG", Whole);
    const uint32_t First = FirstClusterOf(Img, "PHOTO.JPG");
    const uint32_t Wall = FirstClusterOf(Img, "WALL.TXT");
    const uint32_t Run = FirstClusterOf(Img, "WHOLE.JPG");
    ASSERT_EQ(First + 2, Wall) << "the photo was meant to start in the hole before the text";
    ASSERT_EQ(0, RunCommand({"mkfs.fat", "-F", "16", "-s", "4", "--invariant", Img.Path()}).ExitStatus);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    ScanRun S(false);
    S.Run(*V.Drive);
    TFATFile* Around = nullptr;
    TFATFile* InRun = nullptr;
    for (auto& N : *V.Drive->LostFiles->Children)
        if (auto* F = dynamic_cast<TFATFile*>(N.get())) {
            Around = F->FirstCluster == First ? F : Around;
            InRun = F->FirstCluster == Run ? F : InRun;
        }
    ASSERT_NE(nullptr, Around) << testing::PrintToString(LostNames(*V.Drive));
    ASSERT_NE(nullptr, InRun);
    EXPECT_EQ("good", StatusText(*Around));
    EXPECT_EQ(Photo.size(), Around->Size);
    ASSERT_EQ(1u, Around->Jumps.size());
    EXPECT_EQ(2u, Around->Jumps[0].Piece);
    EXPECT_EQ(Wall + (Text.size() + 2047) / 2048, Around->Jumps[0].Cluster);
    EXPECT_TRUE(InRun->Jumps.empty());
    EXPECT_EQ("not decoded", StatusText(*InRun));
    EXPECT_TRUE(V.Drive->DecodeFoundPicture(*InRun));
    EXPECT_EQ("good", StatusText(*InRun));
    const std::string Out = Dir.File("saved");
    std::filesystem::create_directories(Out);
    for (uint8_t Choice : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE("reading choice " + std::to_string(Choice));
        ASSERT_TRUE(Around->SaveToFile(Out + "/", Choice, nullptr, "around" + std::to_string(Choice)));
        EXPECT_TRUE(ReadLocal(Out + "/around" + std::to_string(Choice)) == Photo) << "content differs";
    }
    ASSERT_TRUE(InRun->SaveToFile(Out + "/", 0, nullptr));
    EXPECT_TRUE(ReadLocal(Out + "/" + InRun->Name) == Whole);
}

// The first sector of cluster C of a FAT12/16 image (its boot sector's layout).
uint64_t SectorOfCluster(const std::string& Image, uint32_t C) {
    std::ifstream In(Image, std::ios::binary);
    uint8_t B[512] = {};
    In.read(reinterpret_cast<char*>(B), sizeof B);
    auto U16 = [&](int At) { return uint64_t(B[At] | B[At + 1] << 8); };
    const uint64_t Data = U16(14) + B[16] * U16(22) + (U16(17) * 32 + 511) / 512;
    return Data + uint64_t(C - 2) * B[13];
}

// Writes Bytes into the image at Sector.
void WriteAt(const std::string& Image, uint64_t Sector, const std::string& Bytes) {
    std::fstream Out(Image, std::ios::binary | std::ios::in | std::ios::out);
    Out.seekp(static_cast<std::streamoff>(Sector * 512));
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// After a format with larger clusters, old files begin inside today's clusters. Such a file
// is followed over the free clusters as one that starts a cluster is: a photo that an earlier
// card wrote around a file whose place a live file has taken since (its bytes there were never
// the photo's) goes on after the live file, at the same sector of the cluster; so does a PNG
// whose end is not found along the consecutive clusters. Both are listed good with their own
// sizes, read along those clusters by the save, the viewer and the CLI, and saved byte for
// byte. A photo over whose middle a live file was written has lost those bytes: it is bad.
TEST_F(ScanPictureStatus, FilesFoundInsideAClusterAreFollowedOverTheFreeClustersToo) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 32768;
    O.SectorsPerCluster = 8; // today's clusters: 4 KiB
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    constexpr uint32_t Cluster = 4096;
    PictureShape Shape;
    Shape.Width = 480;
    Shape.Height = 360;
    Shape.RestartRows = 1;
    const std::string Photo = EncodedJpeg(Shape, 41);
    const std::string Lost = EncodedJpeg(Shape, 42);
    PictureShape Wide;
    Wide.Width = 200;
    Wide.Height = 150;
    const std::string Png = EncodedPng(Wide, 43);
    ASSERT_GT(Photo.size(), 6u * Cluster);
    ASSERT_GT(Lost.size(), 6u * Cluster);
    ASSERT_GT(Png.size(), 5u * Cluster);
    for (const std::string* P : {&Photo, &Lost, &Png})
        ASSERT_LT(P->size(), 40u * Cluster) << "each fits in front of and after its live file";
    std::string Text;
    while (Text.size() < 2 * Cluster)
        Text += "a note written on the card after it was formatted, over old photos\n";
    Text.resize(2 * Cluster);
    const std::string Other = RandomBytes(2 * Cluster, 44);

    // Today's live files where the old ones lay, placed by files written and deleted around
    // them (mtools hands out clusters in ascending order).
    const char* Layout[][2] = {{"A1.BIN", "3"}, {"WALL.TXT", ""},  {"A2.BIN", "40"}, {"A3.BIN", "3"},
                               {"WALL2.TXT", ""}, {"A4.BIN", "40"}, {"A5.BIN", "3"},  {"OVER.BIN", ""},
                               {"A6.BIN", "40"}};
    std::map<std::string, uint32_t> First;
    for (const auto& [Name, Clusters] : Layout) {
        const std::string N = Name;
        Img.PutFile(N, *Clusters ? std::string(size_t(std::atoi(Clusters)) * Cluster, '\0')
                                 : N == "OVER.BIN" ? Other : Text);
        First[N] = FirstClusterOf(Img, N);
    }
    ASSERT_EQ(First["A1.BIN"] + 3, First["WALL.TXT"]);
    ASSERT_EQ(First["WALL.TXT"] + 2, First["A2.BIN"]);
    // The deleted placeholders' entries are taken by new empty files: nothing names the old data.
    for (const auto& [Name, Clusters] : Layout)
        if (*Clusters)
            Img.Mdel(Name);
    for (int K = 1; K <= 6; ++K)
        Img.PutFile("NEW" + std::to_string(K) + ".TXT", "");

    // The old files, some sectors into today's clusters: the photo and the PNG in front of and
    // after a live file, the other photo in one run whose middle the live OVER.BIN took.
    auto Place = [&](const std::string& Bytes, uint32_t Skip, uint32_t Head, uint32_t Then, size_t Gone) {
        const size_t HeadBytes = size_t(3 * 8 - Skip) * 512;
        WriteAt(Img.Path(), SectorOfCluster(Img.Path(), Head) + Skip, Bytes.substr(0, HeadBytes));
        WriteAt(Img.Path(), SectorOfCluster(Img.Path(), Then), Bytes.substr(HeadBytes + Gone));
    };
    Place(Photo, 2, First["A1.BIN"], First["A2.BIN"], 0);
    // The next old photo began right after it, inside the cluster where it ends: still found.
    PictureShape Small;
    Small.Width = 160;
    Small.Height = 120;
    const std::string Next = EncodedJpeg(Small, 45);
    const uint64_t PhotoTail = (Photo.size() - (3 * 8 - 2) * 512 + 511) / 512; // sectors after the jump
    ASSERT_NE(0u, PhotoTail % 8) << "the photo was meant to end inside a cluster";
    WriteAt(Img.Path(), SectorOfCluster(Img.Path(), First["A2.BIN"]) + PhotoTail, Next);
    Place(Png, 5, First["A3.BIN"], First["A4.BIN"], 0);
    Place(Lost, 3, First["A5.BIN"], First["A6.BIN"], 2 * Cluster);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    ScanRun S(false);
    S.Run(*V.Drive);
    std::map<uint32_t, TFATFile*> Found;
    for (auto& N : *V.Drive->LostFiles->Children)
        if (auto* F = dynamic_cast<TFATFile*>(N.get()))
            Found[F->FirstCluster] = F;
    {
        SCOPED_TRACE("the photo after the followed one");
        const uint32_t At = First["A2.BIN"] + uint32_t(PhotoTail / 8);
        ASSERT_TRUE(Found.count(At)) << testing::PrintToString(LostNames(*V.Drive));
        EXPECT_EQ(PhotoTail % 8, Found[At]->SkipSectors);
        EXPECT_EQ(Next.size(), Found[At]->Size);
    }
    struct Expect {
        const char* Name;
        uint32_t At, Skip;
        const std::string& Bytes;
        uint32_t GoesOnAt; // 0: not followed
        const char* Status;
    } Expected[] = {
        {"photo around a live file", First["A1.BIN"], 2, Photo, First["A2.BIN"], "good"},
        {"PNG around a live file", First["A3.BIN"], 5, Png, First["A4.BIN"], "good"},
        {"photo a live file was written over", First["A5.BIN"], 3, Lost, 0, "bad"},
    };
    const std::string Out = Dir.File("saved");
    std::filesystem::create_directories(Out);
    for (const Expect& E : Expected) {
        SCOPED_TRACE(E.Name);
        ASSERT_TRUE(Found.count(E.At)) << testing::PrintToString(LostNames(*V.Drive));
        TFATFile& F = *Found[E.At];
        EXPECT_EQ(E.Skip, F.SkipSectors);
        EXPECT_EQ(E.Status, StatusText(F));
        if (E.GoesOnAt == 0) {
            EXPECT_TRUE(F.Jumps.empty());
            ASSERT_TRUE(F.SaveToFile(Out + "/", 0, nullptr));
            EXPECT_FALSE(ReadLocal(Out + "/" + F.Name) == E.Bytes);
            continue;
        }
        EXPECT_EQ(E.Bytes.size(), F.Size);
        ASSERT_EQ(1u, F.Jumps.size());
        EXPECT_EQ(3u, F.Jumps[0].Piece);
        EXPECT_EQ(E.GoesOnAt, F.Jumps[0].Cluster);
        // The save, whatever the reading choice, and the viewer read it along those clusters.
        for (uint8_t Choice : {uint8_t(0), uint8_t(1), TFATdrive::FreeClustersChoice}) {
            const std::string As = "choice" + std::to_string(Choice) + F.Name;
            ASSERT_TRUE(F.SaveToFile(Out + "/", Choice, nullptr, As));
            EXPECT_TRUE(ReadLocal(Out + "/" + As) == E.Bytes) << "saved with choice " << int(Choice);
        }
        TFATStream Viewed(V.Drive.get(), F, 0);
        std::string Seen(F.Size, '\0');
        ASSERT_EQ(int32_t(F.Size), Viewed.Read(Seen.data(), int32_t(F.Size)));
        EXPECT_TRUE(Seen == E.Bytes) << "viewed bytes differ";
        // Seeking into the part after the live file reads the same bytes.
        const int32_t Into = int32_t(E.Bytes.size() - 100);
        Viewed.Seek(Into, 0);
        char Tail[100];
        ASSERT_EQ(100, Viewed.Read(Tail, 100));
        EXPECT_EQ(0, std::memcmp(Tail, E.Bytes.data() + Into, 100));
    }

    // The CLI lists them so and saves the same bytes.
    CommandResult Scan = Cli({"scan", Img.Path(), "--json", "--quiet"});
    ASSERT_EQ(0, Scan.ExitStatus) << Scan.Output;
    std::map<uint64_t, CliEntry> Listed;
    for (const CliEntry& E : ParseCliEntries(Scan.Output))
        Listed[E.FirstCluster] = E;
    for (const Expect& E : Expected) {
        SCOPED_TRACE(E.Name);
        ASSERT_TRUE(Listed.count(E.At)) << Scan.Output;
        EXPECT_EQ(E.Status, Listed[E.At].Status);
        if (E.GoesOnAt != 0) {
            EXPECT_EQ(E.Bytes.size(), Listed[E.At].Size);
        }
    }
    const std::string To = Dir.File("cli");
    CommandResult Save = Cli({"save", Img.Path(), "--lost", "--to", To, "--quiet"});
    EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
    int Whole = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(To)) {
        const std::string Bytes = ReadLocal(Entry.path());
        Whole += Bytes == Photo || Bytes == Png || Bytes == Next;
        EXPECT_FALSE(Bytes == Lost);
    }
    EXPECT_EQ(3, Whole);
}

} // namespace
