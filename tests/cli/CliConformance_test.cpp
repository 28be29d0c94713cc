// The command line as a user meets it: which options a command takes, --volume numbers, the
// read-error answers and what they mean for the exit status, names that must stay files.
#include "cli/CliMessageBox.h"
#include "cli/ImagingCommand.h"
#include "sector/SectorAccess.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::cli;
using namespace stickmend::test;

namespace {

struct Result {
    int Status = -1;
    std::string Out, Err;
};

// Runs stickmend-cli inside Dir with standard input from /dev/null (not a terminal).
Result RunIn(const TempDir& Dir, const std::vector<std::string>& Args) {
    std::string Command = "cd '" + Dir.Path().string() + "' && '" STICKMEND_CLI "'";
    for (const auto& A : Args)
        Command += " '" + A + "'";
    std::string Out = Dir.File("stdout.txt"), Err = Dir.File("stderr.txt");
    int Raw = std::system((Command + " </dev/null >'" + Out + "' 2>'" + Err + "'").c_str());
    Result R;
    R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    auto O = ReadBytes(Out), E = ReadBytes(Err);
    R.Out.assign(O.begin(), O.end());
    R.Err.assign(E.begin(), E.end());
    return R;
}

class CliConformance : public ::testing::Test {
protected:
    void SetUp() override {
        Disk = Dir.File("disk.img");
        ASSERT_TRUE(PartitionedImage::Make(Disk, 5));
    }
    TempDir Dir;
    std::string Disk;
};

TEST_F(CliConformance, OptionsThatACommandDoesNotTakeAreUsageErrors) {
    auto Before = ReadBytes(Disk);
    struct {
        std::vector<std::string> Args;
        const char* Option;
    } Cases[] = {
        {{"drives", "--volume", "2"}, "--volume"},
        {{"info", Disk, "--deleted"}, "--deleted"},
        {{"ls", Disk, "--to", "x"}, "--to"},
        {{"find", Disk, "*", "-r"}, "-r"},
        {{"image", Disk, Dir.File("x.img"), "--deleted"}, "--deleted"},
        {{"restore", Disk, Disk, "--yes", "--all"}, "--all"},
        {{"zero", Disk, "--yes", "--first", "2"}, "--first"},
        {{"restore", Disk, Disk, "--yes", "--lost"}, "--lost"},
    };
    for (const auto& C : Cases) {
        auto R = RunIn(Dir, C.Args);
        EXPECT_EQ(R.Status, 2) << C.Args[0];
        EXPECT_NE(R.Err.find(std::string(C.Option) + " does not apply"), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
    }
    EXPECT_TRUE(ReadBytes(Disk) == Before);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("x.img")));

    // The common options and a command's own ones are taken.
    auto R = RunIn(Dir, {"info", Disk, "--volume", "1", "--json", "--quiet", "-v",
                       "--on-read-error", "ignore"});
    EXPECT_EQ(R.Status, 0) << R.Err;
}

TEST_F(CliConformance, VolumeNumbersOutsideOneTo2Pow32AreRefused) {
    auto Before = ReadBytes(Disk);
    // 4294967297 would wrap to volume 1 if it were cut to 32 bits.
    for (const char* Number : {"0", "4294967297", "x", "-1", ""}) {
        for (std::vector<std::string> Args :
             {std::vector<std::string>{"zero", Disk, "--yes"},
              std::vector<std::string>{"image", Disk, Dir.File("x.img")},
              std::vector<std::string>{"info", Disk}}) {
            Args.push_back("--volume");
            Args.push_back(Number);
            auto R = RunIn(Dir, Args);
            EXPECT_EQ(R.Status, 2) << Args[0] << " --volume '" << Number << "'\n" << R.Err;
        }
    }
    EXPECT_TRUE(ReadBytes(Disk) == Before);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("x.img")));
}

TEST_F(CliConformance, ImageFileNamedLikeADrivePathIsAFile) {
    // The CLI enters the source volume into its volume table as C:, so \\.\C: as the image's
    // name would open the source itself for writing.
    struct stat Before {};
    ASSERT_EQ(stat(Disk.c_str(), &Before), 0);
    sleep(1); // a write would show in the modification time
    for (const char* Name : {"\\\\.\\C:", "\\\\?\\Device\\Harddisk0\\Partition0"}) {
        auto R = RunIn(Dir, {"image", Disk, Name, "--volume", "1"});
        EXPECT_EQ(R.Status, 0) << Name << "\n" << R.Err;
        EXPECT_EQ(R.Out, "..1,024KB......complete\n");
        auto Image = ReadBytes(Dir.File(Name));
        EXPECT_TRUE(Image == ReadBytes(Disk, PartitionedImage::FatStart, PartitionedImage::PartBytes))
            << Name;
    }
    struct stat After {};
    ASSERT_EQ(stat(Disk.c_str(), &After), 0);
    EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
    EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
}

TEST_F(CliConformance, PathsOnStandardOutputAreUtf8) {
    // 0x82 is not UTF-8; read as code page 437 it is U+00E9.
    std::string Odd = Dir.File("caf\x82.img");
    ASSERT_TRUE(Shell("mkfs.fat -C '" + Odd + "' 1024"));
    auto R = RunIn(Dir, {"info", Odd, "--json"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(R.Out.find("caf\xC3\xA9.img\""), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find('\x82'), std::string::npos);

    R = RunIn(Dir, {"image", Disk, Dir.File("out\x82.img"), "--json"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(R.Out.find("out\xC3\xA9.img\""), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find('\x82'), std::string::npos);
}

// Runs Fn with standard input and standard error on /dev/null, as in a script.
template <class F> void WithoutTerminal(F Fn) {
    int SavedIn = dup(0), SavedErr = dup(2);
    int Null = open("/dev/null", O_RDWR);
    dup2(Null, 0);
    dup2(Null, 2);
    Fn();
    dup2(SavedIn, 0);
    dup2(SavedErr, 2);
    close(SavedIn);
    close(SavedErr);
    close(Null);
}

MessageResult AskReadError(CliMessageBox& Box, uint32_t Sector) {
    return Box.Show("Read error", ReadErrorText(5, 128, Sector, 1),
                    MessageIcon::Warning, MessageButtons::AbortRetryIgnore);
}

TEST(CliReadErrors, AnswersAndWhatTheyMeanForTheExitStatus) {
    WithoutTerminal([] {
        // Not a terminal: abort by default, and also when "ask" was given.
        for (const char* Policy : {"", "ask", "abort"}) {
            CliMessageBox Box(Policy);
            EXPECT_EQ(AskReadError(Box, 7), MessageResult::Abort) << Policy;
            EXPECT_TRUE(Box.ReadErrorSeen) << Policy;
        }
        // Ignored sectors make the work incomplete too: zeros stand for them.
        CliMessageBox Ignore("ignore");
        EXPECT_FALSE(Ignore.Incomplete());
        EXPECT_EQ(AskReadError(Ignore, 7), MessageResult::Ignore);
        EXPECT_FALSE(Ignore.ReadErrorSeen);
        EXPECT_TRUE(Ignore.ReadErrorIgnored);
        EXPECT_TRUE(Ignore.Incomplete());
        EXPECT_EQ("1 unreadable sector read as zeros", Ignore.ReadErrorSummary());
    });
}

TEST(CliReadErrors, AutomaticRetryGivesUpOnASectorThatNeverReads) {
    WithoutTerminal([] {
        CliMessageBox Box("retry");
        for (int I = 0; I < CliMessageBox::MaxAutomaticRetries; ++I)
            EXPECT_EQ(AskReadError(Box, 7), MessageResult::Retry) << I;
        EXPECT_EQ(AskReadError(Box, 7), MessageResult::Abort);
        EXPECT_TRUE(Box.ReadErrorSeen);
        // Another sector gets its own retries; so does the first one when it is read again.
        EXPECT_EQ(AskReadError(Box, 8), MessageResult::Retry);
        EXPECT_EQ(AskReadError(Box, 7), MessageResult::Retry);
    });
}

TEST(ImagingProgress, BarPercentTimeAndStatusText) {
    EXPECT_EQ(ImagingProgressLine("..0KB", 0, 1 << 20, 0.0), "[....................]   0%  ..0KB");
    EXPECT_EQ(ImagingProgressLine("..512KB", 512 << 10, 1 << 20, 10.0),
              "[##########..........]  50%  Time: 10 sec(s)  ..512KB");
    EXPECT_EQ(ImagingProgressLine("..256KB", 256 << 10, 1 << 20, 100.0),
              "[#####...............]  25%  Time: 5 min(s)  ..256KB");
    // 0.5 % rounds to 0, 1.5 % to 2 (halves to even).
    EXPECT_EQ(ImagingProgressLine("s", 5, 1000, 0.5), "[....................]   0%  s");
    EXPECT_EQ(ImagingProgressLine("s", 15, 1000, 0.5), "[....................]   2%  s");
    EXPECT_EQ(ImagingProgressLine("..1,024KB", 1 << 20, 1 << 20, 3.0),
              "[####################] 100%  Time: 0 sec(s)  ..1,024KB");
    // Unknown or overrun size: the status text alone.
    EXPECT_EQ(ImagingProgressLine("..8KB", 8192, 0, 5.0), "..8KB");
    EXPECT_EQ(ImagingProgressLine("..8KB", 8192, 4096, 5.0), "..8KB");
}

} // namespace

MessageResult AskReadErrors(CliMessageBox& Box, uint32_t Sector, uint32_t Count) {
    return Box.Show("Read error", ReadErrorText(5, 128, Sector, static_cast<uint16_t>(Count)), MessageIcon::Warning,
                    MessageButtons::AbortRetryIgnore);
}

// An answer given on the command line shows no prompt: under -v one line per run of
// neighbouring sectors answered alike, and the sectors counted for the summary (a sector read
// again is counted once).
TEST(CliReadErrors, AnsweredErrorsAreGatheredIntoRuns) {
    WithoutTerminal([] {
        struct Case {
            const char* Policy;
            bool Verbose;
            std::vector<std::pair<uint32_t, uint32_t>> Reads; // sector, count
            std::vector<std::string> Lines;
            const char* Summary;
        } Cases[] = {
            {"ignore", false, {{100, 1}, {101, 1}, {102, 4}}, {}, "6 unreadable sectors read as zeros"},
            {"ignore", true, {{100, 1}, {101, 1}, {102, 4}, {100, 2}, {300, 1}},
             {"cannot read sectors 100 to 105 of drive 128: Input/output error; read as zeros",
              "cannot read sector 300 of drive 128: Input/output error; read as zeros"},
             "7 unreadable sectors read as zeros"},
            // One sector per cluster, as a scan reads: the gaps were never read.
            {"ignore", true, {{712, 1}, {714, 1}, {716, 1}, {2000, 1}},
             {"cannot read 3 sectors between 712 and 716 of drive 128: Input/output error; read as zeros",
              "cannot read sector 2000 of drive 128: Input/output error; read as zeros"},
             "4 unreadable sectors read as zeros"},
            // "ask" without a terminal aborts without asking: gathered like "abort".
            {"ask", true, {{64, 8}},
             {"cannot read sectors 64 to 71 of drive 128: Input/output error; not read"},
             "8 unreadable sectors not read"},
            {"abort", true, {{64, 8}, {72, 8}},
             {"cannot read sectors 64 to 79 of drive 128: Input/output error; not read"},
             "16 unreadable sectors not read"},
            {"retry", true, {{9, 1}, {9, 1}, {9, 1}, {9, 1}},
             {"cannot read sector 9 of drive 128: Input/output error; still unreadable after 3 retries, not read"},
             "1 unreadable sector not read"},
        };
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Policy) + (C.Verbose ? " -v" : ""));
            CliMessageBox Box(C.Policy, C.Verbose);
            testing::internal::CaptureStderr();
            for (auto [Sector, Count] : C.Reads)
                AskReadErrors(Box, Sector, Count);
            Box.EndRun();
            const std::string Shown = testing::internal::GetCapturedStderr();
            EXPECT_EQ(std::string::npos, Shown.find("Read error")) << Shown;
            std::string Expected;
            for (const std::string& Line : C.Lines)
                Expected += "stickmend-cli: " + Line + "\n";
            EXPECT_EQ(Expected, Shown);
            EXPECT_EQ(C.Summary, Box.ReadErrorSummary());
            EXPECT_TRUE(Box.Incomplete());
        }
    });
}
