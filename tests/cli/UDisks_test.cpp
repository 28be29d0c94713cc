// Devices reached through udisks2: listed from its object manager, opened with
// Block.OpenDevice when they cannot be opened directly, unmounted before a write, and a
// refusal told in words. A udisks2 stand-in runs on a private system bus; its devices are
// image files under names that do not exist in /dev (as in a sandbox), so that a direct open
// fails and the program asks udisks2, and one test runs as the user nobody against a loop
// device, the way a desktop user meets a stick.
#include "tests/fixtures/MockUDisks.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace stickmend::test;

namespace {

class UDisks : public ::testing::Test {
protected:
    void SetUp() override {
        Bus = std::make_unique<MockUDisks>(Version());
        if (!Bus->Ready())
            GTEST_SKIP() << Bus->Why();
        MkfsOptions Options;
        Options.FatType = 12;
        Options.SizeKiB = 2048;
        Options.Label = "UDISKS";
        Image = RealImage::Create(Dir.File("stick.img"), Options).Path();
    }
    virtual std::string Version() const { return "2.9.4"; }

    CommandResult Cli(std::vector<std::string> Arguments) const {
        Arguments.insert(Arguments.begin(), STICKMEND_CLI);
        return RunCommand(Arguments, {Bus->Environment()});
    }
    size_t CountCalls(const std::string& Call) const {
        const auto Calls = Bus->Calls();
        return static_cast<size_t>(std::count(Calls.begin(), Calls.end(), Call));
    }
    std::string Bytes(const std::string& File) const {
        std::ifstream In(File, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    TempDir Dir;
    std::unique_ptr<MockUDisks> Bus;
    std::string Image;
};

const std::string Stick = "/dev/stickmend-sdx";

TEST_F(UDisks, DevicesAreListedFromUDisksAndOpenedThroughItOnce) {
    Bus->AddDisk("stickmend-sdx", Image, "SanDisk", "Cruzer Blade", true);
    Bus->AddDisk("stickmend-sdy", Image, "ATA", "Internal Disk", false, true);

    // The removable one gets a letter; the internal one is left alone (nothing asks for it).
    CommandResult Drives = Cli({"drives"});
    ASSERT_EQ(0, Drives.ExitStatus) << Drives.Output;
    EXPECT_NE(std::string::npos, Drives.Output.find(Stick)) << Drives.Output;
    EXPECT_NE(std::string::npos, Drives.Output.find("UDISKS")) << Drives.Output;
    EXPECT_EQ(std::string::npos, Drives.Output.find("/dev/stickmend-sdy")) << Drives.Output;
    EXPECT_EQ(0u, CountCalls("OpenDevice /dev/stickmend-sdy r flags=0"));
    // Detection opens the device many times; the user is asked once.
    EXPECT_EQ(1u, CountCalls("OpenDevice " + Stick + " r flags=0"));

    CommandResult Info = Cli({"info", Stick});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_NE(std::string::npos, Info.Output.find("label: UDISKS")) << Info.Output;
    EXPECT_EQ(2u, CountCalls("OpenDevice " + Stick + " r flags=0"));

    // An internal disk named on the command line is opened through udisks2 too (its own
    // polkit action asks for an administrator).
    CommandResult Internal = Cli({"info", "/dev/stickmend-sdy"});
    EXPECT_EQ(0, Internal.ExitStatus) << Internal.Output;

    // Imaging reads through the descriptor like any other source.
    const std::string Copy = Dir.File("copy.img");
    CommandResult Imaged = Cli({"image", Stick, Copy});
    ASSERT_EQ(0, Imaged.ExitStatus) << Imaged.Output;
    EXPECT_EQ(Bytes(Image), Bytes(Copy));
}

TEST_F(UDisks, ARefusalIsToldInWordsAndExitsTwo) {
    Bus->AddDisk("stickmend-sdx", Image, "SanDisk", "Cruzer", true);
    const std::string Before = Bytes(Image);
    struct Case {
        std::string Error, Message, Expected;
    };
    const std::vector<Case> Cases = {
        {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "The authentication dialog was dismissed",
         "the password prompt was cancelled (udisks2: The authentication dialog was dismissed)"},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation",
         "the system did not allow it (udisks2: Not authorized to perform operation)"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Error);
        Bus->Refuse(C.Error, C.Message);
        const std::string Expected = "cannot open '" + Stick + "': " + C.Expected;
        for (const std::vector<std::string>& Command : std::vector<std::vector<std::string>>{
                 {"info", Stick}, {"image", Stick, Dir.File("never.img")}, {"zero", Stick, "--yes"},
                 {"restore", Image, Stick, "--yes"}}) {
            SCOPED_TRACE(Command[0]);
            CommandResult R = Cli(Command);
            EXPECT_EQ(2, R.ExitStatus) << R.Output;
            EXPECT_NE(std::string::npos, R.Output.find(Expected)) << R.Output;
        }
        // drives names the device with the answer instead of leaving it out silently.
        CommandResult Drives = Cli({"drives"});
        EXPECT_NE(std::string::npos, Drives.Output.find(Expected)) << Drives.Output;
    }
    EXPECT_FALSE(std::filesystem::exists(Dir.File("never.img")));
    EXPECT_EQ(Before, Bytes(Image));
}

TEST_F(UDisks, AWriteNamesAndUnmountsTheMountedFileSystemsFirst) {
    const std::string Disk = Dir.File("disk.img");
    std::filesystem::copy_file(Image, Disk);
    Bus->AddDisk("stickmend-sdx", Disk, "SanDisk", "Cruzer", true);
    Bus->AddPartition("stickmend-sdx1", "stickmend-sdx", 1, Image, "vfat", "UDISKS", "/media/ann/UDISKS");
    const std::string Notice = "Its file system is unmounted first: /media/ann/UDISKS (/dev/stickmend-sdx1).";

    // Without --yes (and no terminal) the question is printed and nothing happens.
    CommandResult Asked = Cli({"zero", Stick});
    EXPECT_EQ(2, Asked.ExitStatus) << Asked.Output;
    EXPECT_NE(std::string::npos, Asked.Output.find(Notice)) << Asked.Output;
    EXPECT_EQ(0u, CountCalls("Unmount /dev/stickmend-sdx1"));

    // A refused unmount writes nothing.
    Bus->Refuse("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "The authentication dialog was dismissed",
                "Unmount");
    CommandResult Refused = Cli({"zero", Stick, "--yes"});
    EXPECT_EQ(2, Refused.ExitStatus) << Refused.Output;
    EXPECT_NE(std::string::npos,
              Refused.Output.find("cannot unmount /media/ann/UDISKS (/dev/stickmend-sdx1): the password prompt was "
                                  "cancelled"))
        << Refused.Output;
    EXPECT_EQ(Bytes(Image), Bytes(Disk));
    Bus->Refuse("", "");

    CommandResult Zeroed = Cli({"zero", Stick, "--yes"});
    ASSERT_EQ(0, Zeroed.ExitStatus) << Zeroed.Output;
    EXPECT_NE(std::string::npos, Zeroed.Output.find("unmounted /media/ann/UDISKS (/dev/stickmend-sdx1)"))
        << Zeroed.Output;
    // Unmounted before the device was asked for writing, with the exclusive claim (O_EXCL).
    const auto Calls = Bus->Calls();
    auto Unmount = std::find(Calls.begin(), Calls.end(), "Unmount /dev/stickmend-sdx1");
    auto Open = std::find(Calls.begin(), Calls.end(), "OpenDevice " + Stick + " w flags=" + std::to_string(O_EXCL));
    ASSERT_NE(Calls.end(), Unmount);
    ASSERT_NE(Calls.end(), Open);
    EXPECT_LT(Unmount - Calls.begin(), Open - Calls.begin());
    EXPECT_EQ(std::string(2 * 1024 * 1024, '\0'), Bytes(Disk));

    // Nothing mounted any more: restore puts the image back without unmounting again.
    CommandResult Restored = Cli({"restore", Image, Stick, "--yes"});
    ASSERT_EQ(0, Restored.ExitStatus) << Restored.Output;
    EXPECT_EQ(Bytes(Image), Bytes(Disk));
    // The refused unmount and the one of zero: none more.
    EXPECT_EQ(2u, CountCalls("Unmount /dev/stickmend-sdx1"));
}

TEST_F(UDisks, NoUDisksOpensOnlyDirectly) {
    Bus->AddDisk("stickmend-sdx", Image, "SanDisk", "Cruzer", true);
    CommandResult R = Cli({"info", Stick, "--no-udisks"});
    EXPECT_EQ(2, R.ExitStatus) << R.Output;
    EXPECT_NE(std::string::npos, R.Output.find("cannot open '" + Stick + "': No such file or directory")) << R.Output;
    EXPECT_TRUE(Bus->Calls().empty());
}

// udisks2 before 2.7.3 has no OpenDevice: OpenForBackup reads, OpenForRestore writes.
class OldUDisks : public UDisks {
protected:
    std::string Version() const override { return "2.7.2"; }
};

TEST_F(OldUDisks, OpensForBackupAndForRestore) {
    const std::string Disk = Dir.File("disk.img");
    std::filesystem::copy_file(Image, Disk);
    Bus->AddDisk("stickmend-sdx", Disk, "SanDisk", "Cruzer", true);
    CommandResult Info = Cli({"info", Stick});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_EQ(1u, CountCalls("OpenDevice " + Stick + " backup flags=0"));
    CommandResult Zeroed = Cli({"zero", Stick, "--yes"});
    ASSERT_EQ(0, Zeroed.ExitStatus) << Zeroed.Output;
    EXPECT_EQ(1u, CountCalls("OpenDevice " + Stick + " restore flags=0"));
    EXPECT_EQ(std::string(2 * 1024 * 1024, '\0'), Bytes(Disk));
}

// The desktop user's case: a loop device that only root and the disk group may open; the
// user nobody reads it through udisks2, while root still opens it directly.
TEST_F(UDisks, AUserWithoutRightsReadsADeviceThroughUDisks) {
    if (geteuid() != 0 || !ToolAvailable("losetup") || !ToolAvailable("setpriv"))
        GTEST_SKIP() << "needs root, losetup and setpriv";
    std::filesystem::permissions(Dir.Path(), std::filesystem::perms(0755));
    CommandResult Setup = RunCommand({"losetup", "--find", "--show", Image});
    const std::string Device = Setup.Output.substr(0, Setup.Output.find('\n'));
    if (Setup.ExitStatus != 0 || Device.rfind("/dev/", 0) != 0)
        GTEST_SKIP() << "no loop device: " << Setup.Output;
    struct Detach {
        std::string Device;
        ~Detach() { RunCommand({"losetup", "-d", Device}); }
    } Guard{Device};
    Bus->AddDisk(Device.substr(5), Image, "Generic", "Flash Disk", true);

    CommandResult AsNobody =
        RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", STICKMEND_CLI, "info", Device},
                   {Bus->Environment(), "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent"});
    ASSERT_EQ(0, AsNobody.ExitStatus) << AsNobody.Output;
    EXPECT_NE(std::string::npos, AsNobody.Output.find("label: UDISKS")) << AsNobody.Output;
    EXPECT_EQ(1u, CountCalls("OpenDevice " + Device + " r flags=0"));

    CommandResult AsRoot = Cli({"info", Device});
    ASSERT_EQ(0, AsRoot.ExitStatus) << AsRoot.Output;
    EXPECT_EQ(1u, CountCalls("OpenDevice " + Device + " r flags=0"));
}

} // namespace
