// A stick pulled out and put in again between two detections, played by a loop device detached
// and attached again to another image: the second detection reads the new stick, and nothing
// the first one opened keeps the old one attached. Once with the device opened directly, once
// through a device service whose descriptor the engine keeps.
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "sector/DeviceIdentity.h"
#include "sector/DeviceOpen.h"
#include "sector/DiskTable.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/VolumeTable.h"
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"
#include "ui/DeviceService.h"
#include "ui/MessageBox.h"
#include "volume/TCustomDrive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

struct SilentBoxes : MessageBox {
    MessageResult Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
        return MessageResult::Abort;
    }
};

// A device service that lists one removable stick under a node that does not exist (as in a
// sandbox) and opens it as the loop device standing for it.
class LoopService : public DeviceService {
public:
    std::string Path;     // the node it lists
    std::string Loop;     // what its opens open
    int Opens = 0;
    bool Available() override { return true; }
    std::vector<ServiceBlock> Blocks() override {
        ServiceBlock B;
        B.Path = Path;
        B.Removable = true;
        B.Size = 8u << 20;
        return {B};
    }
    ServiceOpen Open(const std::string&, bool ForWriting) override {
        ServiceOpen R;
        ++Opens;
        R.Fd = ::open(Loop.c_str(), (ForWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        R.Result = R.Fd >= 0 ? ServiceOpen::Outcome::Opened : ServiceOpen::Outcome::Failed;
        R.Error = R.Fd >= 0 ? 0 : errno;
        return R;
    }
    bool Unmount(const std::string&, std::string&) override { return true; }
};

class Replug : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "attaching a loop device needs root";
        if (!ToolAvailable("mkfs.fat"))
            GTEST_SKIP() << "mkfs.fat missing";
        MkfsOptions O;
        O.FatType = 12;
        O.SizeKiB = 8192;
        O.Label = "FIRST";
        RealImage::Create(First, O);
        O.Label = "SECOND";
        RealImage::Create(Second, O);
        Loop = Attach({"losetup", "--find", "--show", First});
        if (Loop.empty())
            GTEST_SKIP() << "no loop device available";
        SetMessageBox(&Boxes);
        Reset();
    }
    void TearDown() override {
        Reset();
        SetDeviceService(nullptr);
        ForgetServiceOpens();
        SetMessageBox(nullptr);
        if (!Loop.empty())
            RunCommand({"losetup", "-d", Loop});
    }
    static void Reset() {
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        DiskTable::Instance().FloppyPaths[0] = "/nonexistent/fd0";
        DiskTable::Instance().FloppyPaths[1] = "/nonexistent/fd1";
        VolumeTable::Instance().Clear();
    }
    // Runs losetup and answers the device it printed (empty when it failed).
    static std::string Attach(const std::vector<std::string>& Argv) {
        CommandResult R = RunCommand(Argv);
        std::string Device = R.ExitStatus == 0 ? R.Output : std::string();
        while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
            Device.pop_back();
        return Device;
    }
    // A sysfs tree in which the loop device is the only disk and reports a removable medium,
    // as a stick does; its sectors are read from the real block device.
    std::string StickSysfs() {
        const std::filesystem::path Block = Scratch.Path() / "sys" / "block" / Loop.substr(Loop.rfind('/') + 1);
        std::filesystem::create_directories(Block / "loop");
        std::ofstream(Block / "removable") << "1\n";
        std::ofstream(Block / "loop" / "backing_file") << First << "\n";
        return (Scratch.Path() / "sys").string();
    }
    // One detection, as the drive dialog's refresh makes it: the labels of the volumes found.
    std::set<std::string> Detect(const std::string& SysRoot) {
        LoadSystemTables({}, SysRoot, "/dev");
        TDeviceList Devices;
        TDriveList Drives;
        Devices.DetectDevices(nullptr);
        for (int I = 0; I < Devices.Count(); ++I)
            Drives.DetectDrives(*Devices.Items(I));
        std::set<std::string> Labels;
        for (int I = 0; I < Drives.Count(); ++I)
            if (Drives.Mounted(I)) {
                std::string Label = Drives.Items(I)->VolumeLabel;
                while (!Label.empty() && Label.back() == ' ')
                    Label.pop_back();
                Labels.insert(Label);
            }
        return Labels;
    }
    // Attaches the loop device to Image; false when the kernel keeps it attached to the old one
    // because someone still holds it (losetup then fails with EBUSY). Other tests that detect
    // every disk of the system may hold it for a moment: it is tried for two seconds.
    bool AttachAgain(const std::string& Image) {
        for (int Try = 0; Try < 20; ++Try) {
            if (RunCommand({"losetup", Loop, Image}).ExitStatus == 0)
                return true;
            ::usleep(100000);
        }
        return false;
    }
    // Detaches the loop device and attaches it again, to the second image.
    bool PutInAnotherStick() {
        RunCommand({"losetup", "-d", Loop});
        return AttachAgain(Second);
    }
    // Detections until one finds Expected (at most ten, for the same reason); the last found.
    std::set<std::string> DetectUntil(const std::set<std::string>& Expected, const std::string& SysRoot) {
        std::set<std::string> Found;
        for (int Try = 0; Try < 10; ++Try) {
            Found = Detect(SysRoot);
            if (Found == Expected)
                break;
            ::usleep(200000);
        }
        return Found;
    }

    TempDir Scratch;
    std::string First = Scratch.File("first.img");
    std::string Second = Scratch.File("second.img");
    std::string Loop;
    SilentBoxes Boxes;
};

} // namespace

// Opened directly (root): after a detection no descriptor is left open, so the stick can be
// let go of, and the next detection reads the one put in instead.
TEST_F(Replug, DirectOpensLetTheStickGoBetweenDetections) {
    const std::string SysRoot = StickSysfs();
    EXPECT_EQ(std::set<std::string>{"FIRST"}, Detect(SysRoot));
    ASSERT_TRUE(PutInAnotherStick()) << Loop << " is still held open after the detection";
    EXPECT_EQ(std::set<std::string>{"SECOND"}, Detect(SysRoot));
}

// Through the device service: the descriptor it gave is kept (so that the user is asked for a
// password once), but not past the stick: a detach asked for while it is kept, and a new
// attachment of the same device, let it go and ask the service again.
TEST_F(Replug, AKeptServiceDescriptorDoesNotOutliveItsStick) {
    LoopService Service;
    Service.Path = "/dev/stickmend-replug-" + std::to_string(::getpid());
    Service.Loop = Loop;
    SetDeviceService(&Service);
    EXPECT_EQ(std::set<std::string>{"FIRST"}, Detect("/sys"));
    EXPECT_EQ(1, Service.Opens);
    ASSERT_TRUE(OpenedThroughService(Service.Path));
    // The same stick still in: the kept descriptor serves the next detection.
    EXPECT_EQ(std::set<std::string>{"FIRST"}, Detect("/sys"));
    EXPECT_EQ(1, Service.Opens);

    // Pulled out: the kernel finishes the detach only when the kept descriptor is let go.
    RunCommand({"losetup", "-d", Loop});
    EXPECT_EQ(std::set<std::string>{}, DetectUntil({}, "/sys"));
    // Put in again (the same device attached to another image).
    ASSERT_TRUE(AttachAgain(Second)) << Loop << " is still held";
    EXPECT_EQ(std::set<std::string>{"SECOND"}, Detect("/sys"));
    EXPECT_GE(Service.Opens, 2);
}

// What tells one attachment of a device from the next.
TEST_F(Replug, IdentityFollowsAttachments) {
    const DeviceIdentity Before = IdentityOfPath(Loop);
    ASSERT_TRUE(Before.Block);
    EXPECT_TRUE(Before.Present);
    EXPECT_TRUE(Before.Loop);
    EXPECT_FALSE(DeviceReplaced(Before, IdentityOfPath(Loop)));
    // An image file has nothing to compare.
    EXPECT_FALSE(IdentityOfPath(First).Block);
    EXPECT_FALSE(DeviceReplaced(IdentityOfPath(First), IdentityOfPath(First)));

    // Held open while its detaching is asked for: still attached, but on its way out.
    const int Fd = ::open(Loop.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    RunCommand({"losetup", "-d", Loop});
    const DeviceIdentity Leaving = IdentityOfDescriptor(Fd);
    EXPECT_TRUE(Leaving.Present);
    EXPECT_TRUE(DeviceReplaced(Before, Leaving));
    ::close(Fd);
    // Detached: gone.
    for (int Try = 0; Try < 50 && IdentityOfPath(Loop).Present; ++Try)
        ::usleep(20000);
    EXPECT_TRUE(DeviceReplaced(Before, IdentityOfPath(Loop)));
    // Attached again: the same device number, a new attachment.
    ASSERT_TRUE(AttachAgain(Second));
    const DeviceIdentity After = IdentityOfPath(Loop);
    EXPECT_EQ(Before.Rdev, After.Rdev);
    EXPECT_TRUE(After.Present);
    if (Before.DiskSeq != 0) {
        EXPECT_NE(Before.DiskSeq, After.DiskSeq);
    }
    EXPECT_TRUE(DeviceReplaced(Before, After));
}
