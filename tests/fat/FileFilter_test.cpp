// The list's filter: type groups by extension, minimum size, date range and "good only", and
// the option texts that the command line turns into one.
#include "volume/FileFilter.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"

#include <gtest/gtest.h>

#include <map>

using namespace stickmend;

namespace {

// Builds a file entry that sets only the fields the filter looks at; a Date left at 0 is what the
// tests use as a file without a date (see Undated below).
TFATFile MakeFile(const std::string& Name, uint32_t Size, uint8_t Kind = 0, uint8_t Status = 0, uint16_t Date = 0) {
    TFATFile F;
    F.Name = Name;
    F.Size = Size;
    F.Kind = Kind;
    F.Status = Status;
    F.Date = Date;
    return F;
}

// Packs a date the way FAT stores it: years since 1980 from bit 9 up, month in bits 5 to 8, day in
// bits 0 to 4. For example, Day(2020, 5, 1) = (40 << 9) | (5 << 5) | 1 = 20480 + 160 + 1 = 20641.
uint16_t Day(int Y, int M, int D) { return static_cast<uint16_t>(((Y - 1980) << 9) | (M << 5) | D); }

TEST(FileFilter, GroupsByExtensionWhateverItsCase) {
    // Only the last extension counts and its case is ignored, so "archive.jpg.bak" is Other and
    // "memo.M4A" is Audio; a name with no dot at all is Other.
    const std::map<std::string, FileFilter::Group> Cases = {
        {"IMG_0001.JPG", FileFilter::Pictures},   {"scan.tiff", FileFilter::Pictures},
        {"Lost file(s)123.cr2", FileFilter::Pictures}, {"DSC_1.NEF", FileFilter::Pictures},
        {"MVI_0002.MOV", FileFilter::Videos},     {"clip.mp4", FileFilter::Videos},
        {"song.mp3", FileFilter::Audio},          {"memo.M4A", FileFilter::Audio},
        {"report.pdf", FileFilter::Documents},    {"BUDGET.XLSX", FileFilter::Documents},
        {"backup.zip", FileFilter::Archives},     {"old.tar", FileFilter::Archives},
        {"README", FileFilter::Other},            {"data.bin", FileFilter::Other},
        {"archive.jpg.bak", FileFilter::Other},
    };
    // Each failure names the file, so one bad mapping does not hide the others.
    for (const auto& [Name, Group] : Cases)
        EXPECT_EQ(Group, FileFilter::GroupOf(Name)) << Name;
}

TEST(FileFilter, EachPartLeavesFilesOutButNeverFolders) {
    TFATFile Photo = MakeFile("A.JPG", 200000, 0, 0, Day(2020, 5, 1));
    TFATFile Small = MakeFile("B.JPG", 1000, 0, 0, Day(2020, 5, 1));
    TFATFile Movie = MakeFile("C.MP4", 900000, 2, 0, Day(2023, 1, 1));
    TFATFile Undated = MakeFile("D.JPG", 200000, 2, 1);
    TFATFile BadFound = MakeFile("E.JPG", 200000, 2, 2, Day(2020, 5, 1));
    TFATFile GoodDeleted = MakeFile("F.JPG", 200000, 1, 1, Day(2020, 5, 1));
    TFATFile BadLive = MakeFile("G.JPG", 200000, 0, 2, Day(2020, 5, 1));
    // With GoodOnly, this Kind 2 file with Status 0 is rejected, while Photo, which also has
    // Status 0 but Kind 0, is accepted. Status alone does not decide.
    TFATFile UncheckedFound = MakeFile("H.MP4", 200000, 2, 0, Day(2020, 5, 1));
    TFATDirectory Folder;
    Folder.Name = "DCIM";

    // A default-built filter restricts nothing, and Describe gives an empty text for it.
    FileFilter None;
    EXPECT_FALSE(None.Active());
    EXPECT_EQ("", None.Describe());

    FileFilter F;
    F.Groups = FileFilter::Pictures;
    F.MinSize = 100 * 1024;
    F.Since = Day(2020, 1, 1);
    F.Until = Day(2020, 5, 1); // the day itself is in
    EXPECT_TRUE(F.Active());
    EXPECT_TRUE(F.Accepts(Photo));
    EXPECT_FALSE(F.Accepts(Small));
    EXPECT_FALSE(F.Accepts(Movie));
    EXPECT_FALSE(F.Accepts(Undated)); // a date range leaves files without a date out
    EXPECT_TRUE(F.Accepts(Folder));
    // The parts are joined with "; " in the order type, size, dates; a MinSize of 100 * 1024 is
    // shown as 100 KB.
    EXPECT_EQ("pictures; at least 100 KB; from 2020-01-01 to 2020-05-01", F.Describe());

    FileFilter Good;
    Good.GoodOnly = true;
    EXPECT_TRUE(Good.Accepts(Photo));         // live and not bad
    EXPECT_TRUE(Good.Accepts(GoodDeleted));
    EXPECT_TRUE(Good.Accepts(Undated));       // found, decoded whole
    EXPECT_FALSE(Good.Accepts(BadFound));
    EXPECT_FALSE(Good.Accepts(BadLive));
    EXPECT_FALSE(Good.Accepts(UncheckedFound)); // found, nothing known of it
    EXPECT_TRUE(Good.Accepts(Folder));
    EXPECT_EQ("good only", Good.Describe());

    FileFilter Nothing;
    // An empty group set is not the same as no filter: it leaves every file out (folders still
    // pass) and is described as "no type".
    Nothing.Groups = 0;
    EXPECT_FALSE(Nothing.Accepts(Photo));
    EXPECT_EQ("no type", Nothing.Describe());
}

TEST(FileFilter, OptionTexts) {
    uint8_t Groups = 0;
    std::string Error;
    EXPECT_TRUE(FileFilter::ParseGroups("pictures,videos", Groups, Error));
    EXPECT_EQ(FileFilter::Pictures | FileFilter::Videos, Groups);
    // Names are trimmed and case is ignored. Each call replaces Groups rather than adding to it,
    // so only Audio | Other is left here.
    EXPECT_TRUE(FileFilter::ParseGroups(" Audio , other", Groups, Error));
    EXPECT_EQ(FileFilter::Audio | FileFilter::Other, Groups);
    // An unknown name fails and Error quotes it; an empty item after a trailing comma fails too.
    EXPECT_FALSE(FileFilter::ParseGroups("pictures,photos", Groups, Error));
    EXPECT_NE(std::string::npos, Error.find("photos")) << Error;
    EXPECT_FALSE(FileFilter::ParseGroups("pictures,", Groups, Error));

    // The suffixes k/KB, M and g are powers of 1024 and their case is ignored: 2M = 2 * 1048576 =
    // 2097152.
    const std::map<std::string, uint64_t> Sizes = {
        {"0", 0}, {"500", 500}, {"100k", 102400}, {"100KB", 102400}, {"2M", 2097152}, {"1g", 1073741824}};
    for (const auto& [Text, Bytes] : Sizes) {
        // Got starts at 1, so the "0" case proves that ParseSize actually writes its result.
        uint64_t Got = 1;
        EXPECT_TRUE(FileFilter::ParseSize(Text, Got)) << Text;
        EXPECT_EQ(Bytes, Got) << Text;
    }
    // The last text has 20 digits, about 1e20, which is above the 64-bit limit of about 1.8e19, so
    // it must fail and not wrap around.
    for (const char* Bad : {"", "k", "-5", "12x", "1.5M", "99999999999999999999"}) {
        uint64_t Got = 0;
        EXPECT_FALSE(FileFilter::ParseSize(Bad, Got)) << Bad;
    }

    uint16_t Date = 0;
    EXPECT_TRUE(FileFilter::ParseDate("2024-02-29", Date));
    EXPECT_EQ(Day(2024, 2, 29), Date);
    // The year must fit the 7 bits that Day packs, so 1980 to 2107 (1980 + 127). Feb 29 is
    // accepted only in a leap year, and fields must be zero-padded with nothing after them.
    for (const char* Bad : {"2023-02-29", "1979-12-31", "2108-01-01", "2023-13-01", "2023-1-1", "2023-01-01x", "today"})
        EXPECT_FALSE(FileFilter::ParseDate(Bad, Date)) << Bad;
}

} // namespace
