// FAT and exFAT volumes whose sectors are larger than 512 bytes: image files formatted by
// mkfs.fat -S, and 4Kn disks (loop devices with 4096-byte logical sectors, formatted through
// the device so that mkfs.fat and mkfs.exfat take its sector size). ls, save, scan and info
// over the command line; detection and the drive list's size text on the block device.
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/ExFATMount.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace stickmend::test;

namespace {

std::string Pattern(size_t Bytes, uint8_t Seed) {
    std::string S(Bytes, '\0');
    for (size_t I = 0; I < Bytes; ++I)
        S[I] = static_cast<char>(I * 31 + I / 4099 + Seed);
    return S;
}

std::string Jpeg(size_t Size) { return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(Size - 4, 'j'); }

CommandResult RunCli(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv = {STICKMEND_CLI};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    // The default settings, whatever the user running the tests has set.
    return RunCommand(Argv, {"XDG_CONFIG_HOME=/nonexistent-stickmend-test"});
}

// The value of "Name: value" in info's text output.
std::string InfoValue(const std::string& Output, const std::string& Name) {
    const std::string Key = "\n" + Name + ": ";
    const size_t At = ("\n" + Output).find(Key);
    if (At == std::string::npos)
        return "<none>";
    const size_t From = At + Key.size() - 1;
    return Output.substr(From, Output.find('\n', From) - From);
}

// A loop device over a file with 4096-byte logical sectors (losetup --sector-size 4096),
// its partitions scanned; always detached again.
class FourKnLoop {
public:
    explicit FourKnLoop(const std::string& Backing) {
        if (FILE* Pipe = ::popen(("losetup -P --find --show --sector-size 4096 '" + Backing + "' 2>/dev/null").c_str(), "r")) {
            char Line[256] = {};
            if (std::fgets(Line, sizeof Line, Pipe))
                Device = Line;
            ::pclose(Pipe);
        }
        while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
            Device.pop_back();
    }
    ~FourKnLoop() { Detach(); }
    void Detach() {
        if (!Device.empty())
            RunCommand({"losetup", "-d", Device});
        Device.clear();
    }
    FourKnLoop(const FourKnLoop&) = delete;
    FourKnLoop& operator=(const FourKnLoop&) = delete;
    std::string Device;
};

struct SectorCase {
    const char* Name;
    int FatType;
    int SectorSize;
    uint64_t SizeKiB;
    int SectorsPerCluster;
    const char* Expected; // info's "fat type"
};

class LargeSectors : public ::testing::TestWithParam<SectorCase> {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TempDir Dir;
};

} // namespace

// A volume of 1024-, 2048- or 4096-byte sectors mounts, lists its live and deleted entries,
// saves them byte for byte, finds its lost folders and files after a new format, and info
// counts in the volume's own sectors.
TEST_P(LargeSectors, MountListSaveScanAndInfo) {
    const SectorCase& C = GetParam();
    MkfsOptions O;
    O.FatType = C.FatType;
    O.SectorSize = C.SectorSize;
    O.SizeKiB = C.SizeKiB;
    O.SectorsPerCluster = C.SectorsPerCluster;
    O.Label = "BIGSECTORS";
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    Img.Mmd("DCIM/100PHOTO");
    const std::string Photo = Pattern(150000, 1), Note = Pattern(3000, 2), Gone = Pattern(9000, 3);
    Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", Photo);
    Img.PutFile("NOTE.TXT", Note);
    Img.PutFile("Gone for now.bin", Gone);
    Img.Mdel("Gone for now.bin");

    CommandResult Ls = RunCli({"ls", Img.Path(), "-r"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "IMG_0001.JPG")) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "NOTE.TXT")) << Ls.Output;
    CommandResult Deleted = RunCli({"ls", Img.Path(), "--deleted"});
    ASSERT_EQ(0, Deleted.ExitStatus) << Deleted.Output;
    EXPECT_TRUE(Has(Deleted.Output, "Gone for now.bin")) << Deleted.Output;

    CommandResult Save = RunCli({"save", Img.Path(), "--to", Dir.File("live"), "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    EXPECT_EQ(Photo, ReadLocal(Dir.File("live") + "/DCIM/100PHOTO/IMG_0001.JPG"));
    EXPECT_EQ(Note, ReadLocal(Dir.File("live") + "/NOTE.TXT"));
    Save = RunCli({"save", Img.Path(), "--to", Dir.File("deleted"), "--deleted", "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    EXPECT_EQ(Gone, ReadLocal(Dir.File("deleted") + "/Gone for now.bin")) << Save.Output;

    CommandResult Info = RunCli({"info", Img.Path()});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_EQ(std::to_string(C.SectorSize), InfoValue(Info.Output, "bytes per sector")) << Info.Output;
    EXPECT_EQ(C.Expected, InfoValue(Info.Output, "fat type")) << Info.Output;
    // The sector counts as mkfs.fat wrote them (minfo reads the same boot sector).
    const std::string Minfo = Img.Minfo().Output;
    auto MinfoValue = [&Minfo](const std::string& Name) {
        const size_t At = Minfo.find(Name + ": ");
        return At == std::string::npos ? std::string("<none>")
                                       : Minfo.substr(At + Name.size() + 2, Minfo.find_first_of(" \n", At + Name.size() + 2) -
                                                                                   At - Name.size() - 2);
    };
    const std::string Total = MinfoValue("big size") != "<none>" && MinfoValue("big size") != "0"
                                  ? MinfoValue("big size")
                                  : MinfoValue("small size");
    EXPECT_EQ(Total, InfoValue(Info.Output, "total sectors")) << Info.Output << Minfo;
    EXPECT_EQ(std::to_string(C.SectorsPerCluster), InfoValue(Info.Output, "sectors per cluster")) << Info.Output;
    EXPECT_EQ(std::to_string(C.SectorsPerCluster * C.SectorSize), InfoValue(Info.Output, "bytes per cluster"))
        << Info.Output;
    EXPECT_EQ(MinfoValue("reserved (boot) sectors"), InfoValue(Info.Output, "reserved sectors")) << Info.Output;
    EXPECT_EQ("primary", InfoValue(Info.Output, "boot sector")) << Info.Output;

    // Formatted again: the scan finds the photo folder and the photo as lost entries.
    Img.PutFile("PHOTO.JPG", Jpeg(20000));
    std::vector<std::string> Mkfs = {"mkfs.fat", "-F", std::to_string(C.FatType), "-S", std::to_string(C.SectorSize),
                                     "-s", std::to_string(C.SectorsPerCluster), "--invariant", Img.Path()};
    CommandResult Format = RunCommand(Mkfs);
    ASSERT_EQ(0, Format.ExitStatus) << Format.Output;
    CommandResult Scan = RunCli({"scan", Img.Path(), "--quiet"});
    ASSERT_EQ(0, Scan.ExitStatus) << Scan.Output;
    EXPECT_TRUE(Has(Scan.Output, "100PHOTO")) << Scan.Output;
    EXPECT_TRUE(Has(Scan.Output, "IMG_0001.JPG")) << Scan.Output;
    Save = RunCli({"save", Img.Path(), "--to", Dir.File("lost"), "--lost", "--quiet"});
    EXPECT_EQ(0, Save.ExitStatus) << Save.Output;
}

INSTANTIATE_TEST_SUITE_P(
    SectorSizes, LargeSectors,
    ::testing::Values(SectorCase{"Fat12Of2048", 12, 2048, 4096, 1, "FAT12"},
                      SectorCase{"Fat16Of1024", 16, 1024, 16384, 2, "FAT16"},
                      SectorCase{"Fat16Of4096", 16, 4096, 131072, 1, "FAT16"},
                      SectorCase{"Fat32Of4096", 32, 4096, 280000, 1, "FAT32"}),
    [](const ::testing::TestParamInfo<SectorCase>& Info) { return std::string(Info.param.Name); });

namespace {

// The line of `drives --all --json` whose source is Source and whose first sector is First.
std::string DrivesLine(const std::string& Output, const std::string& Source, uint64_t First) {
    const std::string Key = "\"source\":\"" + Source + "\"";
    const std::string At = "\"first_sector\":" + std::to_string(First) + ",";
    size_t From = 0;
    while (From < Output.size()) {
        const size_t End = Output.find('\n', From);
        const std::string Line = Output.substr(From, End == std::string::npos ? std::string::npos : End - From);
        if (Has(Line, Key) && Has(Line, At))
            return Line;
        if (End == std::string::npos)
            break;
        From = End + 1;
    }
    return {};
}

class FourKnDisk : public ::testing::Test {
protected:
    // The device node of partition N of Disk: the one udev or devtmpfs made, else one made
    // here from the numbers sysfs gives (where no udev runs); empty when the kernel has none.
    std::string PartitionNode(const std::string& Disk, int N) {
        const std::string Name = Disk.substr(Disk.rfind('/') + 1) + "p" + std::to_string(N);
        const std::string Node = "/dev/" + Name;
        std::string Numbers;
        for (int Try = 0; Try < 30; ++Try) {
            if (::access(Node.c_str(), F_OK) == 0)
                return Node;
            Numbers = ReadLocal("/sys/class/block/" + Name + "/dev");
            if (!Numbers.empty())
                break;
            ::usleep(100000);
        }
        if (Numbers.empty())
            return {};
        const std::string Made = Dir.File(Name);
        unsigned Major = 0, Minor = 0;
        if (std::sscanf(Numbers.c_str(), "%u:%u", &Major, &Minor) != 2 ||
            ::mknod(Made.c_str(), S_IFBLK | 0600, makedev(Major, Minor)) != 0)
            return {};
        return Made;
    }
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for losetup";
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TempDir Dir;
};

} // namespace

// mkfs.fat on a disk with 4096-byte logical sectors writes 4096 bytes per sector into the
// boot sector: the volume mounts through the block device, lists, saves and tells its
// geometry.
TEST_F(FourKnDisk, WholeDiskVolumeMountsThroughTheDevice) {
    const std::string Backing = Dir.File("4kn.img");
    ASSERT_TRUE(RunCommand({"truncate", "-s", "64M", Backing}).ExitStatus == 0);
    FourKnLoop Loop(Backing);
    if (Loop.Device.empty())
        GTEST_SKIP() << "losetup --sector-size 4096 is not available";
    CommandResult Format = RunCommand({"mkfs.fat", "-F", "16", "-n", "FOURKN", Loop.Device});
    ASSERT_EQ(0, Format.ExitStatus) << Format.Output;
    RealImage Disk(Loop.Device);
    Disk.Mmd("DCIM");
    const std::string Photo = Pattern(70000, 7);
    Disk.PutFile("DCIM/IMG_0001.JPG", Photo);
    RunCommand({"blockdev", "--flushbufs", Loop.Device});

    CommandResult Info = RunCli({"info", Loop.Device});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_EQ("4096", InfoValue(Info.Output, "bytes per sector")) << Info.Output;
    EXPECT_EQ(std::to_string(64 * 256), InfoValue(Info.Output, "total sectors")) << Info.Output;
    CommandResult Ls = RunCli({"ls", Loop.Device, "DCIM"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "IMG_0001.JPG")) << Ls.Output;
    CommandResult Save = RunCli({"save", Loop.Device, "--to", Dir.File("out"), "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    EXPECT_EQ(Photo, ReadLocal(Dir.File("out") + "/DCIM/IMG_0001.JPG"));
}

// A GPT disk of 4096-byte sectors with a FAT and an exFAT partition, each formatted through
// its partition device (so with 4096-byte sectors): detection mounts both, the drive list
// gives the disk's size in bytes (not its 4096-byte sectors taken for 512-byte ones), and
// --volume N reads each through the whole disk.
TEST_F(FourKnDisk, PartitionedDiskWithFatAndExFAT) {
    if (!ToolAvailable("sgdisk") || !ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "sgdisk or mkfs.exfat missing";
    const std::string Backing = Dir.File("4kn-gpt.img");
    ASSERT_TRUE(RunCommand({"truncate", "-s", "96M", Backing}).ExitStatus == 0);
    FourKnLoop Loop(Backing);
    if (Loop.Device.empty())
        GTEST_SKIP() << "losetup --sector-size 4096 is not available";
    // Partitions in 4096-byte LBAs: 32 MiB at LBA 256 and 32 MiB at LBA 8448. They are typed
    // as Linux file systems: they join the volumes by their boot sectors once formatted, and
    // until then are no drive at all (a blank basic data partition would be one that does
    // not mount, which other tests detecting every disk of the system would be told of).
    CommandResult Gpt = RunCommand({"sgdisk", "-n", "1:256:8447", "-t", "1:8300", "-c", "1:Photos", "-n",
                                    "2:8448:16639", "-t", "2:8300", "-c", "2:Videos", Loop.Device});
    ASSERT_EQ(0, Gpt.ExitStatus) << Gpt.Output;
    RunCommand({"blockdev", "--rereadpt", Loop.Device});
    RunCommand({"partx", "-a", Loop.Device});
    const std::string P1 = PartitionNode(Loop.Device, 1), P2 = PartitionNode(Loop.Device, 2);
    if (P1.empty() || P2.empty())
        GTEST_SKIP() << "the loop device's partitions do not show";
    CommandResult Format = RunCommand({"mkfs.fat", "-s", "1", "-n", "PHOTOS", P1});
    ASSERT_EQ(0, Format.ExitStatus) << Format.Output;
    Format = RunCommand({"mkfs.exfat", "-L", "VIDEOS", P2});
    ASSERT_EQ(0, Format.ExitStatus) << Format.Output;
    RealImage Photos(P1);
    const std::string Photo = Pattern(50000, 9);
    Photos.PutFile("IMG_0001.JPG", Photo);
    RunCommand({"blockdev", "--flushbufs", P1});
    RunCommand({"blockdev", "--flushbufs", P2});
    RunCommand({"blockdev", "--flushbufs", Loop.Device});

    CommandResult Drives = RunCli({"drives", "--all", "--json", "--no-udisks"});
    const std::string Fat = DrivesLine(Drives.Output, Loop.Device, 256 * 8);
    const std::string ExFat = DrivesLine(Drives.Output, Loop.Device, 8448 * 8);
    ASSERT_FALSE(Fat.empty()) << Drives.Output;
    ASSERT_FALSE(ExFat.empty()) << Drives.Output;
    EXPECT_TRUE(Has(Fat, "\"mounted\":true")) << Fat;
    EXPECT_TRUE(Has(Fat, "\"label\":\"PHOTOS\"")) << Fat;
    EXPECT_TRUE(Has(Fat, "\"partition_name\":\"Photos\"")) << Fat;
    EXPECT_TRUE(Has(Fat, "\"size\":\"96.00 MB\"")) << Fat;
    EXPECT_TRUE(Has(Fat, "\"device_sectors\":196608")) << Fat;
    EXPECT_TRUE(Has(ExFat, "\"mounted\":true")) << ExFat;
    EXPECT_TRUE(Has(ExFat, "\"fat\":\"exFAT\"")) << ExFat;
    EXPECT_TRUE(Has(ExFat, "\"label\":\"VIDEOS\"")) << ExFat;

    CommandResult Save = RunCli({"save", Loop.Device, "--volume", "1", "--to", Dir.File("out"), "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    EXPECT_EQ(Photo, ReadLocal(Dir.File("out") + "/IMG_0001.JPG"));
    CommandResult Info = RunCli({"info", Loop.Device, "--volume", "2"});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_EQ("4096", InfoValue(Info.Output, "bytes per sector")) << Info.Output;
    EXPECT_EQ("VIDEOS", InfoValue(Info.Output, "label")) << Info.Output;
}

// exFAT of 4096-byte sectors (mkfs.exfat on a 4Kn disk takes its sector size), filled by a
// real driver, read from the image file: ls, save byte for byte, info.
TEST_F(FourKnDisk, ExFATImageOf4096ByteSectors) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "mkfs.exfat missing";
    if (std::string Why = ExFATMount::Unavailable(); !Why.empty())
        GTEST_SKIP() << Why;
    const std::string Backing = Dir.File("4kn-exfat.img");
    ASSERT_TRUE(RunCommand({"truncate", "-s", "64M", Backing}).ExitStatus == 0);
    {
        FourKnLoop Loop(Backing);
        if (Loop.Device.empty())
            GTEST_SKIP() << "losetup --sector-size 4096 is not available";
        CommandResult Format = RunCommand({"mkfs.exfat", "-L", "CLIPS", Loop.Device});
        ASSERT_EQ(0, Format.ExitStatus) << Format.Output;
    }
    const std::string Clip = Pattern(300000, 5);
    {
        ExFATMount Mounted(Backing);
        Mounted.PutFile("DCIM/CLIP0001.MP4", Clip);
    }
    CommandResult Info = RunCli({"info", Backing});
    ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
    EXPECT_EQ("4096", InfoValue(Info.Output, "bytes per sector")) << Info.Output;
    CommandResult Ls = RunCli({"ls", Backing, "-r"});
    ASSERT_EQ(0, Ls.ExitStatus) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "CLIP0001.MP4")) << Ls.Output;
    CommandResult Save = RunCli({"save", Backing, "--to", Dir.File("out"), "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    EXPECT_EQ(Clip, ReadLocal(Dir.File("out") + "/DCIM/CLIP0001.MP4"));
}

// A 4096-byte-sector card formatted again with smaller clusters: its old photo folder, written
// with 128 KiB clusters (32 of its sectors, 256 of 512 bytes), is read with that geometry and
// its photos saved whole.
TEST(LargeSectorsScan, OldFoldersOfLargeClustersAreReadWithTheirGeometry) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = 12;
    O.SectorSize = 4096;
    O.SectorsPerCluster = 32;
    O.SizeKiB = 16384;
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    Img.Mmd("DCIM/100PHOTO");
    const std::string First = Jpeg(200000), Second = Jpeg(150000);
    Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", First);
    Img.PutFile("DCIM/100PHOTO/IMG_0002.JPG", Second);
    CommandResult Format =
        RunCommand({"mkfs.fat", "-F", "12", "-S", "4096", "-s", "2", "--invariant", Img.Path()});
    ASSERT_EQ(0, Format.ExitStatus) << Format.Output;
    CommandResult Scan = RunCli({"scan", Img.Path(), "--json", "--quiet"});
    ASSERT_EQ(0, Scan.ExitStatus) << Scan.Output;
    EXPECT_TRUE(Has(Scan.Output, "\"geometry\":\"256 sectors per cluster")) << Scan.Output;
    CommandResult Save = RunCli({"save", Img.Path(), "--to", Dir.File("lost"), "--lost", "--quiet"});
    ASSERT_EQ(0, Save.ExitStatus) << Save.Output;
    bool Saved = false;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Dir.File("lost")))
        if (Entry.path().filename() == "IMG_0001.JPG") {
            EXPECT_EQ(First, ReadLocal(Entry.path()));
            Saved = true;
        }
    EXPECT_TRUE(Saved) << Save.Output;
}
