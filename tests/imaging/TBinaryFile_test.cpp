/*
 * Tests the binary file wrapper on plain files, on drive-letter windows kept in the volume table,
 * and on native device names resolved through the disk table, plus the size probes, control code
 * values and debug log text. The window and native fixtures clear their process-wide table in
 * SetUp and TearDown, so each test sees only its own entries. Partitioned images come from the
 * shared fixture: three 1 MiB partitions inside a 4 MiB disk.
 */
#include "imaging/DebugLog.h"
#include "imaging/NativeAccess.h"
#include "imaging/TBinaryFile.h"
#include "sector/DiskTable.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// A second Open, even with another mode, succeeds without reopening: the descriptor stays the one
// from the first call.
TEST(BinaryFile, OpenTwiceKeepsTheFirstHandle) {
    TempDir Dir;
    WriteBytes(Dir.File("a.bin"), Noise(100, 1));
    TBinaryFile F;
    F.SetFileName(Dir.File("a.bin"));
    ASSERT_TRUE(F.Open(0));
    int Fd = F.Handle().Fd;
    EXPECT_TRUE(F.Open(1));
    EXPECT_EQ(F.Handle().Fd, Fd);
    F.Close();
    EXPECT_FALSE(F.IsOpen());
}

// CreateNew refuses an existing file with EEXIST and refuses a drive path outright; only a name
// that does not exist yet gets created.
TEST(BinaryFile, CreateNewFailsOnExistingFilesAndDeviceNames) {
    TempDir Dir;
    WriteBytes(Dir.File("a.bin"), Noise(100, 1));
    TBinaryFile F;
    F.SetFileName(Dir.File("a.bin"));
    EXPECT_FALSE(F.CreateNew());
    EXPECT_EQ(errno, EEXIST);
    F.SetFileName("\\\\.\\E:");
    EXPECT_FALSE(F.CreateNew());
    F.SetFileName(Dir.File("b.bin"));
    EXPECT_TRUE(F.CreateNew());
}

// Read and Write open a closed file on demand, Read read-only and Write read-write without
// truncating. Reading past the end returns 0 and leaves errno at 0, so a caller can tell the end
// from a failure.
TEST(BinaryFile, ReadAndWriteOpenAClosedFile) {
    TempDir Dir;
    auto Data = Noise(100, 1);
    WriteBytes(Dir.File("a.bin"), Data);
    {
        TBinaryFile R;
        R.SetFileName(Dir.File("a.bin"));
        uint8_t Buf[200];
        EXPECT_EQ(R.Read(Buf, sizeof Buf), 100u);
        EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Buf));
        EXPECT_EQ(R.Read(Buf, sizeof Buf), 0u);
        EXPECT_EQ(errno, 0) << "the end of a file is no error";
        // Opened for reading only.
        EXPECT_EQ(fcntl(R.Handle().Fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    }
    TBinaryFile W;
    W.SetFileName(Dir.File("a.bin"));
    uint8_t Four[4] = {1, 2, 3, 4};
    EXPECT_EQ(W.Write(Four, 4), 4u);
    EXPECT_EQ(fcntl(W.Handle().Fd, F_GETFL) & O_ACCMODE, O_RDWR);
    // The first write replaced bytes 0..3 in place; writing 4 bytes at 98 in a 100-byte file then
    // extends it to 102 bytes.
    ASSERT_TRUE(W.Seek(98));
    EXPECT_EQ(W.Write(Four, 4), 4u);
    W.Close();
    auto Out = ReadBytes(Dir.File("a.bin"));
    ASSERT_EQ(Out.size(), 102u);
    EXPECT_EQ(Out[0], 1);
    EXPECT_EQ(Out[101], 4);
}

TEST(BinaryFile, OpenModes) {
    TempDir Dir;
    WriteBytes(Dir.File("a.bin"), Noise(10, 1));
    struct {
        int Mode, Access;
    } Cases[] = {{0, O_RDONLY}, {1, O_RDWR}, {2, O_WRONLY}, {7, O_RDONLY}};
    for (auto C : Cases) {
        TBinaryFile F;
        F.SetFileName(Dir.File("a.bin"));
        ASSERT_TRUE(F.Open(C.Mode));
        EXPECT_EQ(fcntl(F.Handle().Fd, F_GETFL) & O_ACCMODE, C.Access) << C.Mode;
    }
    TBinaryFile Missing;
    Missing.SetFileName(Dir.File("missing"));
    // Opening for writing never creates a missing file: it fails with ENOENT and leaves nothing
    // behind.
    EXPECT_FALSE(Missing.Open(2));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("missing")));
}

class VolumeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        VolumeTable::Instance().Clear();
        Image = Dir.File("disk.img");
        Original = Noise(8192, 9);
        WriteBytes(Image, Original);
        // E: is bytes 2048..6143 of the image.
        Letter = VolumeTable::Instance().AddWindow(Image, 2048, 4096);
    }
    void TearDown() override { VolumeTable::Instance().Clear(); }
    std::string DrivePath() const { return std::string("\\\\.\\") + char('A' + Letter - 1) + ":"; }

    TempDir Dir;
    std::string Image;
    std::vector<uint8_t> Original;
    uint8_t Letter = 0;
};

TEST_F(VolumeWindowTest, ReadsStopAtTheWindowsEnd) {
    TBinaryFile F;
    F.SetFileName(DrivePath());
    ASSERT_TRUE(F.Open(0)) << DrivePath();
    EXPECT_TRUE(F.IsDevice());
    std::vector<uint8_t> Buf(3000);
    // The window holds 4096 bytes: a read of 3000 returns 3000, the next only 4096 − 3000 = 1096,
    // then 0 with errno 0, never reaching image bytes past 6143.
    EXPECT_EQ(F.Read(Buf.data(), 3000), 3000u);
    EXPECT_TRUE(std::equal(Buf.begin(), Buf.end(), Original.begin() + 2048));
    EXPECT_EQ(F.Read(Buf.data(), 3000), 1096u);
    EXPECT_EQ(F.Read(Buf.data(), 3000), 0u);
    EXPECT_EQ(errno, 0);
}

TEST_F(VolumeWindowTest, WritesPastTheEndFailWithNoSpaceAndNeverSpill) {
    TBinaryFile F;
    F.SetFileName(DrivePath());
    ASSERT_TRUE(F.Open(2));
    std::vector<uint8_t> Zeros(3000, 0);
    EXPECT_EQ(F.Write(Zeros.data(), 3000), 3000u);
    // The short write of 1096 already sets ENOSPC, and each later write returns 0 with the same
    // error.
    EXPECT_EQ(F.Write(Zeros.data(), 3000), 1096u);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(F.Write(Zeros.data(), 3000), 0u);
    EXPECT_EQ(errno, ENOSPC);
    F.Close();
    auto After = ReadBytes(Image);
    ASSERT_EQ(After.size(), Original.size());
    EXPECT_TRUE(std::equal(After.begin(), After.begin() + 2048, Original.begin()));
    EXPECT_EQ(std::vector<uint8_t>(After.begin() + 2048, After.begin() + 6144),
              std::vector<uint8_t>(4096, 0));
    EXPECT_TRUE(std::equal(After.begin() + 6144, After.end(), Original.begin() + 6144));
}

TEST_F(VolumeWindowTest, WindowBeyondTheFileNeverGrowsIt) {
    VolumeTable::Instance().Clear();
    // The window claims 1 MiB from byte 6144, but the image ends at 8192, so only 2048 bytes can
    // be written and the file keeps its 8192 bytes.
    uint8_t L = VolumeTable::Instance().AddWindow(Image, 6144, 1 << 20);
    TBinaryFile F;
    F.SetFileName(std::string("\\\\.\\") + char('A' + L - 1) + ":");
    ASSERT_TRUE(F.Open(2));
    std::vector<uint8_t> Zeros(4096, 0);
    EXPECT_EQ(F.Write(Zeros.data(), 4096), 2048u);
    EXPECT_EQ(F.Write(Zeros.data(), 4096), 0u);
    EXPECT_EQ(errno, ENOSPC);
    F.Close();
    EXPECT_EQ(std::filesystem::file_size(Image), 8192u);
}

TEST_F(VolumeWindowTest, UnknownDrivePathsFail) {
    // Each of these fails to open with ENOENT: a drive letter, a letter with no colon, and two
    // device names.
    for (std::string Name : {"\\\\.\\Q:", "\\\\.\\E", "\\\\.\\Tape0", "\\\\.\\PhysicalDrive77"}) {
        TBinaryFile F;
        F.SetFileName(Name);
        EXPECT_FALSE(F.Open(0)) << Name;
        EXPECT_EQ(errno, ENOENT) << Name;
    }
}

class NativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        DiskTable::Instance().Clear();
        Image = Dir.File("disk.img");
        ASSERT_TRUE(PartitionedImage::Make(Image, 11));
        // AddImage registers the partitioned image as a disk; the number it returns goes into
        // every native path.
        Disk = DiskTable::Instance().AddImage(Image);
    }
    void TearDown() override { DiskTable::Instance().Clear(); }
    std::string Native(int Partition) const {
        return "\\Device\\Harddisk" + std::to_string(Disk) + "\\Partition" + std::to_string(Partition);
    }

    TempDir Dir;
    std::string Image;
    int Disk = -1;
};

TEST_F(NativeTest, WholeDiskAndPrimaryPartitions) {
    EXPECT_TRUE(LoadNativeEntryPoints());
    auto All = ReadBytes(Image);
    for (int P = 0; P <= 3; ++P) {
        FileHandle H = NativeCreateFile(Native(P), GenericRead);
        ASSERT_TRUE(H.Valid()) << Native(P);
        EXPECT_EQ(errno, 0);
        // Partition 0 is the whole 4 MiB disk; partition P starts at PartStart[P − 1], so
        // partition 2 starts at 4096 × 512 = 2097152, and each partition is 1 MiB long.
        uint64_t Start = P == 0 ? 0 : PartitionedImage::PartStart[P - 1];
        uint64_t Length = P == 0 ? PartitionedImage::DiskBytes : PartitionedImage::PartBytes;
        EXPECT_EQ(GetDeviceSize(H), Length) << P;
        TBinaryFile F;
        F.AssignHandle(H);
        std::vector<uint8_t> Got(Length + 512);
        size_t N = 0, Step;
        while ((Step = F.Read(Got.data() + N, 65536)) > 0 && N < Length)
            N += Step;
        ASSERT_EQ(N, Length) << P;
        EXPECT_TRUE(std::equal(Got.begin(), Got.begin() + N, All.begin() + Start)) << P;
    }
}

TEST_F(NativeTest, NamesItDoesNotKnowFailWithNoEntry) {
    // Partition 4 is the empty fourth slot and 5 lies past the primary slots; disk 9 is expected
    // to be unknown, and the other names do not have the Harddisk form. Each must fail with
    // ENOENT.
    for (std::string Path : {Native(4), Native(5), std::string("\\Device\\Harddisk9\\Partition0"),
                             std::string("\\Device\\Floppy0"), std::string("\\??\\C:"),
                             Native(1) + "x", std::string("\\Device\\Harddisk\\Partition1")}) {
        errno = 0;
        FileHandle H = NativeCreateFile(Path, GenericRead);
        EXPECT_FALSE(H.Valid()) << Path;
        EXPECT_EQ(errno, ENOENT) << Path;
    }
    // Case does not matter.
    FileHandle H = NativeCreateFile("\\DEVICE\\harddisk" + std::to_string(Disk) + "\\PARTITION2",
                                    GenericRead);
    EXPECT_TRUE(H.Valid());
    close(H.Fd);
}

TEST_F(NativeTest, WritingAPartitionStaysInside) {
    FileHandle H = NativeCreateFile(Native(3), GenericWrite);
    ASSERT_TRUE(H.Valid());
    TBinaryFile F;
    F.AssignHandle(H);
    std::vector<uint8_t> Zeros(PartitionedImage::PartBytes + 4096, 0);
    // Partition 3 ends at the disk's end; the write stops after its 1 MiB with ENOSPC and the
    // image does not grow past DiskBytes.
    EXPECT_EQ(F.Write(Zeros.data(), Zeros.size()), PartitionedImage::PartBytes);
    EXPECT_EQ(errno, ENOSPC);
    F.Close();
    EXPECT_EQ(std::filesystem::file_size(Image), PartitionedImage::DiskBytes);
}

TEST_F(NativeTest, GeometrySizeProbesPastTheGeometry) {
    // One cylinder of 255 × 63 sectors plus 5 sectors: the geometry rounds down, the probe
    // finds the rest.
    const uint64_t Cylinder = 255ull * 63 * 512;
    WriteBytes(Dir.File("odd.img"), std::vector<uint8_t>(Cylinder + 5 * 512 + 100, 1));
    int Fd = open(Dir.File("odd.img").c_str(), O_RDONLY);
    ASSERT_GE(Fd, 0);
    FileHandle H;
    H.Fd = Fd;
    EXPECT_EQ(GetGeometrySize(H), Cylinder + 5 * 512);
    // A device that refuses everything past the geometry reports the geometry's product.
    H.Windowed = true;
    H.Length = Cylinder;
    EXPECT_EQ(GetGeometrySize(H), Cylinder);
    EXPECT_EQ(ProbeDeviceEnd(H, 0), Cylinder);
    close(Fd);
}

TEST_F(NativeTest, KernelPartitionsFromSysfs) {
    // A disk that is not an image file takes its partitions from the kernel's attributes; with
    // no device node for the partition, it is a window of the disk. Number 7 is no MBR slot.
    namespace fs = std::filesystem;
    fs::path Part = Dir.Path() / "sys" / "class" / "block" / "disk.img" / "disk.img7";
    fs::create_directories(Part);
    WriteBytes((Part / "partition").string(), {'7', '\n'});
    WriteBytes((Part / "start").string(), {'4', '0', '9', '6', '\n'});
    WriteBytes((Part / "size").string(), {'2', '0', '4', '8', '\n'});
    DiskEntry Entry;
    Entry.Path = Image;
    int Raw = DiskTable::Instance().Add(Entry);
    // Pointing the sysfs root at the temporary tree makes the partition come from these files; it
    // is set back to /sys before any assertion, so an early failure cannot leave later tests
    // reading the fake tree.
    SetNativeSysfsRoot((Dir.Path() / "sys").string());
    FileHandle H = NativeCreateFile("\\Device\\Harddisk" + std::to_string(Raw) + "\\Partition7",
                                    GenericRead);
    FileHandle Missing = NativeCreateFile(
        "\\Device\\Harddisk" + std::to_string(Raw) + "\\Partition6", GenericRead);
    SetNativeSysfsRoot("/sys");
    EXPECT_FALSE(Missing.Valid());
    ASSERT_TRUE(H.Valid());
    EXPECT_TRUE(H.Windowed);
    // start and size count 512-byte sectors: 4096 × 512 = 2097152 equals FatStart and 2048 × 512 =
    // 1048576 equals PartBytes. Partition 6 has no directory, so it did not open.
    EXPECT_EQ(H.Offset, PartitionedImage::FatStart);
    EXPECT_EQ(GetDeviceSize(H), PartitionedImage::PartBytes);
    close(H.Fd);
}

TEST(NativeAccess, ControlCodes) {
    // CtlCode must pack its four arguments into these fixed values, and the named constants must
    // equal them.
    EXPECT_EQ(CtlCode(7, 1, 0, 1), 0x74004u);
    EXPECT_EQ(IOCTL_DISK_GET_PARTITION_INFO, 0x74004u);
    EXPECT_EQ(CtlCode(7, 0x28, 0, 0), 0x700A0u);
    EXPECT_EQ(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, 0x700A0u);
    EXPECT_EQ(IOCTL_DISK_GET_DRIVE_GEOMETRY, 0x70000u);
    EXPECT_EQ(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 0x560000u);
}

TEST(NativeAccess, VolumeExtentsOfADriveLetter) {
    TempDir Dir;
    WriteBytes(Dir.File("d.img"), Noise(8192, 2));
    VolumeTable::Instance().Clear();
    // A removable window of 2048 bytes at offset 1024 on disk 3: its extents name that disk's
    // whole-disk path with the window's offset and length, and its device size is the window
    // length alone.
    uint8_t L = VolumeTable::Instance().AddWindow(Dir.File("d.img"), 1024, 2048,
                                                  DriveType::Removable, 3);
    TBinaryFile F;
    F.SetFileName(std::string("\\\\.\\") + char('A' + L - 1) + ":");
    ASSERT_TRUE(F.Open(0));
    std::string Path;
    uint64_t Offset = 0, Length = 0;
    ASSERT_TRUE(GetVolumeExtents(F.Handle(), Path, Offset, Length));
    EXPECT_EQ(Path, "\\Device\\Harddisk3\\Partition0");
    EXPECT_EQ(Offset, 1024u);
    EXPECT_EQ(Length, 2048u);
    EXPECT_EQ(GetDeviceSize(F.Handle()), 2048u);
    VolumeTable::Instance().Clear();
}

TEST(DebugLog, LastErrorText) {
    {
        DebugLines Log;
        errno = ENOENT;
        // LogLastError writes "Error " plus the text, a colon, the errno number and its message,
        // and leaves errno as it was.
        LogLastError("opening input file");
        EXPECT_EQ(errno, ENOENT);
        ASSERT_EQ(Log.Lines.size(), 1u);
        EXPECT_EQ(Log.Lines[0], "Error opening input file: 2 No such file or directory");
    }
    // No receiver: nothing happens.
    errno = EIO;
    // The DebugLines destructor removed the receiver, so logging does nothing and errno survives.
    LogLastError("reading file");
    DebugLog("nothing");
    EXPECT_EQ(errno, EIO);
}

} // namespace
