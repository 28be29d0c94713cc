// A block device the user may not open: every command names it and says what to do, and
// drives counts the devices it could not read. The CLI runs as the user nobody (uid and gid
// 65534, no supplementary groups) against a loop device, which only root and the disk group
// may open.
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace stickmend::test;

namespace {

const char* const Advice =
    "run as root (sudo) or join the disk group (sudo usermod -aG disk $USER, then log in again)";

class DeviceRights : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            Why = "needs root for losetup and to drop rights";
            return;
        }
        if (!ToolAvailable("losetup") || !ToolAvailable("setpriv")) {
            Why = "losetup or setpriv is not available";
            return;
        }
        Scratch = new TempDir;
        // The user nobody reaches the files of the folder (not the loop device).
        std::filesystem::permissions(Scratch->Path(), std::filesystem::perms(0755));
        MkfsOptions Options;
        Options.FatType = 12;
        Options.SizeKiB = 2048;
        Options.Label = "RIGHTS";
        Backing = RealImage::Create(Scratch->File("stick.img"), Options).Path();
        CommandResult Setup = RunCommand({"losetup", "--find", "--show", Backing});
        Device = Setup.Output.substr(0, Setup.Output.find('\n'));
        if (Setup.ExitStatus != 0 || Device.rfind("/dev/", 0) != 0) {
            Why = "no loop device could be set up: " + Setup.Output;
            Device.clear();
            return;
        }
        // A second node of the same device that the group nogroup may read but not write: a
        // source that can be recovered from but not restored onto.
        struct stat St {};
        ReadOnlyNode = Scratch->File("read-only-node");
        if (::stat(Device.c_str(), &St) != 0 ||
            ::mknod(ReadOnlyNode.c_str(), S_IFBLK | 0640, St.st_rdev) != 0 ||
            ::chown(ReadOnlyNode.c_str(), 0, 65534) != 0)
            ReadOnlyNode.clear();
    }
    static void TearDownTestSuite() {
        if (!Device.empty())
            RunCommand({"losetup", "-d", Device});
        Device.clear();
        delete Scratch;
        Scratch = nullptr;
    }
    void SetUp() override {
        if (!Why.empty())
            GTEST_SKIP() << Why;
    }

    static CommandResult AsNobody(std::vector<std::string> Arguments) {
        std::vector<std::string> Argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                         STICKMEND_CLI};
        Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
        // A home the user cannot write: the settings file is only read.
        return RunCommand(Argv, {"HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent"});
    }
    static CommandResult AsRoot(std::vector<std::string> Arguments) {
        Arguments.insert(Arguments.begin(), STICKMEND_CLI);
        return RunCommand(Arguments);
    }
    // A file the user nobody may read.
    static std::string ReadableFile(const std::string& Name, const std::string& Bytes) {
        std::string Path = Scratch->File(Name);
        std::ofstream(Path, std::ios::binary) << Bytes;
        std::filesystem::permissions(Path, std::filesystem::perms(0644));
        return Path;
    }

    static inline std::string Why;
    static inline TempDir* Scratch = nullptr;
    static inline std::string Backing, Device, ReadOnlyNode;
};

TEST_F(DeviceRights, EveryCommandNamesTheDeviceAndTheRemedy) {
    const std::string Out = Scratch->File("out");
    std::filesystem::create_directory(Out);
    std::filesystem::permissions(Out, std::filesystem::perms(0777));
    const std::string Image = ReadableFile("restore.img", std::string(4096, 'x'));
    const std::vector<std::vector<std::string>> Commands = {
        {"info", Device},
        {"info", Device, "--volume", "1"},
        {"ls", Device, "--deleted"},
        {"find", Device, "*.JPG"},
        {"scan", Device},
        {"save", Device, "--to", Out},
        {"image", Device, Out + ".img"},
        {"image", Device, Out + ".img", "--volume", "1"},
        {"restore", Image, Device, "--yes"},
        {"zero", Device, "--yes"},
        {"drives", Device},
        {"restore", Device, Backing, "--yes"}, // the device as the file restored from
    };
    const std::string Expected = "cannot open '" + Device + "': Permission denied -- " + Advice;
    for (const auto& Command : Commands) {
        SCOPED_TRACE(Command[0] + " " + Command[1]);
        CommandResult R = AsNobody(Command);
        EXPECT_EQ(2, R.ExitStatus) << R.Output;
        EXPECT_NE(std::string::npos, R.Output.find(Expected)) << R.Output;
    }
    EXPECT_FALSE(std::filesystem::exists(Out + ".img"));
    EXPECT_TRUE(std::filesystem::is_empty(Out));
}

TEST_F(DeviceRights, ATargetThatMayBeReadButNotWrittenIsNamedForWriting) {
    if (ReadOnlyNode.empty())
        GTEST_SKIP() << "mknod is not allowed here";
    // Readable, so the source side works...
    CommandResult Info = AsNobody({"info", ReadOnlyNode});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_NE(std::string::npos, Info.Output.find("RIGHTS"));
    // ...and the commands that write it say why they cannot.
    const std::string Image = ReadableFile("small.img", std::string(4096, 'y'));
    const std::vector<std::vector<std::string>> Commands = {
        {"zero", ReadOnlyNode, "--yes"},
        {"restore", Image, ReadOnlyNode, "--yes"},
        {"image", Backing, ReadOnlyNode, "--yes"},
    };
    const std::string Expected =
        "cannot open '" + ReadOnlyNode + "' for writing: Permission denied -- " + Advice;
    for (const auto& Command : Commands) {
        SCOPED_TRACE(Command[0]);
        CommandResult R = AsNobody(Command);
        EXPECT_EQ(1, R.ExitStatus) << R.Output;
        EXPECT_NE(std::string::npos, R.Output.find(Expected)) << R.Output;
    }
    // Nothing reached the device.
    CommandResult After = AsRoot({"info", Device});
    EXPECT_NE(std::string::npos, After.Output.find("RIGHTS")) << After.Output;
}

TEST_F(DeviceRights, DrivesCountsTheDevicesItCannotRead) {
    // --all lists the drives of every disk, so the loop device is among those it could not
    // read; with nothing listed the listing failed.
    CommandResult Nothing = AsNobody({"drives", "--all", "--json"});
    EXPECT_EQ(std::string::npos, Nothing.Output.find('{')) << Nothing.Output;
    EXPECT_EQ(2, Nothing.ExitStatus) << Nothing.Output;
    EXPECT_NE(std::string::npos, Nothing.Output.find("could not be opened for lack of rights ("))
        << Nothing.Output;
    EXPECT_NE(std::string::npos, Nothing.Output.find(Device)) << Nothing.Output;
    EXPECT_NE(std::string::npos, Nothing.Output.find(Advice)) << Nothing.Output;
    EXPECT_NE(std::string::npos, Nothing.Output.find("no FAT volume was found on any disk")) << Nothing.Output;
    // Without --all the same: nothing listed (no header either), where else to look, which
    // devices could not be opened.
    CommandResult Removable = AsNobody({"drives"});
    EXPECT_EQ(2, Removable.ExitStatus) << Removable.Output;
    EXPECT_EQ(std::string::npos, Removable.Output.find("LETTER")) << Removable.Output;
    EXPECT_NE(std::string::npos, Removable.Output.find("no removable FAT volume was found; 'stickmend-cli drives "
                                                       "--all' lists the volumes of every disk"))
        << Removable.Output;

    // An image it can read is listed; the devices are still named, and the listing succeeded.
    const std::string Image = Scratch->File("copy.img");
    std::filesystem::copy_file(Backing, Image);
    std::filesystem::permissions(Image, std::filesystem::perms(0644));
    CommandResult Some = AsNobody({"drives", "--all", "--json", Image});
    EXPECT_EQ(0, Some.ExitStatus) << Some.Output;
    EXPECT_NE(std::string::npos, Some.Output.find("\"label\":\"RIGHTS\"")) << Some.Output;
    EXPECT_NE(std::string::npos, Some.Output.find(Device)) << Some.Output;

    // Root is never told to become root: no such line, and the listing succeeded.
    CommandResult Root = AsRoot({"drives", "--all", "--json", Image});
    EXPECT_EQ(0, Root.ExitStatus) << Root.Output;
    EXPECT_EQ(std::string::npos, Root.Output.find("lack of rights")) << Root.Output;
}

TEST_F(DeviceRights, AnImageFileRefusedGetsNoDiskGroupAdvice) {
    const std::string Image = Scratch->File("private.img");
    std::filesystem::copy_file(Backing, Image);
    std::filesystem::permissions(Image, std::filesystem::perms(0600));
    for (const auto& Command : std::vector<std::vector<std::string>>{{"info", Image}, {"drives", Image}}) {
        SCOPED_TRACE(Command[0]);
        CommandResult R = AsNobody(Command);
        EXPECT_EQ(2, R.ExitStatus) << R.Output;
        EXPECT_NE(std::string::npos, R.Output.find("cannot open '" + Image + "': Permission denied"))
            << R.Output;
        EXPECT_EQ(std::string::npos, R.Output.find("disk group")) << R.Output;
    }
}

} // namespace
