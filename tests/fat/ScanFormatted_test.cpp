// The lost-data scan after a format: a volume filled by mtools (folders, photos, documents,
// archives, text) and formatted again by mkfs.fat with the same geometry, so that the data
// clusters survive while the FAT and the root directory are new and empty.
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "sector/TDevice.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/SampleFiles.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Repeats a 28-character phrase ending in C until Size is reached and cuts it to Size, so
// Filler(5, 's') gives "plain". Files built from it hold only text, with no signature.
std::string Filler(size_t Size, char C) {
    std::string S;
    while (S.size() < Size)
        S += std::string("plain words of a file body ") + C;
    return S.substr(0, Size);
}

// A photo whose structure holds together (a JPEG start followed by text is no photo).
std::string Jpeg(size_t Size) {
    JpegShape Shape;
    Shape.EntropyBytes = Size;
    return SampleJpeg(Shape, static_cast<uint32_t>(Size));
}
// The header "%PDF-1.2\n" is 9 characters, so filler of Size - 9 makes the result exactly Size
// bytes long.
std::string Pdf(size_t Size) { return "%PDF-1.2\n" + Filler(Size - 9, 'p'); }
// The length 10 keeps the embedded zero bytes, which a plain C-string literal would stop at. The
// header plus Size - 10 filler bytes makes Size in total.
std::string Zip(size_t Size) { return std::string("PK\x03\x04\x0A\x00\x00\x00\x00\x00", 10) + Filler(Size - 10, 'z'); }
// Builds a 30-byte archive header with a few fields set, then appends the name
// "[Content_Types].xml" (19 characters). For Size 1800 that leaves 1800 - 49 = 1751 filler bytes.
std::string Docx(size_t Size) {
    std::string H(30, '\0');
    H.replace(0, 4, "PK\x03\x04");
    H[4] = 0x14;
    H[6] = 0x06;
    H[8] = 0x08;
    H[12] = 0x21;
    H.replace(14, 6, std::string("\x6F\x1A\x6B\x90\x7E\x01", 6));
    H[22] = 0x28;
    H[23] = 0x06;
    H[26] = 0x13;
    H[28] = 0x08;
    H += "[Content_Types].xml";
    return H + Filler(Size - H.size(), 'd');
}

// One volume geometry. FatType and SectorsPerCluster are used for both the first mkfs and the
// second format, so old clusters keep their numbers.
struct FormatCase {
    int FatType;
    uint64_t SizeKiB;
    int SectorsPerCluster;
};

class ScanFormatted : public RealImageScanTest<::testing::TestWithParam<FormatCase>> {};

} // namespace

TEST_P(ScanFormatted, FindsTheOldFoldersAndFilesBySignature) {
    const FormatCase C = GetParam();
    MkfsOptions O;
    O.FatType = C.FatType;
    O.SizeKiB = C.SizeKiB;
    O.SectorsPerCluster = C.SectorsPerCluster;
    O.Label = "OLDSTICK";
    RealImage Img = RealImage::Create(Dir.File("stick.img"), O);

    // SUBFIRST is made before HOLDER and then moved into it: a subfolder that lies before its
    // parent on the volume.
    Img.Mmd("SUBFIRST");
    Img.Mmd("HOLDER");
    Img.PutFile("SUBFIRST/INSIDE.TXT", Filler(700, 's'));
    // mmove must succeed, or SUBFIRST would not end up inside HOLDER.
    ASSERT_EQ(0, Img.Mtools("mmove", {"::/SUBFIRST", "::/HOLDER/SUBFIRST"}).ExitStatus);
    Img.Mmd("DCIM/100PHOTO");
    Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", Jpeg(3000));
    Img.PutFile("DCIM/100PHOTO/IMG_0002.JPG", Jpeg(5000));
    Img.Mmd("DOCS/OLD");
    Img.PutFile("DOCS/REPORT.PDF", Pdf(2500));
    Img.PutFile("DOCS/README.TXT", Filler(900, 'r'));
    Img.PutFile("DOCS/OLD/LETTER.DOCX", Docx(1800));
    Img.PutFile("PHOTO.JPG", Jpeg(4000));
    Img.PutFile("ARCHIVE.ZIP", Zip(1200));
    Img.PutFile("PAPER.PDF", Pdf(1000));
    Img.PutFile("LETTER.DOCX", Docx(2100));
    Img.PutFile("NOTES.TXT", Filler(600, 'n'));

    // First clusters are recorded before the format, because the names the scan gives are built
    // from them.
    std::map<std::string, uint32_t> At;
    for (const char* P : {"HOLDER", "HOLDER/SUBFIRST", "DCIM", "DCIM/100PHOTO", "DOCS", "DOCS/OLD",
                          "PHOTO.JPG", "ARCHIVE.ZIP", "PAPER.PDF", "LETTER.DOCX"})
        At[P] = FirstClusterOf(Img, P);
    // Guards the case the test exists for: the subfolder's cluster number is lower than its
    // parent's.
    ASSERT_LT(At["HOLDER/SUBFIRST"], At["HOLDER"]);

    // Formatted again over the same image, with the same geometry.
    std::vector<std::string> Again = {"mkfs.fat", "-F", std::to_string(C.FatType), "-s",
                                      std::to_string(C.SectorsPerCluster), "-n", "NEWSTICK",
                                      "--invariant", Img.Path()};
    // The image is reused, so its size stays the same. Only -F and -s are given, to match the
    // first layout. --invariant makes the output repeatable.
    CommandResult R = RunCommand(Again);
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    // An empty root shows that the old entries are reachable only through the scan.
    ASSERT_NE(std::string::npos, Img.Mdir().Output.find("No files")) << "the new root is empty";

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    EXPECT_EQ(0, V.Drive->FATCopy) << "a fresh FAT is taken as unused";
    GlobalCacheEnabled = true;
    V.Device.ReadAhead = 256;
    // false keeps the real clock, so refresh points pump only when time has actually passed.
    ScanRun S(false);
    S.Run(*V.Drive);

    // Names follow the first cluster. For example, a HOLDER at cluster 5 is expected as "Lost
    // Folder5".
    auto Folder = [&](const char* P) { return "Lost Folder" + std::to_string(At[P]); };
    auto File = [&](const char* P, const char* Ext) { return "Lost file(s)" + std::to_string(At[P]) + "." + Ext; };
    // Only the top-level folders and the top-level signed files are expected. Nested items are
    // reached through their folders, and the text files carry no signature.
    std::vector<std::string> Expected = {Folder("HOLDER"), Folder("DCIM"), Folder("DOCS"),
                                         File("PHOTO.JPG", "jpg"), File("ARCHIVE.ZIP", "zip"),
                                         File("PAPER.PDF", "pdf"), File("LETTER.DOCX", "docx")};
    std::vector<std::string> Found = LostNames(*V.Drive);
    std::sort(Expected.begin(), Expected.end());
    std::sort(Found.begin(), Found.end());
    EXPECT_EQ(Expected, Found);
    EXPECT_FALSE(V.Device.CacheEnabled);
    // Shows that progress reached its maximum by the end of the scan.
    EXPECT_EQ(S.Progress.MaxProgress, S.Progress.ProgressCount());

    // The lost folders open like any folder: DCIM holds 100PHOTO, HOLDER holds SUBFIRST.
    std::map<uint32_t, std::vector<std::string>> Inside;
    // Each lost folder is read from its own clusters, and its children are grouped by the folder's
    // first cluster.
    for (auto& N : *V.Drive->LostFiles->Children)
        if (auto* D = dynamic_cast<TFATDirectory*>(N.get())) {
            D->ReadDirectory(false, true);
            ASSERT_NE(nullptr, D->Children);
            for (auto& Child : *D->Children)
                if (auto* Sub = dynamic_cast<TFATDirectory*>(Child.get()))
                    Inside[D->FirstCluster].push_back(Sub->Name);
                else
                    Inside[D->FirstCluster].push_back(static_cast<TFATFile&>(*Child).Name);
        }
    EXPECT_EQ(std::vector<std::string>({"100PHOTO"}), Inside[At["DCIM"]]);
    EXPECT_EQ(std::vector<std::string>({"SUBFIRST"}), Inside[At["HOLDER"]]);
    // The expected order is the order in which the entries were written into DOCS.
    EXPECT_EQ(std::vector<std::string>({"OLD", "REPORT.PDF", "README.TXT"}), Inside[At["DOCS"]]);
}

// The name generator turns each case into FAT12, FAT16 or FAT32.
INSTANTIATE_TEST_SUITE_P(FatTypes, ScanFormatted,
                         ::testing::Values(FormatCase{12, 1440, 1}, FormatCase{16, 16384, 4},
                                           FormatCase{32, 40960, 1}),
                         [](const auto& Info) { return "FAT" + std::to_string(Info.param.FatType); });
