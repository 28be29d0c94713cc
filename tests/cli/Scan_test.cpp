// stickmend-cli scan on a stick that was filled by mtools and formatted again by mkfs.fat.
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace stickmend::test;

namespace {

using Entry = CliEntry;

// Builds the argument list with the CLI binary first, so Args hold only the subcommand and its
// options, and returns the exit status together with the captured output.
CommandResult Cli(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv = {STICKMEND_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    // An empty settings folder: the defaults, whatever the user running the tests has set.
    return RunCommand(Argv, {"XDG_CONFIG_HOME=/nonexistent-stickmend-test"});
}

// Makes a file body of exactly Size bytes that opens with the JPEG start-of-image and APP0
// markers, so the scan can tell it from other data; for example, Jpeg(5000) gives the 4 marker
// bytes and then 4996 'j' bytes. Size must be at least 4.
std::string Jpeg(size_t Size) { return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(Size - 4, 'j'); }

class ScanCli : public ::testing::Test {
protected:
    // Every test in this fixture builds its images with mkfs.fat or mtools, so it is skipped
    // rather than failed on a machine that lacks them.
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mshowfat"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }

    // A FAT16 stick: DCIM/100PHOTO with a photo, a photo and a PDF in the root, a text file;
    // then formatted again.
    std::string Reformatted() {
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 8192;
        O.SectorsPerCluster = 2;
        RealImage Img = RealImage::Create(Dir.File("stick.img"), O);
        Img.Mmd("DCIM/100PHOTO");
        Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", Jpeg(5000));
        Img.PutFile("DCIM/INDEX.TXT", "index of photos\n");
        Img.PutFile("PHOTO.JPG", Jpeg(3000));
        Img.PutFile("PAPER.PDF", "%PDF-1.1\n" + std::string(1500, 'p'));
        Img.PutFile("NOTES.TXT", "notes\n");
        // The first clusters are read before the second mkfs.fat run, which writes an empty FAT
        // and root and leaves the data clusters alone; after it, these numbers are the only link
        // between the old files and what the scan reports.
        Dcim = FirstClusterOf(Img, "DCIM");
        Photos = FirstClusterOf(Img, "DCIM/100PHOTO");
        Photo = FirstClusterOf(Img, "PHOTO.JPG");
        Paper = FirstClusterOf(Img, "PAPER.PDF");
        // --invariant gives mkfs.fat fixed values in place of its random and time-based fields, so
        // the reformatted image is the same on each run.
        CommandResult R = RunCommand({"mkfs.fat", "-F", "16", "-s", "2", "--invariant", Img.Path()});
        EXPECT_EQ(0, R.ExitStatus) << R.Output;
        return Img.Path();
    }

    // Holds the image files; Reformatted writes stick.img here.
    TempDir Dir;
    // First clusters of the old DCIM folder, its 100PHOTO subfolder, PHOTO.JPG and PAPER.PDF. They
    // stay 0 until Reformatted runs.
    uint32_t Dcim = 0, Photos = 0, Photo = 0, Paper = 0;
};

} // namespace

TEST_F(ScanCli, ListsLostFoldersWithTheirContentAndLostFilesAsJson) {
    std::string Image = Reformatted();
    CommandResult R = Cli({"scan", Image, "--json", "--quiet"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    std::vector<Entry> E = ParseCliEntries(R.Output);
    ASSERT_EQ(6u, E.size()) << R.Output;
    // A lost folder is named after its first cluster, so the expected name changes if mtools
    // places DCIM elsewhere.
    const std::string Folder = "Lost Folder" + std::to_string(Dcim);
    // The view's own entries, in the order the scan found them.
    EXPECT_EQ("Lost Files", E[0].Path);
    EXPECT_EQ(Folder, E[0].Name);
    EXPECT_TRUE(E[0].Dir);
    EXPECT_EQ("lost", E[0].Kind);
    EXPECT_EQ(Dcim, E[0].FirstCluster);
    EXPECT_EQ("Lost Files", E[1].Path);
    EXPECT_EQ("Lost file(s)" + std::to_string(Photo) + ".jpg", E[1].Name);
    EXPECT_EQ("lost", E[1].Kind);
    // The listed size is not the 3000 bytes written. Only entries read from inside the lost
    // folder, like IMG_0001.JPG below, keep the size they were written with.
    EXPECT_EQ(1474560u, E[1].Size);
    EXPECT_EQ(Photo, E[1].FirstCluster);
    EXPECT_EQ("Lost file(s)" + std::to_string(Paper) + ".pdf", E[2].Name);
    // Then the lost folder's content, as its entries hold it.
    EXPECT_EQ("Lost Files\\" + Folder, E[3].Path);
    EXPECT_EQ("100PHOTO", E[3].Name);
    EXPECT_EQ(Photos, E[3].FirstCluster);
    EXPECT_EQ("INDEX.TXT", E[4].Name);
    EXPECT_EQ("Lost Files\\" + Folder + "\\100PHOTO", E[5].Path);
    EXPECT_EQ("IMG_0001.JPG", E[5].Name);
    EXPECT_EQ(5000u, E[5].Size);
}

TEST_F(ScanCli, TextListingAndOptions) {
    std::string Image = Reformatted();
    CommandResult R = Cli({"scan", Image});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_NE(std::string::npos, R.Output.find("Lost Files:\n"));
    EXPECT_NE(std::string::npos, R.Output.find("Lost Folder" + std::to_string(Dcim) + "\n"));
    EXPECT_NE(std::string::npos, R.Output.find("Lost Files\\Lost Folder" + std::to_string(Dcim) + "\\100PHOTO:\n"));
    // The text summary counts the DCIM folder once and the two root files, PHOTO.JPG and
    // PAPER.PDF. The folder's own content is not counted here.
    EXPECT_NE(std::string::npos, R.Output.find("1 lost folder(s), 2 lost file(s)"));

    // Folders are still found without the files.
    R = Cli({"scan", Image, "--json", "--quiet", "--no-files"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    for (const Entry& E : ParseCliEntries(R.Output))
        EXPECT_EQ(std::string::npos, E.Name.find("Lost file(s)")) << E.Name;
    // With --no-files, 4 entries are left: the DCIM lost folder plus 100PHOTO, INDEX.TXT and
    // IMG_0001.JPG, which are read from its entries.
    EXPECT_EQ(4u, ParseCliEntries(R.Output).size());

    // A range that holds only the photo.
    R = Cli({"scan", Image, "--json", "--quiet", "--first", std::to_string(Photo), "--last",
             std::to_string(Photo)});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    std::vector<Entry> One = ParseCliEntries(R.Output);
    ASSERT_EQ(1u, One.size()) << R.Output;
    EXPECT_EQ("Lost file(s)" + std::to_string(Photo) + ".jpg", One[0].Name);
}

TEST_F(ScanCli, RangesOutsideTheVolumeAreCutOrRefused) {
    std::string Image = Reformatted();
    // A range wider than the volume is not an error. It is cut to cluster 2 and the volume's end,
    // and the full 6 entries are still listed.
    CommandResult R = Cli({"scan", Image, "--first", "0", "--last", "4000000000", "--json"});
    EXPECT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_NE(std::string::npos, R.Output.find("scanning clusters 2 to ")) << R.Output;
    EXPECT_EQ(6u, ParseCliEntries(R.Output).size());

    struct Case {
        std::vector<std::string> Args;
        const char* Message;
    };
    const Case Cases[] = {
        {{"--first", "50", "--last", "40"}, "--last 40 is below --first 50"},
        {{"--first", "99999999"}, "is past the volume's last cluster"},
        {{"--last", "1"}, "is below the volume's first cluster 2"},
        {{"--first", "-3"}, "takes a whole number"},
        {{"--last", "many"}, "takes a whole number"},
    };
    for (const Case& C : Cases) {
        std::vector<std::string> Args = {"scan", Image};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        R = Cli(Args);
        // Each bad range or malformed number ends with exit status 2 and a message naming the
        // problem, without scanning.
        EXPECT_EQ(2, R.ExitStatus) << C.Message;
        EXPECT_NE(std::string::npos, R.Output.find(C.Message)) << R.Output;
    }
    // A missing image argument and an image file that does not exist also end with status 2.
    EXPECT_EQ(2, Cli({"scan"}).ExitStatus);
    EXPECT_EQ(2, Cli({"scan", Dir.File("missing.img")}).ExitStatus);
}

TEST_F(ScanCli, SkipBadPassesOverClustersMarkedBad) {
    FatImageBuilder B(16, 5000);
    uint32_t Good = B.AllocateClusters(1), Bad = B.AllocateClusters(1);
    B.WriteData(Good, Jpeg(512));
    B.WriteData(Bad, Jpeg(512));
    // 0xFFF7 is the FAT16 mark for a bad cluster. The data there still looks like a JPEG, so only
    // --skip-bad keeps it out of the results.
    B.SetFAT(Bad, 0xFFF7);
    B.WriteFile(Dir.File("bad.img"));
    CommandResult R = Cli({"scan", Dir.File("bad.img"), "--json", "--quiet"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    // Without --skip-bad, both single-cluster JPEGs are found.
    EXPECT_EQ(2u, ParseCliEntries(R.Output).size());
    R = Cli({"scan", Dir.File("bad.img"), "--json", "--quiet", "--skip-bad"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    std::vector<Entry> E = ParseCliEntries(R.Output);
    ASSERT_EQ(1u, E.size());
    EXPECT_EQ(Good, E[0].FirstCluster);
}

TEST_F(ScanCli, CtrlCCancelsWithStatus130AndListsWhatWasFound) {
    // A large, sparse FAT32 volume: the scan takes long enough to be interrupted.
    std::string Big = Dir.File("big.img");
    // 2097152 one-KiB blocks make a 2 GiB FAT32 file that -C creates sparse, so it is quick to
    // make but slow to scan with one sector per cluster.
    CommandResult Made = RunCommand({"mkfs.fat", "-C", "-F", "32", "-s", "1", Big, "2097152"});
    ASSERT_EQ(0, Made.ExitStatus) << Made.Output;
    std::string Out = Dir.File("out.txt");
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    // In the child, stdout goes to out.txt and the settings folder is cleared before exec;
    // _exit(127) runs only if execl fails, so the child never returns into the test runner.
    if (Child == 0) {
        FILE* F = freopen(Out.c_str(), "w", stdout);
        (void)F;
        setenv("XDG_CONFIG_HOME", "/nonexistent-stickmend-test", 1);
        execl(STICKMEND_CLI, STICKMEND_CLI, "scan", Big.c_str(), nullptr);
        _exit(127);
    }
    // The CLI gets 1.5 s to start scanning before SIGINT. WIFEXITED then shows that the CLI caught
    // the signal and exited on its own, with 130, rather than being killed.
    usleep(1500 * 1000);
    kill(Child, SIGINT);
    int Raw = 0;
    waitpid(Child, &Raw, 0);
    ASSERT_TRUE(WIFEXITED(Raw)) << "the scan ended by the signal instead of cancelling";
    EXPECT_EQ(130, WEXITSTATUS(Raw));
    std::ifstream In(Out);
    std::stringstream Text;
    Text << In.rdbuf();
    // find returning 0 means the listing of what was found starts the output, even after a cancel.
    EXPECT_EQ(0u, Text.str().find("Lost Files:\n")) << Text.str();
}

// A cut image (or a boot sector that counts more clusters than the card holds): the default
// range ends with the source, so the scan neither fails nor asks about every missing cluster.
TEST_F(ScanCli, DefaultRangeEndsWhereTheSourceEnds) {
    std::string Image = Reformatted();
    // 4096 KiB is half of the 8192 KiB volume, so the boot sector claims clusters that the file no
    // longer holds.
    std::filesystem::resize_file(Image, 4096 * 1024); // half of the 8 MiB volume
    CommandResult R = Cli({"scan", Image, "--json"});
    EXPECT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_NE(std::string::npos, R.Output.find("but the source ends after cluster")) << R.Output;
    EXPECT_EQ(std::string::npos, R.Output.find("Read error")) << "no read error expected: " << R.Output;
    // The old files lie in the first half and are still found.
    EXPECT_EQ(6u, ParseCliEntries(R.Output).size()) << R.Output;
    // Asked for explicitly, the range is still cut where the source ends: clusters past it
    // hold nothing to find.
    R = Cli({"scan", Image, "--last", "8000", "--json"});
    EXPECT_EQ(0, R.ExitStatus) << R.Output;
    EXPECT_NE(std::string::npos, R.Output.find("stickmend-cli: scanning clusters 2 to ")) << R.Output;
    EXPECT_EQ(std::string::npos, R.Output.find("Read error")) << "no read error expected: " << R.Output;
}

// Found pictures carry the verdict of their decoding: "bad" when damaged (told at once), a
// whole JPEG "not decoded" until --decode decodes it ("good"); other found files none. In the
// scan's listing and in ls --lost alike; --decode outside the lost view is refused.
TEST_F(ScanCli, FoundPicturesAreGoodOrBad) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 2;
    RealImage Img = RealImage::Create(Dir.File("pictures.img"), O);
    PictureShape Shape;
    std::string Damaged = EncodedJpeg(Shape, 2);
    // 1024 zero bytes over the middle of the encoded picture damage it so that its decoding fails.
    Damaged.replace(Damaged.size() / 2, 1024, std::string(1024, '\0'));
    Img.PutFile("WHOLE.JPG", EncodedJpeg(Shape, 1));
    Img.PutFile("DAMAGED.JPG", Damaged);
    Img.PutFile("PAPER.PDF", "%PDF-1.1\n" + std::string(1500, 'p') + "\n%%EOF\n");
    const uint32_t Whole = FirstClusterOf(Img, "WHOLE.JPG");
    const uint32_t Bad = FirstClusterOf(Img, "DAMAGED.JPG");
    const uint32_t Paper = FirstClusterOf(Img, "PAPER.PDF");
    ASSERT_EQ(0, RunCommand({"mkfs.fat", "-F", "16", "-s", "2", "--invariant", Img.Path()}).ExitStatus);
    // The same image is checked through scan and ls --lost, each with and without --decode. The
    // verdicts must agree across all four runs.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"scan", Img.Path(), "--json", "--quiet"},
          std::vector<std::string>{"ls", Img.Path(), "--lost", "--json", "--quiet"},
          std::vector<std::string>{"scan", Img.Path(), "--json", "--quiet", "--decode"},
          std::vector<std::string>{"ls", Img.Path(), "--lost", "--json", "--quiet", "--decode"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        // --decode is always the last argument in the list, so checking back() is enough to know
        // whether it was given.
        const bool Decode = Args.back() == "--decode";
        CommandResult R = Cli(Args);
        ASSERT_EQ(0, R.ExitStatus) << R.Output;
        std::map<uint64_t, std::string> Status;
        for (const Entry& E : ParseCliEntries(R.Output))
            Status[E.FirstCluster] = E.Status;
        ASSERT_TRUE(Status.count(Whole) && Status.count(Bad) && Status.count(Paper)) << R.Output;
        EXPECT_EQ(Decode ? "good" : "not decoded", Status[Whole]);
        EXPECT_EQ("bad", Status[Bad]);
        // The earlier count check makes sure PAPER.PDF was listed, so this empty status is the
        // PDF's own and not one made by operator[].
        EXPECT_EQ("", Status[Paper]);
    }
    // Without --lost, ls lists the live view, where --decode is refused with usage status 2.
    CommandResult Live = Cli({"ls", Img.Path(), "--decode", "--quiet"});
    EXPECT_EQ(2, Live.ExitStatus) << Live.Output;
    EXPECT_NE(std::string::npos, Live.Output.find("--decode is for the lost view")) << Live.Output;
}

TEST_F(ScanCli, FoldersOfAnEarlierGeometrySayWhichInTheJson) {
    // Written with 2 KiB clusters, formatted with 8 KiB ones.
    MkfsOptions O;
    O.FatType = 16;
    // 65536 KiB makes a 64 MiB FAT16 volume. With 512-byte sectors, 4 sectors give the 2 KiB
    // clusters and the later -s 16 gives the 8 KiB ones.
    O.SizeKiB = 65536;
    O.SectorsPerCluster = 4;
    RealImage Img = RealImage::Create(Dir.File("old.img"), O);
    Img.Mmd("DCIM/100PHOTO");
    Img.Mmd("DCIM/101PHOTO");
    Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", Jpeg(5000));
    Img.PutFile("DCIM/101PHOTO/IMG_0002.JPG", Jpeg(7000));
    ASSERT_EQ(0, RunCommand({"mkfs.fat", "-F", "16", "-s", "16", "--invariant", Img.Path()}).ExitStatus);

    CommandResult R = Cli({"scan", Img.Path(), "--json", "--quiet"});
    ASSERT_EQ(0, R.ExitStatus) << R.Output;
    int WithGeometry = 0;
    bool Named = false;
    std::istringstream Lines(R.Output);
    for (std::string Line; std::getline(Lines, Line);) {
        // In the JSON each path backslash is escaped, so this matches a path ending in \101PHOTO.
        // That shows the second photo was reached through its own old folder.
        if (Line.find("\"name\":\"IMG_0002.JPG\"") != std::string::npos &&
            Line.find("\\\\101PHOTO\"") != std::string::npos)
            Named = true;
        if (Line.find("\"dir\":true") == std::string::npos)
            continue;
        const std::string G = JsonStringField(Line, "geometry");
        // Every folder entry must name the old layout of 4 sectors per cluster, not the current
        // 16.
        EXPECT_TRUE(G.starts_with("4 sectors per cluster, cluster 2 at sector ")) << Line;
        // Counts the folder entries whose geometry field is set.
        WithGeometry += !G.empty();
    }
    EXPECT_EQ(3, WithGeometry) << R.Output; // DCIM and its two folders
    EXPECT_TRUE(Named) << R.Output;
}
