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
        // Ignored sectors do not make the work incomplete.
        CliMessageBox Ignore("ignore");
        EXPECT_EQ(AskReadError(Ignore, 7), MessageResult::Ignore);
        EXPECT_FALSE(Ignore.ReadErrorSeen);
        EXPECT_TRUE(Ignore.ReadErrorIgnored);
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

TEST(CliReadErrors, OnlyTheFirstAnsweredErrorsAreShown) {
    WithoutTerminal([] {
        CliMessageBox Box("ignore");
        testing::internal::CaptureStderr();
        for (uint32_t Sector = 0; Sector < CliMessageBox::MaxReadErrorsShown + 30; ++Sector)
            EXPECT_EQ(AskReadError(Box, Sector), MessageResult::Ignore);
        std::string Shown = testing::internal::GetCapturedStderr();
        size_t Prompts = 0;
        for (size_t P = Shown.find("Read error: "); P != std::string::npos; P = Shown.find("Read error: ", P + 1))
            ++Prompts;
        EXPECT_EQ(Prompts, CliMessageBox::MaxReadErrorsShown);
        EXPECT_NE(Shown.find("further read errors are answered 'ignore' without being shown"),
                  std::string::npos)
            << Shown;
    });
}
