// The four-volume image attached as a real block device with losetup -P: detection finds it
// as a physical disk through the system's block devices, and the same drives as in the image.
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "ui/MessageBox.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/VolumeTable.h"
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// A loop device attached to an image with its partitions scanned; always detached again.
class AttachedLoop {
public:
    // Runs losetup through popen and takes the first line it prints as the device path; stderr is
    // discarded, so a failed attach just leaves Device empty. The image path is wrapped in single
    // quotes for the shell.
    explicit AttachedLoop(const std::string& Image) {
        std::string Command = "losetup -P -f --show '" + Image + "' 2>/dev/null";
        if (FILE* Pipe = ::popen(Command.c_str(), "r")) {
            char Line[256] = {};
            if (std::fgets(Line, sizeof Line, Pipe))
                Device = Line;
            ::pclose(Pipe);
        }
        // fgets keeps the trailing newline, and it is trimmed so Device matches the disk table's
        // paths and can be passed to losetup -d.
        while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
            Device.pop_back();
    }
    // Detaches only a device that was actually attached.
    ~AttachedLoop() {
        if (!Device.empty())
            RunShell("losetup -d '" + Device + "'");
    }
    // Copying is deleted so exactly one object owns the attachment and detaches it.
    AttachedLoop(const AttachedLoop&) = delete;
    AttachedLoop& operator=(const AttachedLoop&) = delete;
    std::string Device; // /dev/loopN, empty when attaching failed
    // The part after the last slash, e.g. "/dev/loop3" gives "loop3", which is the directory name
    // under sys/block.
    std::string Name() const { return Device.substr(Device.rfind('/') + 1); }
};

// Answers every message with Abort, so no prompt can block a test.
struct SilentBoxes : MessageBox {
    MessageResult Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
        return MessageResult::Abort;
    }
};

class LoopDeviceTest : public ::testing::Test {
protected:
    // The image is built before attaching, and the test is skipped rather than failed without root
    // or a free loop device; Reset then clears tables left by earlier tests.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "attaching a loop device needs root";
        ASSERT_TRUE(MakeFourVolumeImage(Image, Scratch.Path().string()));
        Loop = std::make_unique<AttachedLoop>(Image);
        if (Loop->Device.empty())
            GTEST_SKIP() << "no loop device available";
        SetMessageBox(&Boxes);
        Reset();
    }
    // Sector readers are closed before the loop is detached, so nothing still holds the device
    // open when losetup -d runs.
    void TearDown() override {
        Reset();
        SetMessageBox(nullptr);
        Loop.reset();
    }
    // The floppy paths point at nodes that do not exist, so detection never picks up a real floppy
    // drive.
    static void Reset() {
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        DiskTable::Instance().FloppyPaths[0] = "/nonexistent/fd0";
        DiskTable::Instance().FloppyPaths[1] = "/nonexistent/fd1";
        VolumeTable::Instance().Clear();
    }
    // The drive number of the loop device in the disk table, or 0.
    uint8_t LoopDriveNumber() const {
        // Disks are numbered from 128 by their index in the table, e.g. the third disk (index 2)
        // is 130.
        for (size_t I = 0; I < DiskTable::Instance().Count(); ++I)
            if (DiskTable::Instance().Get(I)->Path == Loop->Device)
                return static_cast<uint8_t>(128 + I);
        return 0;
    }
    // The drives found on one device, checked against the image's layout.
    void ExpectLayout(TDriveList& Drives, int First, const TDevice* Device, bool Whole) {
        std::vector<TestVolume> Layout = FourVolumeLayout();
        for (int V = 0; V < 4; ++V) {
            SCOPED_TRACE(Layout[V].Label);
            auto& D = *static_cast<TFATdrive*>(Drives.Items(First + V));
            if (!Whole) {
                EXPECT_EQ(Device, D.Device);
            }
            EXPECT_EQ(Whole ? 0 : int32_t(Layout[V].Start), D.BootSector);
            EXPECT_EQ(Layout[V].Sectors, D.SectorCount);
            // Expects FATType 1 for the first volume, 3 for the fourth and 2 for the two between;
            // each root holds one file named after the volume's label.
            EXPECT_EQ(V == 0 ? 1 : V == 3 ? 3 : 2, D.FATType);
            EXPECT_EQ(std::vector<std::string>{Layout[V].Label + "      TXT"}, RootFileNames(D));
        }
    }

    // Image is initialized from Scratch, so Scratch must stay declared before it.
    TempDir Scratch;
    std::string Image = Scratch.File("four.img");
    std::unique_ptr<AttachedLoop> Loop;
    SilentBoxes Boxes;
};

TEST_F(LoopDeviceTest, FoundAsAPhysicalDiskOfTheSystem) {
    DiskTable::Instance().ScanSysfs("/sys", "/dev");
    uint8_t Number = LoopDriveNumber();
    ASSERT_NE(0, Number) << Loop->Device << " is not in the disk table";
    TDeviceList Devices;
    TDriveList Drives;
    Devices.DetectDevices(nullptr);
    TDevice* Disk = nullptr;
    // When several devices match, the last one is kept.
    for (int I = 0; I < Devices.Count(); ++I)
        if (Devices.Items(I)->Kind == 0 && Devices.Items(I)->DriveNumber == Number)
            Disk = Devices.Items(I);
    ASSERT_NE(nullptr, Disk);
    EXPECT_EQ(1, Disk->HasPartitionTable);
    EXPECT_EQ(512, Disk->BytesPerSector);
    EXPECT_GT(Disk->TotalSectors, 0u);
    Drives.DetectDrives(*Disk);
    ASSERT_EQ(4, Drives.Count());
    ExpectLayout(Drives, 0, Disk, false);
}

TEST_F(LoopDeviceTest, RemovableLoopDeviceGivesItsFATPartitionsAsVolumes) {
    // A sysfs tree in which the attached loop device reports a removable medium, as a card
    // reader would; its sectors are read from the real block device.
    std::filesystem::path Block = Scratch.Path() / "sys" / "block" / Loop->Name();
    std::filesystem::create_directories(Block / "loop");
    std::ofstream(Block / "removable") << "1\n";
    std::ofstream(Block / "loop" / "backing_file") << Image << "\n";
    // Reads the fake sysfs tree, which yields one disk plus one window per FAT partition, each
    // window opening the loop device at the partition's byte offset (e.g. sector 2048 gives
    // 1048576).
    LoadSystemTables({}, (Scratch.Path() / "sys").string(), "/dev");
    ASSERT_EQ(1u, DiskTable::Instance().Count());
    ASSERT_EQ(4u, VolumeTable::Instance().Entries().size());
    for (int V = 0; V < 4; ++V) {
        const VolumeEntry& Window = VolumeTable::Instance().Entries()[V];
        EXPECT_EQ(Loop->Device, Window.Path);
        EXPECT_EQ(uint64_t(FourVolumeLayout()[V].Start) * 512, Window.Offset);
    }

    TDeviceList Devices;
    TDriveList Drives;
    Devices.DetectDevices(nullptr);
    // The partitioned disk comes first, followed by one device for each of the four windows.
    ASSERT_EQ(5, Devices.Count());
    EXPECT_EQ(1, Devices.Items(0)->DeviceFlags);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    ASSERT_EQ(8, Drives.Count());
    ExpectLayout(Drives, 0, Devices.Items(0), false);
    // The last four drives are read through the windows, so they are whole volumes.
    ExpectLayout(Drives, 4, nullptr, true);
}

} // namespace
