// Pictures found by their data after a format are decoded: whole ones are "good", damaged
// ones (a piece of zeros inside, cut short) "bad", files of formats without a decoder have no
// status; the same for pictures found inside the larger clusters of a new geometry.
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

TEST_F(ScanPictureStatus, FoundPicturesAreGoodWhenTheyDecodeWhole) {
    const std::string Whole = EncodedJpeg(Shape(400, 300), 1);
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
        {"WHOLE.JPG", {Whole, "good"}},     {"PROGRESS.JPG", {Progressive, "good"}},
        {"ZEROED.JPG", {Zeroed, "bad"}},    {"CUT.JPG", {Cut, "bad"}},
        {"PICTURE.PNG", {Png, "good"}},     {"BROKEN.PNG", {BadPng, "bad"}},
        {"ANIM.GIF", {SampleGif(5000), ""}},
    };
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
        std::map<std::string, std::string> Statuses;
        for (auto& N : *V.Drive->LostFiles->Children) {
            auto* F = dynamic_cast<TFATFile*>(N.get());
            if (!F || !F->SaveToFile(Out + "/", 0, nullptr))
                continue;
            const std::string Saved = ReadLocal(Out + "/" + F->Name);
            for (const auto& [Name, File] : Files) {
                const size_t Prefix = std::min<size_t>(File.Bytes.size(), 4096);
                if (Saved.compare(0, Prefix, File.Bytes, 0, Prefix) == 0) {
                    EXPECT_FALSE(Statuses.count(Name)) << Name << " found twice";
                    Statuses[Name] = StatusText(*F);
                }
            }
        }
        for (const auto& [Name, File] : Files) {
            SCOPED_TRACE(Name);
            EXPECT_TRUE(Statuses.count(Name)) << "not found among " << testing::PrintToString(LostNames(*V.Drive));
            EXPECT_EQ(File.Status, Statuses[Name]);
        }
    }
}

} // namespace
