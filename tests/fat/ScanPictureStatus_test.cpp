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
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/SampleFiles.h"
#include "ui/ListTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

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

} // namespace
