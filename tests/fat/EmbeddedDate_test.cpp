// The date inside photos and videos: EXIF dates of JPEG and TIFF read with libexif, the movie
// header's creation time of MP4; files found by their data after a format take it, the list
// sorts by it, and a save gives it to the written file.
#include "fat/EmbeddedDate.h"
#include "fat/FileBytes.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "tests/fat/RealImageScanTest.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/ExifPictures.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/TempDir.h"
#include "ui/ListTexts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class MemoryBytes : public FileBytes {
public:
    explicit MemoryBytes(std::string B, uint32_t Size = 512) : Bytes(std::move(B)), Size(Size) {
        Bytes.resize((Bytes.size() + Size - 1) / Size * Size, '\0');
    }
    uint32_t PieceSize() const override { return Size; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override {
        if ((Index + 1) * Size > Bytes.size())
            return false;
        Data = reinterpret_cast<const uint8_t*>(Bytes.data()) + Index * Size;
        return true;
    }
    std::string Bytes;
    uint32_t Size;
};

std::string FatText(const EmbeddedDate& D) {
    if (!D.Found)
        return "none";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (D.Date >> 9), (D.Date >> 5) & 15,
                  D.Date & 31, D.Time >> 11, (D.Time >> 5) & 63, (D.Time & 31) * 2);
    return Text;
}

EmbeddedDate DateOf(const std::string& Extension, const std::string& Bytes, uint32_t Piece = 512) {
    MemoryBytes B(Bytes, Piece);
    return ReadEmbeddedDate(Extension, B, Bytes.size());
}

// Seconds since 1904 of a local time (the clock of the ISO media files is UTC; the FAT's local).
uint64_t MediaSeconds(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    std::tm T{};
    T.tm_year = Year - 1900;
    T.tm_mon = Month - 1;
    T.tm_mday = Day;
    T.tm_hour = Hour;
    T.tm_min = Minute;
    T.tm_sec = Second;
    T.tm_isdst = -1;
    return uint64_t(std::mktime(&T)) + 2082844800u;
}

TEST(EmbeddedDate, ExifDateTextsInsideAndOutsideTheFatRange) {
    const std::map<std::string, std::string> Cases = {
        {"2023:07:14 18:30:05", "2023-07-14 18:30:04"}, // FAT keeps two-second steps
        {"1980:01:01 00:00:00", "1980-01-01 00:00:00"},
        {"2107:12:31 23:59:59", "2107-12-31 23:59:58"},
        {"2024:02:29 12:00:00", "2024-02-29 12:00:00"},
        {"2023:02:29 12:00:00", "none"}, // no leap year
        {"1979:12:31 23:59:59", "none"},
        {"2108:01:01 00:00:00", "none"},
        {"0000:00:00 00:00:00", "none"}, // a camera without a clock
        {"    :  :     :  :  ", "none"},
        {"2023:13:01 10:00:00", "none"},
        {"2023:07:14 24:00:00", "none"},
        {"2023:07:14", "none"},
    };
    for (const auto& [Text, Expected] : Cases)
        EXPECT_EQ(Expected, FatText(ParseExifDate(Text))) << Text;
}

TEST(EmbeddedDate, JpegTakesDateTimeOriginalThenDateTime) {
    PictureShape Shape;
    Shape.Width = 64;
    Shape.Height = 48;
    const std::string Jpeg = EncodedJpeg(Shape, 1);
    ExifFields Both;
    Both.DateTimeOriginal = "2021:05:06 07:08:10";
    Both.DateTime = "2022:01:01 00:00:00"; // changed by an editor later: not when it was taken
    ExifFields EditedOnly;
    EditedOnly.DateTime = "2019:11:30 21:45:16";
    ExifFields NoDate;
    NoDate.Orientation = 6; // libexif must not make up a date for the tags it would require
    EXPECT_EQ("2021-05-06 07:08:10", FatText(DateOf("jpg", WithExif(Jpeg, Both))));
    EXPECT_EQ("2019-11-30 21:45:16", FatText(DateOf("jpg", WithExif(Jpeg, EditedOnly))));
    EXPECT_EQ("none", FatText(DateOf("jpg", WithExif(Jpeg, NoDate))));
    EXPECT_EQ("none", FatText(DateOf("jpg", Jpeg)));
    // The block spread over pieces of 512 bytes and behind another APP segment.
    ExifFields Big = Both;
    Big.Thumbnail = EncodedJpeg(Shape, 2);
    const std::string App0 = std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    const std::string WithApp0 = WithExif(Jpeg.substr(0, 2) + App0 + Jpeg.substr(2), Big);
    EXPECT_EQ("2021-05-06 07:08:10", FatText(DateOf("jpg", WithApp0)));
    // Cut inside the block: no date, and no read past the bytes given.
    EXPECT_EQ("none", FatText(DateOf("jpg", WithApp0.substr(0, 300))));
    // Not a JPEG at all.
    EXPECT_EQ("none", FatText(DateOf("jpg", std::string(4096, '\0'))));
}

TEST(EmbeddedDate, TiffAndRawsReadTheirFirstFolder) {
    ExifFields F;
    F.DateTimeOriginal = "2018:08:09 10:11:12";
    const std::string Tiff = TiffWithExif(F);
    for (const char* Ext : {"tif", "cr2", "nef", "arw", "dng"})
        EXPECT_EQ("2018-08-09 10:11:12", FatText(DateOf(Ext, Tiff))) << Ext;
    EXPECT_EQ("none", FatText(DateOf("png", Tiff)));
}

TEST(EmbeddedDate, MovieHeaderCreationTimeInLocalTime) {
    const uint64_t Created = MediaSeconds(2020, 3, 4, 15, 16, 18);
    EXPECT_EQ("2020-03-04 15:16:18", FatText(DateOf("mp4", Mp4WithCreationTime(Created, 0))));
    EXPECT_EQ("2020-03-04 15:16:18", FatText(DateOf("mov", Mp4WithCreationTime(Created, 1))));
    // A file written without a clock states 0.
    EXPECT_EQ("none", FatText(DateOf("mp4", Mp4WithCreationTime(0))));
    // The movie header cut off before its times: nothing, and nothing read past the bytes.
    const std::string Movie = Mp4WithCreationTime(Created);
    EXPECT_EQ("none", FatText(DateOf("mp4", Movie.substr(0, Movie.size() - 100))));
}

// ISO base media boxes, written big-endian.
std::string Be32(uint32_t V) {
    return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
}
std::string Be16(uint32_t V) { return std::string{char(V >> 8), char(V)}; }
std::string Box(const char* Type, const std::string& Body) { return Be32(uint32_t(8 + Body.size())) + Type + Body; }
std::string FullBox(const char* Type, uint8_t Version, const std::string& Body) {
    return Box(Type, std::string{char(Version), 0, 0, 0} + Body);
}

// A HEIF file whose second item is the EXIF block Tiff (after "Exif\0\0"), placed by iloc
// of Version: in the file after the boxes (construction method 0), or in meta/idat (1).
std::string HeifWithExif(const std::string& Tiff, uint8_t IlocVersion, bool InIdat) {
    const std::string Item = Be32(6) + std::string("Exif\0\0", 6) + Tiff;
    const std::string Iinf = FullBox("iinf", 0, Be16(2) +
                                                    FullBox("infe", 2, Be16(1) + Be16(0) + "hvc1" + std::string(1, '\0')) +
                                                    FullBox("infe", 2, Be16(2) + Be16(0) + "Exif" + std::string(1, '\0')));
    // iloc with 4-byte offsets and lengths, no base offset; Offset filled in below.
    auto Iloc = [&](uint32_t Offset) {
        std::string Items;
        for (uint32_t Id : {1u, 2u}) {
            Items += IlocVersion < 2 ? Be16(Id) : Be32(Id);
            if (IlocVersion >= 1)
                Items += Be16(Id == 2 && InIdat ? 1 : 0);
            Items += Be16(0) + Be16(1);
            Items += Id == 2 ? Be32(Offset) + Be32(uint32_t(Item.size())) : Be32(0) + Be32(1);
        }
        return FullBox("iloc", IlocVersion, std::string{char(0x44), 0} + (IlocVersion < 2 ? Be16(2) : Be32(2)) + Items);
    };
    const std::string Ftyp = Box("ftyp", std::string("heic") + Be32(0) + "mif1heic");
    const std::string Hdlr = FullBox("hdlr", 0, Be32(0) + "pict" + std::string(13, '\0'));
    if (InIdat) {
        const std::string Meta = FullBox("meta", 0, Hdlr + Iinf + Iloc(0) + Box("idat", Item));
        return Ftyp + Meta + Box("mdat", std::string(64, '\x11'));
    }
    const size_t MetaSize = FullBox("meta", 0, Hdlr + Iinf + Iloc(0)).size();
    const uint32_t Offset = uint32_t(Ftyp.size() + MetaSize + 8);
    return Ftyp + FullBox("meta", 0, Hdlr + Iinf + Iloc(Offset)) + Box("mdat", Item);
}

// A little-endian TIFF whose first folder holds one ASCII date tag, as CR3's CMT boxes do.
std::string TiffWithDateTag(uint16_t Tag, const std::string& Date) {
    auto Le16 = [](uint32_t V) { return std::string{char(V), char(V >> 8)}; };
    auto Le32 = [](uint32_t V) { return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; };
    std::string T = std::string("II*\0", 4) + Le32(8);
    T += Le16(1) + Le16(Tag) + Le16(2) + Le32(uint32_t(Date.size() + 1)) + Le32(8 + 2 + 12 + 4);
    T += Le32(0) + Date + std::string(1, '\0');
    return T;
}

// A CR3: ftyp "crx ", moov holding Canon's uuid box with CMT1 and CMT2, then the picture data.
std::string Cr3WithDates(const std::string& Cmt1, const std::string& Cmt2, bool CanonsUuid = true) {
    const std::string Uuid = CanonsUuid ? std::string("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48", 16)
                                        : std::string(16, '\x42');
    const std::string Canon = Box("uuid", Uuid + Box("CNCV", "CanonCR3_001/00.09.00/00.00.00") +
                                              (Cmt1.empty() ? "" : Box("CMT1", Cmt1)) +
                                              (Cmt2.empty() ? "" : Box("CMT2", Cmt2)));
    const std::string Mvhd = FullBox("mvhd", 0, std::string(96, '\0'));
    return Box("ftyp", std::string("crx ") + Be32(1) + "crx isom") + Box("moov", Box("uuid", std::string(16, '\x01') + "x") + Canon + Mvhd) +
           Box("mdat", std::string(256, '\x22'));
}

// HEIC's EXIF item through meta/iinf and meta/iloc (each iloc version, in the file and in
// meta/idat), and CR3's Canon boxes; a file without the item or the box, or cut short, has none.
TEST(EmbeddedDate, HeifExifItemAndCanonCr3Boxes) {
    ExifFields F;
    F.DateTimeOriginal = "2022:07:08 09:10:12";
    F.DateTime = "2023:01:01 00:00:00";
    const std::string Tiff = TiffWithExif(F);
    for (uint8_t Version : {0, 1, 2})
        for (bool InIdat : {false, true}) {
            if (InIdat && Version == 0)
                continue; // construction methods came with version 1
            SCOPED_TRACE(std::to_string(Version) + (InIdat ? " idat" : " file"));
            const std::string Heic = HeifWithExif(Tiff, Version, InIdat);
            EXPECT_EQ("2022-07-08 09:10:12", FatText(DateOf("heic", Heic)));
            EXPECT_EQ("2022-07-08 09:10:12", FatText(DateOf("heic", Heic, 64))) << "read in small pieces";
            EXPECT_EQ("none", FatText(DateOf("heic", Heic.substr(0, Heic.size() * 2 / 3))));
        }
    std::string NoExif = HeifWithExif(Tiff, 1, false);
    NoExif.replace(NoExif.find("Exif"), 4, "mime");
    EXPECT_EQ("none", FatText(DateOf("heic", NoExif)));
    EXPECT_TRUE(HasEmbeddedDate("heic"));
    EXPECT_TRUE(HasEmbeddedDate("cr3"));

    const std::string Cmt1 = TiffWithDateTag(0x0132, "2019:04:05 06:07:08");
    const std::string Cmt2 = TiffWithDateTag(0x9003, "2019:04:05 06:07:02");
    EXPECT_EQ("2019-04-05 06:07:02", FatText(DateOf("cr3", Cr3WithDates(Cmt1, Cmt2)))) << "CMT2's DateTimeOriginal first";
    EXPECT_EQ("2019-04-05 06:07:08", FatText(DateOf("cr3", Cr3WithDates(Cmt1, "")))) << "else CMT1's DateTime";
    EXPECT_EQ("none", FatText(DateOf("cr3", Cr3WithDates(Cmt1, Cmt2, false)))) << "another maker's uuid box";
    const std::string Cr3 = Cr3WithDates(Cmt1, Cmt2);
    EXPECT_EQ("none", FatText(DateOf("cr3", Cr3.substr(0, 120))));

    // Damaged boxes (each byte in turn set to 0xFF or 0x00) give a date or none, and read
    // nothing outside the file (the sanitizers watch).
    const std::string Heic = HeifWithExif(Tiff, 1, false);
    for (const auto& [Type, Good] : {std::pair<std::string, std::string>{"heic", Heic}, {"cr3", Cr3}})
        for (size_t I = 0; I < std::min<size_t>(Good.size(), 700); ++I)
            for (char Byte : {'\xFF', '\0'}) {
                std::string Bad = Good;
                Bad[I] = Byte;
                DateOf(Type, Bad);
            }
    EXPECT_EQ("none", FatText(DateOf("cr3", HeifWithExif(Tiff, 1, false)))) << "no moov";
}

// A HEIC written by libheif's heif-enc (or ImageMagick) from a JPEG with EXIF keeps the date.
TEST(EmbeddedDate, HeicWrittenByLibheif) {
    const bool HeifEnc = ToolAvailable("heif-enc");
    if (!HeifEnc && !ToolAvailable("convert"))
        GTEST_SKIP() << "neither heif-enc (libheif-examples) nor ImageMagick's convert is here";
    TempDir Dir;
    PictureShape Shape;
    Shape.Width = 64;
    Shape.Height = 48;
    ExifFields F;
    F.DateTimeOriginal = "2021:11:12 13:14:16";
    std::ofstream(Dir.File("photo.jpg"), std::ios::binary) << WithExif(EncodedJpeg(Shape, 7), F);
    const CommandResult Made =
        HeifEnc ? RunCommand({"heif-enc", "-o", Dir.File("photo.heic"), Dir.File("photo.jpg")})
                : RunCommand({"convert", Dir.File("photo.jpg"), Dir.File("photo.heic")});
    if (Made.ExitStatus != 0)
        GTEST_SKIP() << "no HEIC encoder: " << Made.Output;
    const std::string Heic = ReadLocal(Dir.File("photo.heic"));
    if (Heic.find("Exif") == std::string::npos)
        GTEST_SKIP() << (HeifEnc ? "heif-enc" : "convert") << " wrote the HEIC without the EXIF block";
    EXPECT_EQ("2021-11-12 13:14:16", FatText(DateOf("heic", Heic)));
}

TEST(EmbeddedDate, ExifThumbnailAndOrientation) {
    PictureShape Shape;
    Shape.Width = 64;
    Shape.Height = 48;
    ExifFields F;
    F.Orientation = 8;
    F.Thumbnail = EncodedJpeg(Shape, 3);
    const std::string Photo = WithExif(EncodedJpeg(Shape, 4), F);
    const auto* Data = reinterpret_cast<const uint8_t*>(Photo.data());
    const std::vector<uint8_t> Thumb = ExifThumbnail(Data, Photo.size());
    EXPECT_EQ(F.Thumbnail, std::string(Thumb.begin(), Thumb.end()));
    EXPECT_EQ(8, ExifOrientation(Data, Photo.size()));
    const std::string Plain = EncodedJpeg(Shape, 5);
    EXPECT_TRUE(ExifThumbnail(reinterpret_cast<const uint8_t*>(Plain.data()), Plain.size()).empty());
    EXPECT_EQ(1, ExifOrientation(reinterpret_cast<const uint8_t*>(Plain.data()), Plain.size()));
}

class FoundFileDates : public RealImageScanTest<> {};

// Photos and a video on a card that was formatted: found by their data, they take the date
// inside them (marked as such), sort by it, and are saved with it as modification time. A
// found file without a date inside stays without one.
TEST_F(FoundFileDates, FoundFilesTakeTheDateInsideThemAndKeepItWhenSaved) {
    PictureShape Shape;
    Shape.Width = 320;
    Shape.Height = 240;
    ExifFields Early, Late;
    Early.DateTimeOriginal = "2015:06:07 08:09:10";
    Late.DateTimeOriginal = "2024:12:24 18:00:00";
    const uint64_t MovieTime = MediaSeconds(2019, 2, 3, 4, 5, 6);
    const std::map<std::string, std::string> Files = {
        {"LATE.JPG", WithExif(EncodedJpeg(Shape, 11), Late)},
        {"EARLY.JPG", WithExif(EncodedJpeg(Shape, 12), Early)},
        {"NODATE.JPG", EncodedJpeg(Shape, 13)},
        {"MOVIE.MP4", Mp4WithCreationTime(MovieTime)},
    };
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 4;
    RealImage Img = RealImage::Create(Dir.File("dated.img"), O);
    for (const auto& [Name, Bytes] : Files)
        Img.PutFile(Name, Bytes);
    ASSERT_EQ(0, RunCommand({"mkfs.fat", "-F", "16", "-s", "4", "--invariant", Img.Path()}).ExitStatus);

    ImageVolume V(Img.Path());
    ASSERT_TRUE(V.Mounted);
    ScanRun S(false);
    S.Run(*V.Drive);
    std::map<std::string, TFATFile*> ByStart; // each file found, told by its bytes
    const std::string Probe = Dir.File("probe");
    std::filesystem::create_directories(Probe);
    for (auto& N : *V.Drive->LostFiles->Children) {
        auto* F = dynamic_cast<TFATFile*>(N.get());
        if (!F || !F->SaveToFile(Probe + "/", 0, nullptr))
            continue;
        const std::string Saved = ReadLocal(Probe + "/" + F->Name);
        for (const auto& [Name, Bytes] : Files)
            if (Saved.compare(0, Bytes.size(), Bytes) == 0)
                ByStart[Name] = F;
    }
    ASSERT_EQ(4u, ByStart.size()) << testing::PrintToString(LostNames(*V.Drive));
    EXPECT_EQ("07.06.2015 08:09", DateText(*ByStart["EARLY.JPG"]));
    EXPECT_EQ("24.12.2024 18:00", DateText(*ByStart["LATE.JPG"]));
    EXPECT_EQ("03.02.2019 04:05", DateText(*ByStart["MOVIE.MP4"]));
    EXPECT_EQ("", DateText(*ByStart["NODATE.JPG"]));
    EXPECT_TRUE(ByStart["EARLY.JPG"]->DateFromFile);
    EXPECT_TRUE(ByStart["MOVIE.MP4"]->DateFromFile);
    EXPECT_FALSE(ByStart["NODATE.JPG"]->DateFromFile);
    EXPECT_LT(DateTimeKey(*ByStart["NODATE.JPG"]), DateTimeKey(*ByStart["EARLY.JPG"]));
    EXPECT_LT(DateTimeKey(*ByStart["EARLY.JPG"]), DateTimeKey(*ByStart["MOVIE.MP4"]));
    EXPECT_LT(DateTimeKey(*ByStart["MOVIE.MP4"]), DateTimeKey(*ByStart["LATE.JPG"]));

    const std::string Out = Dir.File("saved");
    std::filesystem::create_directories(Out);
    ASSERT_TRUE(ByStart["EARLY.JPG"]->SaveToFile(Out + "/", 0, nullptr));
    struct stat St {};
    ASSERT_EQ(0, ::stat((Out + "/" + ByStart["EARLY.JPG"]->Name).c_str(), &St));
    std::tm Local{};
    localtime_r(&St.st_mtime, &Local);
    EXPECT_EQ(2015, Local.tm_year + 1900);
    EXPECT_EQ(5, Local.tm_mon);
    EXPECT_EQ(7, Local.tm_mday);
    EXPECT_EQ(8, Local.tm_hour);
    EXPECT_EQ(9, Local.tm_min);
    EXPECT_EQ(10, Local.tm_sec);
}

} // namespace
