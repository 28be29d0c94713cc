/*
 * Checks the DiskTable singleton and the Windows 9x sector paths. A fake sysfs tree of folders and
 * symlinks is fed to ScanSysfs, which should list only whole disks, in natural name order, as /dev
 * paths with their removable and CD-ROM kinds. Image files added with AddImage must stay behind
 * the block devices across rescans. Drive numbers map 128 onward to table indices and 0 and 1 to
 * the floppy paths. The Legacy tests cover the version check and four operations that must report
 * failure under every switch setting.
 */
#include "sector/DiskTable.h"
#include "sector/LegacySectorAccess.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// A fake /sys/block: plain folders for some devices, symlinks into a device tree for others,
// as the kernel shows them.
class FakeSysfs {
public:
    // The block folder is created at once, so a table scanned before any device is added still
    // finds an existing /sys/block.
    explicit FakeSysfs(const fs::path& Root) : Root(Root) { fs::create_directories(Root / "block"); }

    // A removable file is written only when Removable is given; dm-0 gets none. BackingFile adds
    // loop/backing_file, which makes a loop device look bound to a file.
    void Folder(const std::string& Name, const char* Removable = nullptr, bool BackingFile = false) {
        fs::path Dir = Root / "block" / Name;
        fs::create_directories(Dir);
        if (Removable)
            std::ofstream(Dir / "removable") << Removable << "\n";
        if (BackingFile) {
            fs::create_directories(Dir / "loop");
            std::ofstream(Dir / "loop" / "backing_file") << "/tmp/some.img\n";
        }
    }
    // A device whose sysfs entry links to Target (relative to /sys/block), removable file in
    // the device folder the link leads to.
    void Linked(const std::string& Name, const std::string& Target, const char* Removable) {
        // Target is resolved against the block folder, so the real device folder sits under the
        // fake tree's devices path. The relative symlink leads there, and the bus names in that
        // path (usb, ata, mmc) are what the scan sees.
        fs::path Device = Root / "block" / Target;
        fs::create_directories(Device);
        std::ofstream(Device / "removable") << Removable << "\n";
        fs::create_directory_symlink(Target, Root / "block" / Name);
    }

    fs::path Root;
};

// Lists entry paths in table index order, which is also drive-number order from 128 onward.
std::vector<std::string> Paths(const DiskTable& Table) {
    std::vector<std::string> Out;
    for (size_t I = 0; I < Table.Count(); ++I)
        Out.push_back(Table.Get(I)->Path);
    return Out;
}

class DiskTableTest : public ::testing::Test {
protected:
    // The table is a singleton: it is cleared before and after each test so entries never carry
    // over.
    void SetUp() override { DiskTable::Instance().Clear(); }
    void TearDown() override { DiskTable::Instance().Clear(); }
};

// The expected list leaves out ram0, ram15, zram0 and the unbound loop0. Bound loop devices are
// sorted by number, loop2 before loop10, and cciss!c0d0 becomes /dev/cciss/c0d0.
TEST_F(DiskTableTest, ScanSysfsListsWholeDisksInNameOrderWithTheirKinds) {
    TempDir Dir;
    FakeSysfs Sys(Dir.Path() / "sys");
    Sys.Folder("sda", "0");
    Sys.Linked("sdb", "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "0");
    Sys.Linked("sdc", "../devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdc", "0");
    Sys.Folder("sdd", "1");
    Sys.Linked("mmcblk0", "../devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "0");
    Sys.Folder("nvme0n1", "0");
    Sys.Folder("sr0", "1");
    Sys.Folder("ram0", "0");
    Sys.Folder("ram15", "0");
    Sys.Folder("zram0", "0");
    Sys.Folder("loop0", "0");              // not bound to a file
    Sys.Folder("loop2", "0", true);
    Sys.Folder("loop10", "0", true);
    Sys.Folder("cciss!c0d0", "0");
    Sys.Folder("dm-0");                     // no removable file: fixed

    DiskTable& Table = DiskTable::Instance();
    Table.ScanSysfs(Sys.Root.string(), "/dev");
    // Entries follow the natural order of the sysfs names, so sdc, reached only through a link,
    // still sits between sdb and sdd.
    std::vector<std::string> Expected = {
        "/dev/cciss/c0d0", "/dev/dm-0", "/dev/loop2", "/dev/loop10", "/dev/mmcblk0",
        "/dev/nvme0n1", "/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sr0"};
    ASSERT_EQ(Expected, Paths(Table));

    struct Kind {
        const char* Path;
        bool Removable;
        bool CdRom;
    } Kinds[] = {
        {"/dev/cciss/c0d0", false, false}, {"/dev/dm-0", false, false},
        {"/dev/loop2", false, false},      {"/dev/mmcblk0", true, false}, // hangs off MMC
        {"/dev/nvme0n1", false, false},    {"/dev/sda", false, false},
        {"/dev/sdb", true, false},                                        // hangs off USB
        {"/dev/sdc", false, false},        {"/dev/sdd", true, false},     // says removable
        {"/dev/sr0", true, true},
    };
    // Each expected kind is looked up by index, then read back through drive number 128 + index,
    // so the drive-number mapping is checked too.
    for (const Kind& K : Kinds) {
        auto Paths_ = Paths(Table);
        size_t Index = std::find(Paths_.begin(), Paths_.end(), K.Path) - Paths_.begin();
        ASSERT_LT(Index, Table.Count()) << K.Path;
        // mmcblk0 and sdb are removable because of the bus in their link path, though their
        // removable files say 0. sdc, linked through ATA, stays fixed.
        const DiskEntry* Entry = Table.ForDriveNumber(static_cast<uint8_t>(128 + Index));
        ASSERT_NE(nullptr, Entry);
        EXPECT_EQ(K.Removable, Entry->Removable) << K.Path;
        EXPECT_EQ(K.CdRom, Entry->CdRom) << K.Path;
        EXPECT_FALSE(Entry->IsImage) << K.Path;
        // Every scanned device gets an opener, even though nothing is opened here.
        EXPECT_TRUE(static_cast<bool>(Entry->Open)) << K.Path;
    }
}

// Images added before the first scan take indices 0 and 1. After the scan they come behind
// /dev/sdb, and each scan changes Generation.
TEST_F(DiskTableTest, ImagesFollowTheBlockDevicesAlsoWhenAddedBeforeARescan) {
    TempDir Dir;
    FakeSysfs Sys(Dir.Path() / "sys");
    Sys.Folder("sdb", "1");
    DiskTable& Table = DiskTable::Instance();
    EXPECT_EQ(0, Table.AddImage("/images/first.img"));
    EXPECT_EQ(1, Table.AddImage("/images/second.img"));
    uint32_t Before = Table.Generation();
    Table.ScanSysfs(Sys.Root.string(), "/dev");
    EXPECT_NE(Before, Table.Generation());
    std::vector<std::string> Expected = {"/dev/sdb", "/images/first.img", "/images/second.img"};
    EXPECT_EQ(Expected, Paths(Table));
    Sys.Folder("sda", "0");
    Table.ScanSysfs(Sys.Root.string(), "/dev"); // a rescan replaces the devices, keeps images
    Expected = {"/dev/sda", "/dev/sdb", "/images/first.img", "/images/second.img"};
    EXPECT_EQ(Expected, Paths(Table));
    // After the rescan, index 2 is first.img, and image entries are marked removable.
    EXPECT_TRUE(Table.Get(2)->IsImage);
    EXPECT_TRUE(Table.Get(2)->Removable);
}

// A root that does not exist leaves the table empty and gives no error.
TEST_F(DiskTableTest, AMissingSysfsGivesNoDevices) {
    DiskTable::Instance().ScanSysfs("/nonexistent/sys", "/dev");
    EXPECT_EQ(0u, DiskTable::Instance().Count());
}

// Of 130 images only 128 fit, one for each of drive numbers 128 to 255. The next AddImage returns
// -1. Numbers 0 and 1 name the floppy paths, and other numbers below 128 have no entry.
TEST_F(DiskTableTest, DriveNumbers) {
    DiskTable& Table = DiskTable::Instance();
    for (int I = 0; I < 130; ++I)
        Table.AddImage("/images/" + std::to_string(I) + ".img");
    EXPECT_EQ(128u, Table.Count()); // drive numbers 128..255
    EXPECT_EQ(-1, Table.AddImage("/images/more.img"));
    EXPECT_EQ("/images/0.img", Table.ForDriveNumber(128)->Path);
    EXPECT_EQ("/images/127.img", Table.ForDriveNumber(255)->Path);
    EXPECT_EQ(Table.FloppyPaths[0], Table.ForDriveNumber(0)->Path);
    EXPECT_EQ(Table.FloppyPaths[1], Table.ForDriveNumber(1)->Path);
    for (int N : {2, 3, 80, 127})
        EXPECT_EQ(nullptr, Table.ForDriveNumber(static_cast<uint8_t>(N))) << N;
}

// Runs of digits compare by value, so nvme2n1 sorts before nvme10n1. In the expected order loop01
// comes before loop1.
TEST(NaturalLessTest, DigitsCompareByValue) {
    std::vector<std::string> Names = {"sdb", "loop10", "sda", "loop2", "nvme10n1", "nvme2n1",
                                      "loop1", "sr0", "mmcblk0", "loop01"};
    std::sort(Names.begin(), Names.end(), NaturalLess);
    std::vector<std::string> Expected = {"loop01", "loop1", "loop2", "loop10", "mmcblk0",
                                         "nvme2n1", "nvme10n1", "sda", "sdb", "sr0"};
    EXPECT_EQ(Expected, Names);
}

// ---- Windows 9x paths ------------------------------------------------------------------

TEST(LegacySectorAccessTest, IsWin95OSR2OrLater) {
    // Platform, Major and Minor are the version fields; Service is the service-pack string.
    struct Case {
        uint32_t Platform, Major, Minor;
        const char* Service;
        bool Expected;
    } Cases[] = {
        {1, 4, 0, "", false},    // Windows 95
        {1, 4, 0, "A", false},   // Windows 95 SP1
        {1, 4, 0, "B", true},    // Windows 95 OSR2
        {1, 4, 0, " B ", true},  // the service string trimmed of blanks
        {1, 4, 0, "C", false},   // OSR2.5 reports C
        {1, 4, 0, "BB", false},
        {1, 4, 10, "", true},    // Windows 98
        {1, 4, 10, " A ", true}, // Windows 98 SE
        {1, 4, 90, "", true},    // Windows Me
        {1, 3, 95, "", false},
        {1, 5, 0, "", false},
        {2, 4, 0, "B", false},   // NT 4 is not of the family
        {2, 5, 1, "", false},
        {0, 4, 10, "", false},
    };
    // Only platform 1 with major version 4 passes. Minor 0 passes only when the service string,
    // with blanks trimmed, is exactly B; the tested minors 10 and 90 pass with any string.
    for (const Case& C : Cases) {
        OsVersionRecord V;
        V.PlatformId = C.Platform;
        V.MajorVersion = C.Major;
        V.MinorVersion = C.Minor;
        V.CSDVersion = C.Service;
        EXPECT_EQ(C.Expected, Legacy::IsWin95OSR2OrLater(V))
            << C.Platform << " " << C.Major << "." << C.Minor << " '" << C.Service << "'";
    }
}

// Every read and geometry call must return false, both with all three switches on and with all
// off.
TEST(LegacySectorAccessTest, TheFourOperationsFailWhateverTheSwitches) {
    std::vector<unsigned char> Buffer(512);
    for (bool On : {true, false}) {
        Legacy::UseINT13 = Legacy::UseINT13EXT = Legacy::UseINT25 = On;
        DiskGeometry G;
        EXPECT_FALSE(Legacy::ReadPhysicalSectors(128, 0, 1, Buffer.data(), true));
        EXPECT_FALSE(Legacy::ReadPhysicalSectors(0, 0, 1, Buffer.data(), false));
        EXPECT_FALSE(Legacy::ReadLogicalSectors(3, 0, 1, Buffer.data()));
        EXPECT_FALSE(Legacy::GetPhysicalGeometry(128, G));
        EXPECT_FALSE(Legacy::GetPhysicalGeometry(0, G));
        EXPECT_FALSE(Legacy::GetLogicalGeometry(3, G));
    }
    // Leaves all three switches on for the tests that run afterwards.
    Legacy::UseINT13 = Legacy::UseINT13EXT = Legacy::UseINT25 = true;
}

} // namespace
