// stickmend-cli save on images made by mkfs.fat and mtools: the views, entries by path, the
// FAT choice, --replace, exit statuses and Ctrl+C.
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/LocalFiles.h"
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
    // Following FAT copy 1 instead, the freed chain is read over the free clusters: the file
    // comes back whole, and the summary says how it was read.
    R = Cli({"save", Img.Path(), "--to", Out("deleted1"), "--deleted", "--fat", "1", "Removed later.bin"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out("deleted1") + "/Removed later.bin"), Pattern(5000, 4));
    EXPECT_NE(std::string::npos,
              R.Output.find("Removed later.bin: its chain in FAT 1 was freed; read over the free clusters"))
        << R.Output;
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
        // Nothing was written, so no target folder was made.
        EXPECT_FALSE(fs::exists(Out())) << C.Args.back();
    }
    // A file the target refuses (a folder has its name, and replacing is asked for): reported,
    // exit status 1. Keeping both, the file is saved beside the folder.
    fs::create_directories(Out() + "/A.TXT");
    CommandResult Kept = Cli({"save", Img.Path(), "--to", Out()});
    EXPECT_EQ(Kept.ExitStatus, 0) << Kept.Output;
    EXPECT_EQ(ReadLocal(Out() + "/A (2).TXT"), "a");
    CommandResult R = Cli({"save", Img.Path(), "--to", Out(), "--replace", "all"});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_NE(R.Output.find("stickmend-cli: " + Out() + "/A.TXT: Is a directory\n"), std::string::npos) << R.Output;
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

namespace {

// Counts the lines of Output that hold Part.
size_t LinesWith(const std::string& Output, const std::string& Part) {
    size_t N = 0;
    for (size_t P = Output.find(Part); P != std::string::npos; P = Output.find(Part, P + Part.size()))
        ++N;
    return N;
}

} // namespace

// Two deleted files whose names differ only in the first letter show the same name. Without a
// terminal both are kept; the summary counts what was written.
TEST_F(SaveCommandTest, SameShownNamesKeepBothAndTheSummaryCountsWhatWasWritten) {
    RealImage Img = Make(16, 16384);
    Img.PutFile("IMG_0005.JPG", Pattern(3000, 1));
    Img.PutFile("_MG_0005.JPG", Pattern(4000, 2));
    Img.Mdel("IMG_0005.JPG");
    Img.Mdel("_MG_0005.JPG");

    CommandResult R = Cli({"save", Img.Path(), "--to", Out(), "--deleted"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/##MG_0005.JPG"), Pattern(3000, 1));
    EXPECT_EQ(ReadLocal(Out() + "/##MG_0005 (2).JPG"), Pattern(4000, 2));
    EXPECT_NE(R.Output.find("saved 2 files (7000 bytes) into " + Out()), std::string::npos) << R.Output;

    // Again into the same folder: kept both again.
    R = Cli({"save", Img.Path(), "--to", Out(), "--deleted", "--replace", "rename"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/##MG_0005 (3).JPG"), Pattern(3000, 1));
    EXPECT_EQ(ReadLocal(Out() + "/##MG_0005 (4).JPG"), Pattern(4000, 2));

    // A path names both, as they look the same.
    R = Cli({"save", Img.Path(), "--to", Out("named"), "Deleted Files\\##MG_0005.JPG"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out("named") + "/##MG_0005.JPG"), Pattern(3000, 1));
    EXPECT_EQ(ReadLocal(Out("named") + "/##MG_0005 (2).JPG"), Pattern(4000, 2));

    // Skipped files are not counted as saved.
    R = Cli({"save", Img.Path(), "--to", Out(), "--deleted", "--replace", "skip"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_NE(R.Output.find("saved 0 files (0 bytes)"), std::string::npos) << R.Output;
    EXPECT_NE(R.Output.find("2 existing files left as they were"), std::string::npos) << R.Output;

    // Replacing: the second overwrites the first, and one file is counted.
    R = Cli({"save", Img.Path(), "--to", Out("all"), "--deleted", "--replace", "all"});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_EQ(ReadLocal(Out("all") + "/##MG_0005.JPG"), Pattern(4000, 2));
    EXPECT_NE(R.Output.find("saved 1 file (4000 bytes)"), std::string::npos) << R.Output;
}

// A file the target refuses: one line with the reason as it happens (the engine's message box
// says the same and is not shown as well); the summary lists it; --json has one object per
// file; -v lists each file; exit status 1.
TEST_F(SaveCommandTest, FailuresAreListedWithTheirReason) {
    RealImage Img = Make(12, 1440);
    Img.PutFile("A.TXT", "a");
    Img.PutFile("B.TXT", "bb");
    fs::create_directories(Out() + "/A.TXT");

    CommandResult R = Cli({"save", Img.Path(), "--to", Out(), "--replace", "all"});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_EQ(R.Output.find("Cannot write file"), std::string::npos) << R.Output;
    EXPECT_NE(R.Output.find("stickmend-cli: " + Out() + "/A.TXT: Is a directory\n"), std::string::npos) << R.Output;
    EXPECT_NE(R.Output.find("saved 1 file (2 bytes) into " + Out() + "; 1 file failed:"), std::string::npos)
        << R.Output;
    EXPECT_EQ(LinesWith(R.Output, Out() + "/A.TXT: Is a directory"), 2u) << R.Output;

    R = Cli({"save", Img.Path(), "--to", Out("json"), "--json"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_NE(R.Output.find("{\"path\":\"" + Out("json") + "/A.TXT\",\"entry\":\"All Files\\\\A.TXT\","
                            "\"bytes\":1,\"status\":\"written\"}"),
              std::string::npos)
        << R.Output;
    fs::remove(Out("json") + "/B.TXT");
    fs::create_directories(Out("json") + "/B.TXT");
    fs::remove(Out("json") + "/A.TXT");
    R = Cli({"save", Img.Path(), "--to", Out("json"), "--json", "--replace", "all"});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_NE(R.Output.find("{\"path\":\"" + Out("json") + "/B.TXT\",\"entry\":\"All Files\\\\B.TXT\","
                            "\"bytes\":0,\"status\":\"failed\",\"error\":\"Is a directory\"}"),
              std::string::npos)
        << R.Output;

    R = Cli({"save", Img.Path(), "--to", Out("verbose"), "-v"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Output;
    EXPECT_NE(R.Output.find("written  " + Out("verbose") + "/A.TXT  1 bytes"), std::string::npos) << R.Output;
    EXPECT_NE(R.Output.find("written  " + Out("verbose") + "/B.TXT  2 bytes"), std::string::npos) << R.Output;
}

// An image cut inside a file's data, the answer given: no prompt; under -v one line names the
// unreadable sectors, the source and the reason. Aborted, the file is listed as failed;
// ignored, the unreadable sectors are zeros and the file is counted incomplete. Both end
// with 1: some of the work could not be done as asked.
TEST_F(SaveCommandTest, ReadErrorsNameTheSectorAndDecideTheExitStatus) {
    RealImage Img = Make(16, 16384);
    Img.PutFile("FIRST.TXT", "first");
    Img.PutFile("BIG.BIN", Pattern(600000, 7));
    // The data area starts near 300 KiB; cut the image in the middle of BIG.BIN.
    fs::resize_file(Img.Path(), 600 * 1024);

    CommandResult R = Cli({"save", Img.Path(), "--to", Out(), "--on-read-error", "abort", "-v"});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_EQ(R.Output.find("Abort, retry or ignore?"), std::string::npos) << R.Output;
    size_t Run = R.Output.find("stickmend-cli: cannot read sector");
    ASSERT_NE(Run, std::string::npos) << R.Output;
    const std::string RunLine = R.Output.substr(Run, R.Output.find('\n', Run) - Run);
    EXPECT_NE(RunLine.find(" of '" + Img.Path() + "': Input/output error; not read"), std::string::npos) << RunLine;
    // The summary's line for the file names the read error.
    size_t Listed = R.Output.find("  " + Out() + "/BIG.BIN: ");
    ASSERT_NE(Listed, std::string::npos) << R.Output;
    const std::string Line = R.Output.substr(Listed, R.Output.find('\n', Listed) - Listed);
    EXPECT_NE(Line.find("cannot read sector "), std::string::npos) << Line;
    EXPECT_NE(R.Output.find("1 file failed:"), std::string::npos) << R.Output;
    EXPECT_EQ(ReadLocal(Out() + "/FIRST.TXT"), "first");

    R = Cli({"save", Img.Path(), "--to", Out("ignored"), "--on-read-error", "ignore"});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_EQ(R.Output.find("Abort, retry or ignore?"), std::string::npos) << R.Output;
    EXPECT_EQ(R.Output.find("cannot read sector"), std::string::npos) << "only -v lists the runs\n" << R.Output;
    EXPECT_NE(R.Output.find("saved 1 file, 1 incomplete (600005 bytes)"), std::string::npos) << R.Output;
    EXPECT_NE(R.Output.find("unreadable sectors read as zeros"), std::string::npos) << R.Output;
    std::string Saved = ReadLocal(Out("ignored") + "/BIG.BIN");
    ASSERT_EQ(Saved.size(), 600000u);
    EXPECT_EQ(Saved.substr(0, 1000), Pattern(600000, 7).substr(0, 1000));
    EXPECT_EQ(Saved.substr(599000), std::string(1000, '\0'));
}

// A deleted folder whose directory outgrew its first cluster, around the data of its files:
// `ls --deleted` reads it as `save --deleted` does (free clusters by default) and lists every
// file that the save writes; along FAT 1 (the chain is freed) only its first cluster is read.
TEST_F(SaveCommandTest, ListingAndSavingTheDeletedViewReadFoldersAlike) {
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 8192;
    O.SectorsPerCluster = 1;
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    Img.Mmd("Trip");
    for (int K = 1; K <= 30; ++K)
        Img.PutFile("Trip/Picture taken on the trip no " + std::to_string(100 + K) + ".jpg", Pattern(600, K));
    Img.Mdeltree("Trip");

    auto CountPictures = [](const std::string& Text) {
        int N = 0;
        for (size_t At = Text.find("Picture taken"); At != std::string::npos; At = Text.find("Picture taken", At + 1))
            ++N;
        return N;
    };
    CommandResult Listed = Cli({"ls", Img.Path(), "--deleted", "-r"});
    ASSERT_EQ(Listed.ExitStatus, 0) << Listed.Output;
    EXPECT_EQ(CountPictures(Listed.Output), 30) << Listed.Output;
    // Through FAT copy 1 the deleted folder's freed chain is read over the free clusters too.
    CommandResult AlongFat = Cli({"ls", Img.Path(), "--deleted", "-r", "--fat", "1"});
    ASSERT_EQ(AlongFat.ExitStatus, 0) << AlongFat.Output;
    EXPECT_EQ(CountPictures(AlongFat.Output), 30) << AlongFat.Output;

    CommandResult Saved = Cli({"save", Img.Path(), "--to", Out(), "--deleted", "--quiet"});
    ASSERT_EQ(Saved.ExitStatus, 0) << Saved.Output;
    int Files = 0;
    for (const auto& E : fs::recursive_directory_iterator(Out()))
        Files += E.is_regular_file() && E.path().filename().string().find("Picture taken") == 0;
    EXPECT_EQ(Files, 30);
    EXPECT_EQ(ReadLocal(Out() + "/Trip/Picture taken on the trip no 101.jpg"), Pattern(600, 1));

    for (const char* Bad : {"3", "x", "256"}) {
        CommandResult R = Cli({"ls", Img.Path(), "--deleted", "--fat", Bad});
        EXPECT_EQ(R.ExitStatus, 2) << Bad << "\n" << R.Output;
    }
}

// A target disk whose writes fail once the kernel writes them out: an ext2 file system on a
// loop device whose backing file lies on a tmpfs too small for it. The files are written to
// the page cache without an error; the save is done only when they are on the disk, so it
// must not end as if it had succeeded.
class FailingTargetDisk {
public:
    bool Ok = false;
    std::string Why;
    std::string Root; // the mount point

    explicit FailingTargetDisk(const std::string& Base) : Tmp(Base + "/small") {
        if (::geteuid() != 0) {
            Why = "needs root for mount and losetup";
            return;
        }
        if (!ToolAvailable("losetup") || !ToolAvailable("mkfs.ext2")) {
            Why = "needs losetup and mkfs.ext2";
            return;
        }
        fs::create_directories(Tmp);
        if (RunCommand({"mount", "-t", "tmpfs", "-o", "size=3M", "tmpfs", Tmp}).ExitStatus != 0) {
            Why = "cannot mount a tmpfs";
            return;
        }
        TmpMounted = true;
        const std::string Disk = Tmp + "/disk.img";
        std::ofstream(Disk).close();
        fs::resize_file(Disk, 64u << 20);
        if (RunCommand({"mkfs.ext2", "-q", "-F", Disk}).ExitStatus != 0) {
            Why = "mkfs.ext2 failed";
            return;
        }
        CommandResult L = RunCommand({"losetup", "--find", "--show", Disk});
        if (L.ExitStatus != 0) {
            Why = "losetup failed: " + L.Output;
            return;
        }
        Loop = L.Output.substr(0, L.Output.find('\n'));
        Root = Base + "/target";
        fs::create_directories(Root);
        CommandResult M = RunCommand({"mount", Loop, Root});
        if (M.ExitStatus != 0) {
            Why = "mount failed: " + M.Output;
            return;
        }
        RootMounted = true;
        Ok = true;
    }
    ~FailingTargetDisk() {
        if (RootMounted)
            RunCommand({"umount", Root});
        if (!Loop.empty())
            RunCommand({"losetup", "-d", Loop});
        if (TmpMounted)
            RunCommand({"umount", Tmp});
    }

private:
    std::string Tmp, Loop;
    bool TmpMounted = false, RootMounted = false;
};

// The saved files are written out to the disk before the save ends: a disk that fails those
// writes fails the save (a warning naming the target, exit status 1), where the same save
// onto a working disk ends with 0.
TEST_F(SaveCommandTest, TheSaveEndsWhenItsFilesAreOnTheDisk) {
    RealImage Img = Make(16, 32 * 1024);
    Img.PutFile("BIG.BIN", Pattern(20u << 20, 9));

    CommandResult Good = Cli({"save", Img.Path(), "--to", Out(), "--quiet"});
    ASSERT_EQ(Good.ExitStatus, 0) << Good.Output;
    EXPECT_FALSE(Has(Good.Output, "Cannot write")) << Good.Output;

    FailingTargetDisk Disk(Dir.File("disk"));
    if (!Disk.Ok)
        GTEST_SKIP() << Disk.Why;
    CommandResult R = Cli({"save", Img.Path(), "--to", Disk.Root + "/out", "--quiet"});
    EXPECT_EQ(R.ExitStatus, 1) << R.Output;
    EXPECT_TRUE(Has(R.Output, "Cannot write the saved files to the disk: " + Disk.Root + "/out/")) << R.Output;
}
