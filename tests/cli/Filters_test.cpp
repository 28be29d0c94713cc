// ls, find and save through a filter (--type, --min-size, --since, --until, --good-only), and
// the date read from inside found photos and videos, marked in both output forms.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/ExifPictures.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh TempDir for its images and saved files. SetUp skips the test when
// mkfs.fat or mcopy cannot be found, because both the card and the live image are built with them.
class CliFilters : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    // A card with two dated photos, one without a date and a video, formatted afterwards.
    std::string FormattedCard() {
        // FAT16, 16384 KiB, 4 sectors per cluster. The mkfs.fat call below passes the same -F 16
        // and -s 4, so the second format lays out the volume as the first one did.
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 16384;
        O.SectorsPerCluster = 4;
        RealImage Img = RealImage::Create(Dir.File("card.img"), O);
        PictureShape Shape;
        ExifFields Early, Late;
        // Dates are in the EXIF form YYYY:MM:DD HH:MM:SS. The listing is expected to show them as
        // DD.MM.YYYY HH:MM, so 2015:06:07 08:09:10 becomes 07.06.2015 08:09 and the seconds are
        // dropped.
        Early.DateTimeOriginal = "2015:06:07 08:09:10";
        Late.DateTimeOriginal = "2024:12:24 18:00:00";
        // This is 3 February 2019, 12:00 local time. tm_year counts from 1900 and tm_mon from 0,
        // so 1 is February. tm_isdst -1 lets mktime settle daylight saving.
        std::tm T{};
        T.tm_year = 2019 - 1900;
        T.tm_mon = 1;
        T.tm_mday = 3;
        T.tm_hour = 12;
        T.tm_isdst = -1;
        Img.PutFile("EARLY.JPG", WithExif(EncodedJpeg(Shape, 21), Early));
        Img.PutFile("LATE.JPG", WithExif(EncodedJpeg(Shape, 22), Late));
        Img.PutFile("NODATE.JPG", EncodedJpeg(Shape, 23));
        // mktime gives seconds since 1970, while the MP4 creation time counts from 1904: 66 years
        // with 17 leap days are (66·365+17)·86400 = 2082844800 seconds.
        Img.PutFile("MOVIE.MP4", Mp4WithCreationTime(uint64_t(std::mktime(&T)) + 2082844800u));
        EXPECT_EQ(0, RunCommand({"mkfs.fat", "-F", "16", "-s", "4", "--invariant", Img.Path()}).ExitStatus);
        return Img.Path();
    }
    // Entries is ignored; the dates come from the JSON lines of Output, those starting with '{'.
    // Each line gives its date field, plus " file" when date_from_file is true, so a photo without
    // a date adds an empty string. A multiset keeps equal dates apart and ignores the order of the
    // listing.
    static std::multiset<std::string> Dates(const std::vector<CliEntry>& Entries, const std::string& Output) {
        (void)Entries;
        std::multiset<std::string> Out;
        std::istringstream In(Output);
        for (std::string Line; std::getline(In, Line);)
            if (!Line.empty() && Line[0] == '{')
                Out.insert(JsonStringField(Line, "date") +
                           (Line.find("\"date_from_file\":true") != std::string::npos ? " file" : ""));
        return Out;
    }
    TempDir Dir;
};

} // namespace

TEST_F(CliFilters, FoundFilesShowTheirOwnDateAndTheFilterPicksThem) {
    const std::string Card = FormattedCard();
    CommandResult All = Cli({"ls", Card, "--lost", "--json", "--quiet"});
    ASSERT_EQ(0, All.ExitStatus) << All.Output;
    // NODATE.JPG gives the empty entry. The other three dates were read from inside the files, the
    // video's creation time among them.
    EXPECT_EQ((std::multiset<std::string>{"", "07.06.2015 08:09 file", "24.12.2024 18:00 file",
                                          "03.02.2019 12:00 file"}),
              Dates(ParseCliEntries(All.Output), All.Output))
        << All.Output;
    CommandResult Text = Cli({"ls", Card, "--lost", "--quiet"});
    // In the text form, a date read from the file is marked by a trailing '*'.
    EXPECT_TRUE(Has(Text.Output, "07.06.2015 08:09*")) << Text.Output;

    CommandResult Videos = Cli({"ls", Card, "--lost", "--json", "--quiet", "--type", "videos"});
    ASSERT_EQ(0, Videos.ExitStatus) << Videos.Output;
    auto V = ParseCliEntries(Videos.Output);
    ASSERT_EQ(1u, V.size()) << Videos.Output;
    EXPECT_EQ(".mp4", V[0].Name.substr(V[0].Name.size() - 4));

    // The 2015 photo falls before the bound and the video is not a picture. The photo without a
    // date is dropped as well.
    CommandResult Recent = Cli({"ls", Card, "--lost", "--json", "--quiet", "--type", "pictures", "--since", "2016-01-01"});
    EXPECT_EQ((std::multiset<std::string>{"24.12.2024 18:00 file"}), Dates(ParseCliEntries(Recent.Output), Recent.Output))
        << Recent.Output;

    // With only an upper bound, the 2019 video and the 2024 photo are too late, so only the 2015
    // photo remains.
    CommandResult Found = Cli({"find", Card, "*", "--scan", "--json", "--quiet", "--until", "2016-12-31"});
    EXPECT_EQ((std::multiset<std::string>{"07.06.2015 08:09 file"}), Dates(ParseCliEntries(Found.Output), Found.Output))
        << Found.Output;

    // A save of the whole view writes what the filter accepts, and says so.
    const std::string To = Dir.File("saved");
    // Of the four found files only EARLY passes pictures up to 2016, so the folder must hold
    // exactly one file.
    CommandResult Save = Cli({"save", Card, "--lost", "--to", To, "--type", "pictures", "--until", "2016-12-31"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    std::vector<std::string> Written;
    for (const auto& E : fs::directory_iterator(To))
        Written.push_back(E.path().filename().string());
    ASSERT_EQ(1u, Written.size()) << Save.Output;
    EXPECT_TRUE(Has(Save.Output, "only the files the filter accepts (pictures; up to 2016-12-31)")) << Save.Output;
}

TEST_F(CliFilters, SizeGoodOnlyAndBadValues) {
    MkfsOptions O;
    RealImage Img = RealImage::Create(Dir.File("live.img"), O);
    Img.PutFile("SMALL.TXT", "ten bytes!");
    Img.PutFile("LARGE.BIN", std::string(5000, 'x'));
    Img.Mmd("DOCS");
    Img.PutFile("DOCS/NOTES.TXT", std::string(3000, 'n'));
    // LARGE.BIN (5000 bytes) is the only file at or above 4k. SMALL.TXT (10 bytes) and NOTES.TXT
    // (3000 bytes) are below it whether k means 1000 or 1024.
    CommandResult Big = Cli({"ls", Img.Path(), "-r", "--json", "--min-size", "4k"});
    ASSERT_EQ(0, Big.ExitStatus) << Big.Output;
    std::set<std::string> Names;
    for (const auto& E : ParseCliEntries(Big.Output))
        Names.insert(E.Name);
    // Folders stay: they lead to the files.
    EXPECT_EQ((std::set<std::string>{"LARGE.BIN", "DOCS"}), Names) << Big.Output;

    // Both .TXT files pass the type and --good-only, and LARGE.BIN fails the type. DOCS is listed
    // because NOTES.TXT is below it.
    CommandResult Docs = Cli({"ls", Img.Path(), "-r", "--json", "--type", "documents", "--good-only"});
    Names.clear();
    for (const auto& E : ParseCliEntries(Docs.Output))
        Names.insert(E.Name);
    EXPECT_EQ((std::set<std::string>{"SMALL.TXT", "DOCS", "NOTES.TXT"}), Names) << Docs.Output;

    // Each bad value must end the run with status 2 and name its option. photos is no type name,
    // big is no size, 30 February is no date, and the last pair puts since after until.
    for (std::vector<std::string> Bad : {std::vector<std::string>{"--type", "photos"},
                                         std::vector<std::string>{"--min-size", "big"},
                                         std::vector<std::string>{"--since", "2023-02-30"},
                                         std::vector<std::string>{"--since", "2024-01-02", "--until", "2024-01-01"}}) {
        std::vector<std::string> Args = {"ls", Img.Path()};
        Args.insert(Args.end(), Bad.begin(), Bad.end());
        CommandResult R = Cli(Args);
        EXPECT_EQ(2, R.ExitStatus) << R.Output;
        EXPECT_TRUE(Has(R.Output, Bad[0])) << R.Output;
    }
    // Options of the filter belong to ls, find and save only.
    EXPECT_EQ(2, Cli({"info", Img.Path(), "--good-only"}).ExitStatus);
}
