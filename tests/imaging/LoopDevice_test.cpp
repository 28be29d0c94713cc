// Restore and zero-fill on a real block device (a loop device), and the exclusive claim that
// keeps them off a device that is mounted or held by another program.
#include "imaging/BlockCopy.h"
#include "imaging/NativeAccess.h"
#include "imaging/TBinaryFile.h"
#include "sector/DiskTable.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Two MiB, the size of the backing file and so of the loop device; each whole-device comparison
// reads exactly this many bytes.
constexpr uint64_t DeviceBytes = 2u << 20;

// Each test gets a fresh loop device over a file of seeded noise, so any byte a run did not touch
// still equals Original. Without root, or without a free loop device, the test is skipped rather
// than failed.
class LoopDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for losetup";
        Backing = Dir.File("loop.img");
        Original = Noise(DeviceBytes, 21);
        WriteBytes(Backing, Original);
        // losetup --find --show attaches the first free loop device and prints its path, such as
        // /dev/loop3, on one line; its errors are discarded, so a failure shows up only as empty
        // output.
        FILE* Pipe = popen(("losetup --find --show '" + Backing + "' 2>/dev/null").c_str(), "r");
        if (!Pipe)
            GTEST_SKIP() << "losetup not available";
        std::array<char, 256> Line{};
        if (fgets(Line.data(), Line.size(), Pipe))
            Device = Line.data();
        pclose(Pipe);
        // The printed path ends in a newline, which must go before the path is opened or passed to
        // losetup -d.
        while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
            Device.pop_back();
        if (Device.empty())
            GTEST_SKIP() << "no loop device could be set up";
    }
    // The exclusive holder is closed before detaching, and the process-wide disk and volume tables
    // are cleared so that entries one test registers cannot steer the next.
    void TearDown() override {
        if (Holder >= 0)
            close(Holder);
        if (!Device.empty())
            Shell("losetup -d '" + Device + "'");
        VolumeTable::Instance().Clear();
        DiskTable::Instance().Clear();
    }
    // Another program's exclusive claim on the device, as a mount holds it.
    void HoldExclusively() {
        // On Linux, O_EXCL on a block device asks for an exclusive open, which fails with EBUSY
        // while another holder has it; keeping this descriptor open makes the device look busy to
        // the runs under test.
        Holder = open(Device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        ASSERT_GE(Holder, 0) << Device;
    }
    std::vector<uint8_t> DeviceBytesNow() { return ReadBytes(Device, 0, DeviceBytes); }

    TempDir Dir;
    std::string Backing, Device;
    std::vector<uint8_t> Original;
    // -1 means nothing holds the device, so TearDown closes no descriptor.
    int Holder = -1;
    RecordingHost Host;
};

// 300000 bytes is not a multiple of the 8192-byte block, so the last block is partial; the device
// beyond byte 300000 must keep the original noise.
TEST_F(LoopDeviceTest, RestoreAndZeroOnTheUnmountedDevice) {
    auto Data = Noise(300000, 22);
    WriteBytes(Dir.File("in.img"), Data);
    auto R = RunBlockCopy(Dir.File("in.img"), Device, false, 8192, -1, 0, 0, nullptr, &Host);
    EXPECT_EQ(R.Status, StatusComplete);
    auto Now = DeviceBytesNow();
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Now.begin()));
    EXPECT_TRUE(std::equal(Original.begin() + Data.size(), Original.end(), Now.begin() + Data.size()));

    DebugLines Log;
    // /dev/zero never ends, so the zero-fill stops only when the device refuses more. The run
    // still counts as complete, marks the target as ended and totals all 2097152 bytes, and the
    // ENOSPC write error is only logged.
    R = RunBlockCopy("/dev/zero", Device, false, 8192, -1, 0, 0, nullptr, &Host);
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_TRUE(R.TargetEnded);
    EXPECT_EQ(R.Total, DeviceBytes);
    EXPECT_TRUE(Log.Has("Error writing file: 28 No space left on device")) << Log.All();
    EXPECT_EQ(DeviceBytesNow(), std::vector<uint8_t>(DeviceBytes, 0));
}

// A volume window at byte 65536 of length 131072 is reached through a drive path built from its
// letter: letter 1 gives A, so letter 5 gives \\.\E:. Zero-filling it must stop at the window's
// end and leave the bytes before and after untouched.
TEST_F(LoopDeviceTest, ZeroFillOfAVolumeWindowOnTheDevice) {
    VolumeTable::Instance().Clear();
    uint8_t L = VolumeTable::Instance().AddWindow(Device, 65536, 131072);
    std::string Drive = std::string("\\\\.\\") + char('A' + L - 1) + ":";
    auto R = RunBlockCopy("/dev/zero", Drive, false, 8192, -1, 0, 0, nullptr, &Host);
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_EQ(R.Total, 131072u);
    auto Now = DeviceBytesNow();
    auto Expected = Original;
    std::fill(Expected.begin() + 65536, Expected.begin() + 65536 + 131072, 0);
    EXPECT_TRUE(Now == Expected);
}

TEST_F(LoopDeviceTest, HeldDeviceIsRefusedWithTheErrorLogged) {
    // The claim is taken before any target is opened, so every write-open below meets it.
    HoldExclusively();
    VolumeTable::Instance().Clear();
    uint8_t L = VolumeTable::Instance().AddWindow(Device, 0, DeviceBytes);
    std::string Drive = std::string("\\\\.\\") + char('A' + L - 1) + ":";
    DiskTable::Instance().Clear();
    DiskEntry Entry;
    Entry.Path = Device;
    int Disk = DiskTable::Instance().Add(Entry);
    // The native name reaches the same device through the disk table, as its whole-disk partition
    // 0.
    std::string Native = "\\\\?\\Device\\Harddisk" + std::to_string(Disk) + "\\Partition0";
    WriteBytes(Dir.File("in.img"), Noise(65536, 23));

    // Four ways to open one held device for writing: by its path, from a file and from /dev/zero,
    // through a volume window, and through the native name, which logs with its own text.
    struct {
        std::string Source, Target, Error;
    } Cases[] = {
        {Dir.File("in.img"), Device, "Error opening output file: 16 Device or resource busy"},
        {"/dev/zero", Device, "Error opening output file: 16 Device or resource busy"},
        {"/dev/zero", Drive, "Error opening output file: 16 Device or resource busy"},
        {"/dev/zero", Native, "Error native opening file: 16 Device or resource busy"},
    };
    for (const auto& C : Cases) {
        DebugLines Log;
        Host.Events.clear();
        auto R = RunBlockCopy(C.Source, C.Target, false, 8192, -1, 0, 0, nullptr, &Host);
        EXPECT_FALSE(R.TargetOpened) << C.Target;
        EXPECT_TRUE(Log.Has(C.Error)) << C.Target << "\n" << Log.All();
        // The host only returns to idle: a run whose target never opened reports no end of run.
        EXPECT_EQ(Host.Events, (std::vector<std::string>{"idle"}));
    }
    EXPECT_TRUE(DeviceBytesNow() == Original);

    // Reading is not refused: a held device can still be imaged.
    auto R = RunBlockCopy(Device, Dir.File("copy.img"), false, 8192, -1, 0, 0, nullptr, &Host);
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_TRUE(ReadBytes(Dir.File("copy.img")) == Original);

    // Released, the same restore goes through.
    close(Holder);
    Holder = -1;
    // With the claim released, the same zero-fill now opens the device and completes.
    R = RunBlockCopy("/dev/zero", Device, false, 8192, 1, 0, 0, nullptr, &Host);
    EXPECT_EQ(R.Status, StatusComplete);
}

// With a 1 MiB block size, the 2 MiB whole-disk native path reads as two full records and no
// partial one, and the copy must equal the whole device.
TEST_F(LoopDeviceTest, NativeWholeDiskSize) {
    DiskTable::Instance().Clear();
    DiskEntry Entry;
    Entry.Path = Device;
    int Disk = DiskTable::Instance().Add(Entry);
    DebugLines Log;
    auto R = RunBlockCopy("\\\\?\\Device\\Harddisk" + std::to_string(Disk) + "\\Partition0",
                          Dir.File("copy.img"), true, 1 << 20, -1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_TRUE(Log.Has("2+0 records in")) << Log.All();
    EXPECT_TRUE(ReadBytes(Dir.File("copy.img")) == Original);
}

} // namespace

namespace {

// A partitioned loop device: partition M of the native path is the kernel's partition M.
TEST(LoopPartitions, NativePartitionOfABlockDeviceIsTheKernelsPartition) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for losetup";
    TempDir Dir;
    std::string Backing = Dir.File("parts.img");
    ASSERT_TRUE(PartitionedImage::Make(Backing, 31));
    // -P makes the kernel scan the partition table and create nodes such as loop3p2, which
    // partition 2 of the native path must match.
    FILE* Pipe = popen(("losetup -P --find --show '" + Backing + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::array<char, 256> Line{};
    std::string Device = fgets(Line.data(), Line.size(), Pipe) ? Line.data() : "";
    pclose(Pipe);
    while (!Device.empty() && Device.back() == '\n')
        Device.pop_back();
    if (Device.empty())
        GTEST_SKIP() << "no loop device could be set up";
    // Detaches the device and clears the disk table on every exit, including an ASSERT that
    // returns early.
    struct Detach {
        std::string D;
        ~Detach() {
            Shell("losetup -d '" + D + "'");
            DiskTable::Instance().Clear();
        }
    } Guard{Device};
    // For /dev/loop3 the name is loop3, and the check looks for
    // /sys/class/block/loop3/loop3p2/start; if the kernel did not scan the partitions, the test is
    // skipped.
    std::string Name = Device.substr(Device.rfind('/') + 1);
    if (!std::filesystem::exists("/sys/class/block/" + Name + "/" + Name + "p2/start"))
        GTEST_SKIP() << "the kernel did not scan the loop device's partitions";

    DiskTable::Instance().Clear();
    DiskEntry Entry;
    Entry.Path = Device;
    int Disk = DiskTable::Instance().Add(Entry);
    std::string Native = "\\Device\\Harddisk" + std::to_string(Disk) + "\\Partition2";
    // Partition 2 is the FAT partition at 2 MiB; its size and contents must match 1 MiB of the
    // backing file read from FatStart.
    FileHandle H = NativeCreateFile(Native, GenericRead);
    ASSERT_TRUE(H.Valid()) << Native;
    EXPECT_EQ(GetDeviceSize(H), PartitionedImage::PartBytes);
    TBinaryFile F;
    F.AssignHandle(H);
    std::vector<uint8_t> Got(PartitionedImage::PartBytes);
    size_t N = 0, Step;
    // Read may return less than asked, so reading repeats until the buffer is full or a read
    // returns 0.
    while (N < Got.size() && (Step = F.Read(Got.data() + N, Got.size() - N)) > 0)
        N += Step;
    EXPECT_EQ(N, Got.size());
    EXPECT_TRUE(Got == ReadBytes(Backing, PartitionedImage::FatStart, PartitionedImage::PartBytes));
    F.Close();

    // Writing partition 3 stays inside it.
    auto Before = ReadBytes(Device);
    FileHandle W = NativeCreateFile("\\Device\\Harddisk" + std::to_string(Disk) + "\\Partition3",
                                    GenericWrite);
    ASSERT_TRUE(W.Valid());
    TBinaryFile T;
    T.AssignHandle(W);
    // 8192 bytes more than the partition holds; the write must stop after exactly PartBytes.
    std::vector<uint8_t> Zeros(PartitionedImage::PartBytes + 8192, 0);
    EXPECT_EQ(T.Write(Zeros.data(), Zeros.size()), PartitionedImage::PartBytes);
    EXPECT_TRUE(T.Flush());
    T.Close();
    auto After = ReadBytes(Device);
    // 6144 × 512 = 3145728, so the first 3 MiB must be unchanged, and the last MiB, all of
    // partition 3 up to the disk's end, must be zeros.
    uint64_t P3 = PartitionedImage::PartStart[2];
    EXPECT_TRUE(std::vector<uint8_t>(After.begin(), After.begin() + P3) ==
                std::vector<uint8_t>(Before.begin(), Before.begin() + P3));
    EXPECT_TRUE(std::all_of(After.begin() + P3, After.begin() + P3 + PartitionedImage::PartBytes,
                            [](uint8_t B) { return B == 0; }));
}

} // namespace
