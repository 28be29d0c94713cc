// stickmend-cli save on images made by mkfs.fat and mtools: the views, entries by path, the
// FAT choice, --replace, exit statuses and Ctrl+C.
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t Bytes, uint8_t Seed) {
    std::string S(Bytes, '\0');
    for (size_t I = 0; I < Bytes; ++I)
        S[I] = static_cast<char>(I * 17 + I / 4093 + Seed);
    return S;
}

std::string ReadLocal(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

CommandResult Cli(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv = {STICKMEND_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunCommand(Argv);
}

class SaveCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    RealImage Make(int FatType, uint64_t SizeKiB) {
        MkfsOptions O;
        O.FatType = FatType;
        O.SizeKiB = SizeKiB;
        return RealImage::Create(Dir.File("v.img"), O);
    }
    std::string Out(const std::string& Name = "out") const { return Dir.File(Name); }
    TempDir Dir;
};

TEST_F(SaveCommandTest, SavesViewsAndPaths) {
    RealImage Img = Make(16, 16384);
    Img.Mmd("Camera/Roll");
    Img.PutFile("Camera/Roll/Picture one.jpg", Pattern(70000, 1));
    Img.PutFile("Camera/Notes.txt", Pattern(1200, 2));
    Img.PutFile("Top level.txt", Pattern(10, 3));
    Img.PutFile("Removed later.bin", Pattern(5000, 4));
    Img.Mdel("Removed later.bin");

    // The whole live view.
    CommandResult R = Cli({"save", Img.Path(), "--to", Out(), "--quiet"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/Camera/Roll/Picture one.jpg"), Pattern(70000, 1));
    EXPECT_EQ(ReadLocal(Out() + "/Camera/Notes.txt"), Pattern(1200, 2));
    EXPECT_EQ(ReadLocal(Out() + "/Top level.txt"), Pattern(10, 3));
    EXPECT_FALSE(fs::exists(Out() + "/Removed later.bin"));

    // Entries by display path ('\' or '/'), saved directly into the target.
    R = Cli({"save", Img.Path(), "--to", Out("picked"), "Camera\\Roll", "camera/notes.txt"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out("picked") + "/Roll/Picture one.jpg"), Pattern(70000, 1));
    EXPECT_EQ(ReadLocal(Out("picked") + "/Notes.txt"), Pattern(1200, 2));

    // The deleted view: consecutive clusters by default.
    R = Cli({"save", Img.Path(), "--to", Out("deleted"), "--deleted"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out("deleted") + "/Removed later.bin"), Pattern(5000, 4));
    EXPECT_FALSE(fs::exists(Out("deleted") + "/Top level.txt"));
    // Following FAT copy 1 instead, the freed chain pads with the first cluster.
    R = Cli({"save", Img.Path(), "--to", Out("deleted1"), "--deleted", "--fat", "1", "Removed later.bin"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    std::string ViaFat = ReadLocal(Out("deleted1") + "/Removed later.bin");
    ASSERT_EQ(ViaFat.size(), 5000u);
    EXPECT_NE(ViaFat, Pattern(5000, 4));
}

TEST_F(SaveCommandTest, ReplaceModes) {
    RealImage Img = Make(12, 1440);
    Img.Mmd("Dir");
    Img.PutFile("Dir/Inner.txt", "new inner");
    Img.PutFile("Outer.txt", "new outer");
    auto Prepare = [&] {
        fs::remove_all(Out());
        fs::create_directories(Out() + "/Dir");
        std::ofstream(Out() + "/Dir/Inner.txt") << "old";
        std::ofstream(Out() + "/Outer.txt") << "old";
    };
    Prepare();
    CommandResult R = Cli({"save", Img.Path(), "--to", Out(), "--replace", "skip"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/Dir/Inner.txt"), "old");
    EXPECT_EQ(ReadLocal(Out() + "/Outer.txt"), "old");
    // Without a terminal "ask" cannot ask: it leaves existing files as they are.
    R = Cli({"save", Img.Path(), "--to", Out()});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/Outer.txt"), "old");
    R = Cli({"save", Img.Path(), "--to", Out(), "--replace", "all"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/Dir/Inner.txt"), "new inner");
    EXPECT_EQ(ReadLocal(Out() + "/Outer.txt"), "new outer");
}

TEST_F(SaveCommandTest, BadUsageAndFailures) {
    RealImage Img = Make(12, 1440);
    Img.PutFile("A.TXT", "a");
    struct Case {
        std::vector<std::string> Args;
        int Status;
    } Cases[] = {
        {{"save", Img.Path()}, 2},                                              // no --to
        {{"save", Img.Path(), "--to", Out(), "--replace", "maybe"}, 2},         // bad mode
        {{"save", Img.Path(), "--to", Out(), "--fat", "3"}, 2},                 // two FATs only
        {{"save", Img.Path(), "--to", Out(), "--fat", "x"}, 2},                 // not a number
        {{"save", Img.Path(), "--to", Out(), "--deleted", "--lost"}, 2},        // two views
        {{"save", Img.Path(), "--to", Out(), "NOPE.TXT"}, 2},                   // no such entry
        {{"save", Dir.File("missing.img"), "--to", Out()}, 2},                  // no source
    };
    for (const auto& C : Cases) {
        CommandResult R = Cli(C.Args);
        EXPECT_EQ(R.ExitStatus, C.Status) << C.Args.back() << "\n" << R.Output;
    }
    // A file the target refuses (a folder has its name): reported, exit status 1.
    fs::create_directories(Out() + "/A.TXT");
    CommandResult R = Cli({"save", Img.Path(), "--to", Out()});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_NE(R.Output.find("Can write file: " + Out() + "/A.TXT!"), std::string::npos) << R.Output;
}

// Ctrl+C cancels: exit status 130, the file being written is removed.
TEST_F(SaveCommandTest, InterruptCancelsAndRemovesThePartialFile) {
    RealImage Img = Make(32, 400 * 1024);
    const std::string Big = Dir.File("big.bin");
    {
        std::ofstream F(Big, std::ios::binary);
        std::string Block = Pattern(1 << 20, 5);
        for (int I = 0; I < 300; ++I)
            F << Block;
    }
    Img.Mcopy(Big, "BIG.BIN");
    Img.PutFile("LATER.TXT", "later");
    fs::remove(Big);

    pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        int Null = open("/dev/null", O_WRONLY);
        dup2(Null, 2);
        execl(STICKMEND_CLI, STICKMEND_CLI, "save", Img.Path().c_str(), "--to", Out().c_str(), "BIG.BIN",
              "LATER.TXT", static_cast<char*>(nullptr));
        _exit(127);
    }
    const fs::path Partial = Out() + "/BIG.BIN";
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code Ec;
    auto Written = [&] {
        uintmax_t N = fs::file_size(Partial, Ec);
        return Ec ? uintmax_t(0) : N;
    };
    while (std::chrono::steady_clock::now() < Deadline && Written() < (1u << 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(Pid, SIGINT);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 130);
    EXPECT_FALSE(fs::exists(Partial));
    EXPECT_FALSE(fs::exists(Out() + "/LATER.TXT"));
}

} // namespace

namespace {

// A whole settings file whose deleted marker is "~" (the single-byte text).
void WriteTildeMarkerSettings(const fs::path& ConfigHome) {
    fs::create_directories(ConfigHome / "Belvane corporation");
    std::ofstream F(ConfigHome / "Belvane corporation" / "Stickmend.reg");
    F << "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CURRENT_USER\\SOFTWARE\\Belvane corporation\\Stickmend]\n"
         "\"UseINT13\"=dword:00000001\n\"UseINT13EXT\"=dword:00000001\n\"UseINT25\"=dword:00000001\n"
         "\"EnableWinErrorMsg\"=dword:00000001\n\"EnableCache\"=dword:00000001\n"
         "\"FileListFontName\"=\"DejaVu Sans\"\n\"FileListFontSize\"=dword:00000008\n"
         "\"FileListFontColor\"=dword:80000008\n\"FileListFontHeight\"=dword:fffffff5\n"
         "\"FileListFontPixelsPerInch\"=dword:00000060\n\"LostDefaultSize\"=dword:00168000\n"
         "\"DeletedCharAnsi\"=\"~\"\n\"DeletedCharMultibyte\"=\"##\"\n"
         "\"DeletedUseMultiByte\"=dword:00000000\n\"FindLostFiles\"=dword:00000001\n";
}

} // namespace

// Saved names are display names, so the deleted marker of the settings file names the file.
TEST_F(SaveCommandTest, SavedNamesFollowTheSettingsFile) {
    RealImage Img = Make(16, 16384);
    Img.PutFile("GONE.TXT", Pattern(700, 5));
    Img.Mdel("GONE.TXT");
    WriteTildeMarkerSettings(Dir.Path() / "config");
    std::vector<std::string> Argv = {STICKMEND_CLI, "save", Img.Path(), "--to", Out(), "--deleted", "--quiet"};
    CommandResult R = RunCommand(Argv, {"XDG_CONFIG_HOME=" + (Dir.Path() / "config").string()});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/~ONE.TXT"), Pattern(700, 5));
}
