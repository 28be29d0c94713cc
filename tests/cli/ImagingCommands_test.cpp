// stickmend-cli image, restore and zero, run as a user runs them.
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

using P = PartitionedImage;

// Status is the exit code, or -1 when the shell did not exit normally. Out and Err are what the
// program wrote to standard output and standard error.
struct CliResult {
    int Status = -1;
    std::string Out, Err;
};

std::string Slurp(const std::string& Path) {
    auto B = ReadBytes(Path);
    return std::string(B.begin(), B.end());
}

// Runs stickmend-cli with standard input from Input, /dev/null by default (not a terminal);
// Piped feeds Input through a pipe, whose size the program cannot know beforehand.
CliResult RunCli(const TempDir& Dir, const std::vector<std::string>& Args,
                 const std::string& Input = "/dev/null", bool Piped = false) {
    // Every argument is put in single quotes so the shell passes a path with spaces as one word.
    std::string Command = "'" STICKMEND_CLI "'";
    for (const auto& A : Args)
        Command += " '" + A + "'";
    // Piped makes standard input a pipe from cat, which has no size to check first. Otherwise
    // input is redirected from the file, whose size the program can read. The restore tests rely
    // on this difference.
    Command = Piped ? "cat '" + Input + "' | " + Command : Command + " <'" + Input + "'";
    std::string Out = Dir.File("stdout.txt"), Err = Dir.File("stderr.txt");
    // Both streams go to files in Dir that are overwritten on each run, so Out and Err hold only
    // this run's output and standard error is never a terminal.
    int Raw = std::system((Command + " >'" + Out + "' 2>'" + Err + "'").c_str());
    CliResult R;
    R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    R.Out = Slurp(Out);
    R.Err = Slurp(Err);
    return R;
}

// Copies Length bytes from Start; Start + Length must not pass the end of V.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& V, uint64_t Start, uint64_t Length) {
    return std::vector<uint8_t>(V.begin() + static_cast<long>(Start),
                                V.begin() + static_cast<long>(Start + Length));
}

// Each test gets two freshly made partitioned images in its own TempDir, so restore and zero can
// write to DiskB while DiskA stays the source.
class ImagingCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        DiskA = Dir.File("a.img");
        DiskB = Dir.File("b.img");
        ASSERT_TRUE(P::Make(DiskA, 1));
        ASSERT_TRUE(P::Make(DiskB, 2));
    }
    // Everything of Disk outside the FAT partition is as in Before.
    void ExpectNeighboursKept(const std::vector<uint8_t>& Before, const std::vector<uint8_t>& After) {
        // The length is checked first so the slices below stay inside After. A volume-only run
        // must not change the partition table or the space after the partition.
        ASSERT_EQ(After.size(), P::DiskBytes);
        uint64_t End = P::FatStart + P::PartBytes;
        EXPECT_TRUE(Slice(After, 0, P::FatStart) == Slice(Before, 0, P::FatStart));
        EXPECT_TRUE(Slice(After, End, P::DiskBytes - End) == Slice(Before, End, P::DiskBytes - End));
    }

    TempDir Dir;
    std::string DiskA, DiskB;
};

TEST_F(ImagingCliTest, ImageCopiesExactlyTheVolume) {
    std::string Out = Dir.File("vol.img");
    auto R = RunCli(Dir, {"image", DiskA, Out, "--volume", "1", "-v"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // The partition is 1048576 bytes, shown as 1,024KB. With -v, standard error carries dd-style
    // counts: 128 full records of 8192 bytes each. There is no carriage return, because standard
    // error is a file.
    EXPECT_TRUE(ReadBytes(Out) == Slice(ReadBytes(DiskA), P::FatStart, P::PartBytes));
    EXPECT_EQ(R.Out, "..1,024KB......complete\n");
    EXPECT_NE(R.Err.find("128+0 records in\n"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("128+0 records out\n"), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find("\r"), std::string::npos) << "no progress line when not a terminal";
}

TEST_F(ImagingCliTest, WithoutVolumeTheWholeSourceIsCopied) {
    // The whole stick: partition table, every partition and the space between them.
    std::string Out = Dir.File("disk.img");
    // Without --volume the whole 4194304-byte disk is copied. Restore then makes DiskB a byte copy
    // of DiskA, and zero clears every byte of it.
    auto R = RunCli(Dir, {"image", DiskA, Out});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "..4,096KB......complete\n");
    EXPECT_TRUE(ReadBytes(Out) == ReadBytes(DiskA));

    R = RunCli(Dir, {"restore", Out, DiskB, "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadBytes(DiskB) == ReadBytes(DiskA));

    R = RunCli(Dir, {"zero", DiskB, "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "..4,096KB......complete\n");
    EXPECT_TRUE(ReadBytes(DiskB) == std::vector<uint8_t>(P::DiskBytes, 0));
}

TEST_F(ImagingCliTest, ImageJsonAndQuiet) {
    auto R = RunCli(Dir, {"image", DiskA, Dir.File("vol.img"), "--json", "--quiet"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // 4194304 bytes at 8192 per record give 512+0 records. Despite the name vol.img, no --volume
    // is given, so the whole disk is copied.
    EXPECT_NE(R.Out.find("\"bytes\":4194304"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("\"status\":\"complete\""), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("\"records_in\":\"512+0\""), std::string::npos) << R.Out;
    EXPECT_EQ(R.Err, "");
}

TEST_F(ImagingCliTest, ImageRefusesToWriteOverItsSource) {
    auto Before = ReadBytes(DiskA);
    // The empty string means no --yes. With or without it, the run must stop with status 2 and
    // leave DiskA as it was.
    for (const char* Yes : {"", "--yes"}) {
        std::vector<std::string> Args = {"image", DiskA, DiskA};
        if (*Yes)
            Args.push_back(Yes);
        auto R = RunCli(Dir, Args);
        EXPECT_EQ(R.Status, 2) << R.Err;
        EXPECT_NE(R.Err.find("is the source itself"), std::string::npos) << R.Err;
        EXPECT_TRUE(ReadBytes(DiskA) == Before);
    }
}

TEST_F(ImagingCliTest, ImageReplacesAnExistingFileOnlyWhenAllowed) {
    std::string Out = Dir.File("old.img");
    // The old file is twice the disk's length. The later comparison with the partition's bytes
    // passes only if the file was cut down to the new length.
    auto Old = Noise(P::DiskBytes * 2, 9); // longer than the new image
    WriteBytes(Out, Old);
    // Without a terminal to ask on, the file is kept.
    auto R = RunCli(Dir, {"image", DiskA, Out, "--volume", "1"});
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find("--yes"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("old.img"), std::string::npos) << R.Err;
    EXPECT_TRUE(ReadBytes(Out) == Old);

    R = RunCli(Dir, {"image", DiskA, Out, "--volume", "1", "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadBytes(Out) == Slice(ReadBytes(DiskA), P::FatStart, P::PartBytes))
        << "the old file's tail is gone";
}

TEST_F(ImagingCliTest, RestoreReproducesTheVolumeInsideItsWindow) {
    std::string Out = Dir.File("vol.img");
    ASSERT_EQ(RunCli(Dir, {"image", DiskA, Out, "--volume", "1"}).Status, 0);
    auto Before = ReadBytes(DiskB);
    auto R = RunCli(Dir, {"restore", Out, DiskB, "--volume", "1", "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    auto After = ReadBytes(DiskB);
    EXPECT_TRUE(Slice(After, P::FatStart, P::PartBytes) == ReadBytes(Out));
    ExpectNeighboursKept(Before, After);
    // mtools reads the restored volume at byte offset FatStart. grep -qx succeeds only if
    // HELLO.TXT consists of exactly the line hello.
    EXPECT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mtype -i '" + DiskB + "@@" + std::to_string(P::FatStart) +
                      "' ::/HELLO.TXT | grep -qx hello"));
}

TEST_F(ImagingCliTest, RestoreThatDoesNotFitIsRefusedBeforeWriting) {
    std::string Big = Dir.File("big.img");
    WriteBytes(Big, Noise(P::DiskBytes * 2, 3));
    std::string Vol = Dir.File("vol.img");
    WriteBytes(Vol, Noise(P::PartBytes + 1, 4));
    // 8388608 is twice the disk and 1048577 is one byte more than the partition. Every case must
    // print no progress and leave DiskB unchanged.
    struct {
        std::vector<std::string> Args;
        const char* Sizes;
    } Cases[] = {
        {{"restore", Big, DiskB, "--yes"}, "8388608 bytes; the target holds 4194304"},
        {{"restore", Vol, DiskB, "--volume", "1", "--yes"}, "1048577 bytes; the target holds 1048576"},
        // Refused before the question: there is nothing to confirm.
        {{"restore", Big, DiskB}, "8388608 bytes; the target holds 4194304"},
    };
    auto Before = ReadBytes(DiskB);
    for (const auto& C : Cases) {
        auto R = RunCli(Dir, C.Args);
        EXPECT_EQ(R.Status, 2) << R.Err;
        EXPECT_NE(R.Err.find(C.Sizes), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find("nothing was written"), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
        EXPECT_TRUE(ReadBytes(DiskB) == Before);
    }
}

TEST_F(ImagingCliTest, RestoreFromALongerStreamFailsAtTheTargetsEnd) {
    // Standard input has no size to check first: the run finds out at the target's end.
    std::string Big = Dir.File("big.img");
    WriteBytes(Big, Noise(P::PartBytes * 2, 3));
    auto Before = ReadBytes(DiskB);
    // Through the pipe the 2097152-byte length is unknown. The first 1048576 bytes fill the
    // partition, and then the run ends with status 1 and failed.
    auto R = RunCli(Dir, {"restore", "-", DiskB, "--volume", "1", "--yes"}, Big, true);
    EXPECT_EQ(R.Status, 1) << R.Err;
    EXPECT_EQ(R.Out, "..1,024KB......failed\n");
    EXPECT_NE(R.Err.find("the target ended after 1048576 bytes"), std::string::npos) << R.Err;
    auto After = ReadBytes(DiskB);
    // The partition holds the stream's first PartBytes bytes, and nothing outside it changed.
    EXPECT_TRUE(Slice(After, P::FatStart, P::PartBytes) == Slice(ReadBytes(Big), 0, P::PartBytes));
    ExpectNeighboursKept(Before, After);

    // A stream of exactly the target's length fits.
    std::string Vol = Dir.File("vol.img");
    WriteBytes(Vol, Noise(P::PartBytes, 5));
    R = RunCli(Dir, {"restore", "-", DiskB, "--volume", "1", "--yes"}, Vol, true);
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "..1,024KB......complete\n");
    EXPECT_TRUE(Slice(ReadBytes(DiskB), P::FatStart, P::PartBytes) == ReadBytes(Vol));

    // Standard input redirected from a file has a size, checked before anything is written.
    Before = ReadBytes(DiskB);
    // The same file, now redirected rather than piped, has a size, so the size check refuses it
    // with status 2 before any write.
    R = RunCli(Dir, {"restore", "-", DiskB, "--volume", "1", "--yes"}, Big);
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_NE(R.Err.find("2097152 bytes; the target holds 1048576"), std::string::npos) << R.Err;
    EXPECT_TRUE(ReadBytes(DiskB) == Before);
}

TEST_F(ImagingCliTest, ZeroCoversExactlyTheVolume) {
    auto Before = ReadBytes(DiskB);
    auto R = RunCli(Dir, {"zero", DiskB, "--volume", "1", "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    auto After = ReadBytes(DiskB);
    EXPECT_TRUE(Slice(After, P::FatStart, P::PartBytes) == std::vector<uint8_t>(P::PartBytes, 0));
    ExpectNeighboursKept(Before, After);
}

TEST_F(ImagingCliTest, WithoutYesNothingIsWrittenWhenNotATerminal) {
    std::string Out = Dir.File("vol.img");
    ASSERT_EQ(RunCli(Dir, {"image", DiskA, Out}).Status, 0);
    auto Before = ReadBytes(DiskB);
    // Zero and restore both ask for confirmation. With /dev/null as input there is no terminal to
    // ask on, so each run stops with status 2 and points to --yes.
    for (std::vector<std::string> Args : {std::vector<std::string>{"zero", DiskB},
                                          std::vector<std::string>{"restore", Out, DiskB}}) {
        auto R = RunCli(Dir, Args);
        EXPECT_EQ(R.Status, 2) << Args[0];
        EXPECT_NE(R.Err.find("--yes"), std::string::npos) << R.Err;
        EXPECT_TRUE(ReadBytes(DiskB) == Before) << Args[0];
    }
}

TEST_F(ImagingCliTest, BadUsageAndMissingSources) {
    // Missing operands and missing source files all give status 2. DiskB stays unchanged, and no
    // x.img appears for an image whose source does not exist.
    struct {
        std::vector<std::string> Args;
        int Status;
    } Cases[] = {
        {{"image", DiskA}, 2},
        {{"zero"}, 2},
        {{"restore", Dir.File("missing.img"), DiskB, "--yes"}, 2},
        {{"image", Dir.File("missing.img"), Dir.File("x.img")}, 2},
        {{"zero", Dir.File("missing.img"), "--yes"}, 2},
    };
    auto Before = ReadBytes(DiskB);
    for (const auto& C : Cases) {
        auto R = RunCli(Dir, C.Args);
        EXPECT_EQ(R.Status, C.Status) << C.Args[0] << "\n" << R.Err;
    }
    EXPECT_TRUE(ReadBytes(DiskB) == Before);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("x.img")));
}

// Starts the CLI, lets it run for a moment, then sends Ctrl+C.
int InterruptAfter(const std::vector<std::string>& Args, int Milliseconds) {
    // The child points standard input, output and error at /dev/null, so the program sees no
    // terminal, then replaces itself with the CLI. _exit(127) runs only if execv fails.
    pid_t Child = fork();
    if (Child == 0) {
        int Null = open("/dev/null", O_RDWR);
        dup2(Null, 0);
        dup2(Null, 1);
        dup2(Null, 2);
        std::vector<char*> Argv;
        std::string Cli = STICKMEND_CLI;
        Argv.push_back(Cli.data());
        // execv takes non-const char*, so Args is copied and the buffers of the copies are passed.
        // argv[0] is the program path, and the list ends with nullptr.
        std::vector<std::string> Copy = Args;
        for (auto& A : Copy)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        execv(Cli.c_str(), Argv.data());
        _exit(127);
    }
    // After the delay the child gets SIGINT, as from Ctrl+C. waitpid reaps it, and a death by
    // signal rather than an exit gives -1.
    usleep(static_cast<useconds_t>(Milliseconds) * 1000);
    kill(Child, SIGINT);
    int Raw = 0;
    waitpid(Child, &Raw, 0);
    return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
}

TEST_F(ImagingCliTest, CtrlCStopsTheRunAndRemovesANewImage) {
    std::string Big = Dir.File("big.img");
    // mkfs.fat -C takes the size in KiB blocks, so 4194304 makes a 4 GiB file. The test counts on
    // the image and zero runs still going after 700 ms.
    ASSERT_TRUE(Shell("mkfs.fat -F 32 -C '" + Big + "' 4194304")); // 4 GiB, sparse
    std::string Out = Dir.File("out.img");
    // 130 is 128 plus SIGINT's number 2. The partly written out.img must have been removed.
    EXPECT_EQ(InterruptAfter({"image", Big, Out}, 700), 130);
    EXPECT_FALSE(std::filesystem::exists(Out));
    EXPECT_EQ(InterruptAfter({"zero", Big, "--yes"}, 700), 130);
}

// A loop device attached to an image (with its partitions when Partitions); detached again.
struct AttachedLoop {
    // losetup --find --show attaches the image to a free loop device and prints its name; -P also
    // creates the partition devices. Errors are discarded, so a failed attach leaves Device empty.
    AttachedLoop(const std::string& Image, bool Partitions) {
        std::string Command = std::string("losetup ") + (Partitions ? "-P " : "") +
                              "--find --show '" + Image + "' 2>/dev/null";
        if (FILE* Pipe = popen(Command.c_str(), "r")) {
            std::array<char, 256> Line{};
            if (fgets(Line.data(), Line.size(), Pipe))
                Device = Line.data();
            pclose(Pipe);
        }
        while (!Device.empty() && Device.back() == '\n')
            Device.pop_back();
    }
    // Only a device that was attached is detached. Copying is deleted so that detaching happens
    // once.
    ~AttachedLoop() {
        if (!Device.empty())
            Shell("losetup -d '" + Device + "'");
    }
    AttachedLoop(const AttachedLoop&) = delete;
    AttachedLoop& operator=(const AttachedLoop&) = delete;
    std::string Device;
};

TEST_F(ImagingCliTest, PartitionedBlockDeviceWholeOrOneVolume) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for losetup";
    AttachedLoop Loop(DiskB, true);
    if (Loop.Device.empty())
        GTEST_SKIP() << "no loop device could be set up";
    auto Before = ReadBytes(DiskB);

    std::string Whole = Dir.File("whole.img"), Volume = Dir.File("volume.img");
    // Imaging the whole block device gives a file equal to the backing image, and --volume 1 finds
    // the partition on the device itself.
    auto R = RunCli(Dir, {"image", Loop.Device, Whole});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadBytes(Whole) == Before);
    R = RunCli(Dir, {"image", Loop.Device, Volume, "--volume", "1"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadBytes(Volume) == Slice(Before, P::FatStart, P::PartBytes));

    R = RunCli(Dir, {"zero", Loop.Device, "--volume", "1", "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    auto After = ReadBytes(Loop.Device);
    EXPECT_TRUE(Slice(After, P::FatStart, P::PartBytes) == std::vector<uint8_t>(P::PartBytes, 0));
    ExpectNeighboursKept(Before, After);

    // The image of the whole device does not fit into one of its volumes.
    R = RunCli(Dir, {"restore", Whole, Loop.Device, "--volume", "1", "--yes"});
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_TRUE(ReadBytes(Loop.Device) == After);

    // Restoring the whole image to the whole device brings back the contents from before the zero.
    R = RunCli(Dir, {"restore", Whole, Loop.Device, "--yes"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadBytes(Loop.Device) == Before);
}

TEST_F(ImagingCliTest, HeldBlockDeviceIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for losetup";
    std::string Backing = Dir.File("loop.img");
    // A 2048 KiB FAT image is attached without partitions. Guard detaches it on every way out of
    // the test, a failed ASSERT included.
    ASSERT_TRUE(Shell("mkfs.fat -C '" + Backing + "' 2048"));
    FILE* Pipe = popen(("losetup --find --show '" + Backing + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::array<char, 256> Line{};
    std::string Device = fgets(Line.data(), Line.size(), Pipe) ? Line.data() : "";
    pclose(Pipe);
    while (!Device.empty() && Device.back() == '\n')
        Device.pop_back();
    if (Device.empty())
        GTEST_SKIP() << "no loop device could be set up";
    struct Detach {
        std::string D;
        ~Detach() { Shell("losetup -d '" + D + "'"); }
    } Guard{Device};

    auto Before = ReadBytes(Device);
    // On Linux, O_EXCL on a block device holds it exclusively while Holder is open. Meanwhile,
    // zero must report Device or resource busy, exit 1 and write nothing.
    int Holder = open(Device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(Holder, 0);
    auto R = RunCli(Dir, {"zero", Device, "--yes"});
    close(Holder);
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("Device or resource busy"), std::string::npos) << R.Err;
    EXPECT_TRUE(ReadBytes(Device) == Before);

    // Once the holder is closed, the same command succeeds and clears every byte.
    R = RunCli(Dir, {"zero", Device, "--yes"});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadBytes(Device) == std::vector<uint8_t>(Before.size(), 0));
}

} // namespace
