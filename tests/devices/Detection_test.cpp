/*
 * Exercises device and drive detection against disk images built by DetectionImages.h and against
 * byte buffers held in memory. Each test fills the disk table with images or DiskEntry openers and
 * builds the letter-window volume table from it. It then runs DetectDevices, followed by
 * DetectDrives on each device as ScanDevices does, and checks numbers, sizes, descriptions and the
 * mounted FAT drives. The fixture makes one four-volume image per suite and clears the lists,
 * hooks and the shared sector tables around every test. The last tests check the description text
 * helpers and the sysfs model lookup on their own.
 */
#include "devices/DriveDescription.h"
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/Log.h"
#include "ui/MessageBox.h"
#include "sector/SectorAccess.h"
#include "ui/StatusDialogView.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "sector/VolumeTable.h"
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Every test starts from empty tables, with the floppies pointed at nothing.
class DetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before each test as well as after, so a test never starts from tables that an
        // earlier test left filled.
        ResetTables();
    }
    void TearDown() override {
        // The lists are cleared before the tables they were detected from are reset. The log hook
        // and message pump are dropped because tests install lambdas that capture their own
        // locals, which would dangle once the test ends.
        Drives.Clear();
        Devices.Clear();
        SetLogHook(nullptr);
        SetMessagePump(nullptr);
        ResetTables();
    }
    static void ResetTables() {
        ResetSectorTables();
        // Paths that cannot exist make both floppy slots yield no device, so device counts hold
        // only what a test adds.
        DiskTable::Instance().FloppyPaths[0] = "/nonexistent/fd0";
        DiskTable::Instance().FloppyPaths[1] = "/nonexistent/fd1";
    }
    // Detection as the main window runs it.
    void ScanDevices() {
        // Both lists are emptied first so a second scan does not append to the first. Drives are
        // detected per device in device order, and that order fixes the drive indexes the tests
        // check.
        Devices.Clear();
        Drives.Clear();
        Devices.DetectDevices(nullptr);
        for (int I = 0; I < Devices.Count(); ++I)
            Drives.DetectDrives(*Devices.Items(I));
    }
    // Treats every detected drive as a TFATdrive; the tests only read FAT fields through it.
    TFATdrive& Drive(int Index) { return *static_cast<TFATdrive*>(Drives.Items(Index)); }

    // The image is built once per suite. A failed build is recorded rather than thrown, so only
    // the tests that need it fail, each through its own assert on FourVolumeImageMade.
    static void SetUpTestSuite() {
        Scratch = new TempDir;
        FourVolumeImage = Scratch->File("four.img");
        FourVolumeImageMade = MakeFourVolumeImage(FourVolumeImage, Scratch->Path().string());
    }
    static void TearDownTestSuite() {
        delete Scratch;
        Scratch = nullptr;
    }

    static TempDir* Scratch;
    static std::string FourVolumeImage;
    static bool FourVolumeImageMade;
    ScriptedMessageBox Boxes; // answers Abort to the read-error prompt
    TDeviceList Devices;
    TDriveList Drives;
};

TempDir* DetectionTest::Scratch = nullptr;
std::string DetectionTest::FourVolumeImage;
bool DetectionTest::FourVolumeImageMade = false;

// FAT volume labels are padded with spaces to eleven characters. Only trailing spaces are cut, so
// "WHOLE" followed by six spaces compares equal to "WHOLE".
std::string Trimmed(std::string Text) {
    while (!Text.empty() && Text.back() == ' ')
        Text.pop_back();
    return Text;
}

TEST_F(DetectionTest, FourVolumeImageThroughTheDiskAndThroughItsVolumes) {
    ASSERT_TRUE(FourVolumeImageMade) << "sfdisk, mkfs.fat or mcopy failed";
    // Order matters: the disk table must hold the image before BuildVolumeTable derives letter
    // windows from it, and both must be filled before ScanDevices reads them.
    DiskTable::Instance().AddImage(FourVolumeImage);
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    ScanDevices();

    // The image as physical disk 128, then its four volumes as C: to F:.
    ASSERT_EQ(5, Devices.Count());
    TDevice& Disk = *Devices.Items(0);
    EXPECT_EQ(0, Disk.Kind);
    EXPECT_EQ(128, Disk.DriveNumber);
    EXPECT_EQ(1, Disk.HasPartitionTable);
    EXPECT_EQ(2, Disk.MediaClass);
    EXPECT_EQ(1, Disk.DeviceFlags);
    EXPECT_EQ(512, Disk.BytesPerSector);
    // Every sector of the image, those past its last whole cylinder of 255 * 63 too.
    EXPECT_EQ(FourVolumeImageSectors, Disk.TotalSectors);
    // Three spaces stand where a letter would be, since a physical disk has none.
    EXPECT_EQ("   (84.00 MB)", Disk.Description);
    EXPECT_EQ(FourVolumeImage, Devices.Describe(0).Path);
    EXPECT_TRUE(Devices.Describe(0).IsImage);
    EXPECT_EQ(uint64_t(FourVolumeImageSectors) * 512, Devices.Describe(0).Bytes);

    std::vector<TestVolume> Layout = FourVolumeLayout();
    const char* FatNames[] = {"FAT12", "FAT16", "FAT16", "FAT32"};
    for (int V = 0; V < 4; ++V) {
        TDevice& Volume = *Devices.Items(1 + V);
        SCOPED_TRACE(Layout[V].Label);
        EXPECT_EQ(1, Volume.Kind);
        // Letters count from 1 = A:, so V = 0 gives 3 = C: and V = 3 gives 6 = F:.
        EXPECT_EQ(3 + V, Volume.DriveNumber);
        EXPECT_EQ(0, Volume.HasPartitionTable);
        EXPECT_EQ(2, Volume.MediaClass);
        EXPECT_EQ(1, Volume.DeviceFlags);
        EXPECT_EQ(Layout[V].Sectors, Volume.TotalSectors);
        EXPECT_EQ(std::string(" ") + char('C' + V) + ":", Volume.Description.substr(0, 3));
        // This volume's letter window: its byte offset and length inside the image must equal the
        // layout's Start and Sectors times 512.
        const VolumeEntry* Window = VolumeTable::Instance().ForLetter(static_cast<uint8_t>(3 + V));
        ASSERT_NE(nullptr, Window);
        EXPECT_EQ(uint64_t(Layout[V].Start) * 512, Window->Offset);
        EXPECT_EQ(uint64_t(Layout[V].Sectors) * 512, Window->Length);
        const DriveDescription& About = Devices.Describe(1 + V);
        EXPECT_EQ(3 + V, About.Letter);
        EXPECT_EQ(FourVolumeImage, About.Path);
        EXPECT_EQ(Window->Offset, About.Offset);
        EXPECT_EQ(FatNames[V], About.FileSystem);
        EXPECT_EQ(Layout[V].Label, About.Label);
        // Line joins the image's file name, the window's size text, the FAT type and the quoted
        // label, with two spaces between parts.
        EXPECT_EQ("four.img  " + DriveDescription::SizeText(Window->Length) + "  " + FatNames[V] +
                      "  \"" + Layout[V].Label + "\"",
                  About.Line());
    }

    // P1, P2, L1, L2 through the partition table, then the same four read as whole volumes.
    ASSERT_EQ(8, Drives.Count());
    // Drives 0 to 3 come from device 0's partition table and start at each partition's Start
    // sector. Drives 4 to 7 come from volume devices 1 to 4 (I − 3) and start at sector 0. For
    // example, I = 5 reads device 2, the D: window, with Layout[1].
    for (int I = 0; I < 8; ++I) {
        const TestVolume& V = Layout[I % 4];
        SCOPED_TRACE(std::to_string(I) + " " + V.Label);
        TFATdrive& D = Drive(I);
        EXPECT_EQ(Devices.Items(I < 4 ? 0 : I - 3), D.Device);
        uint32_t First = I < 4 ? V.Start : 0;
        EXPECT_EQ(int32_t(First), D.BootSector);
        EXPECT_EQ(int32_t(First), D.SectorOffset);
        EXPECT_EQ(V.Sectors, D.SectorCount);
        // Only the state bit with value 4 may be set; every other bit must be clear.
        EXPECT_EQ(0, D.StateFlags & ~4);
        // FATType is 1, 2 or 3 for FAT12, FAT16 and FAT32.
        EXPECT_EQ(V.FatBits == 12 ? 1 : V.FatBits == 16 ? 2 : 3, D.FATType);
        EXPECT_EQ(V.Label, Trimmed(D.VolumeLabel));
        std::vector<std::string> Names = RootFileNames(D);
        ASSERT_EQ(1u, Names.size());
        // Root entries come back as 8.3 names: the label padded with six spaces fills the
        // eight-character name, then the TXT extension follows.
        EXPECT_EQ(V.Label + "      TXT", Names[0]);
    }
    // Every read succeeded, so no error prompt was raised.
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DetectionTest, UnpartitionedImageIsOneWholeVolume) {
    std::string Image = Scratch->File("whole.img");
    // 20480 sectors make a 10 MiB FAT16 volume with no partition table.
    ASSERT_TRUE(MakeWholeFatImage(Image, 20480, 16, "WHOLE"));
    DiskTable::Instance().AddImage(Image);
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    ASSERT_EQ(1u, VolumeTable::Instance().Entries().size());
    const VolumeEntry& Window = VolumeTable::Instance().Entries()[0];
    // The only volume gets C: (3) and spans the whole file from offset 0.
    EXPECT_EQ(3, Window.Letter);
    EXPECT_EQ(0u, Window.Offset);
    EXPECT_EQ(20480u * 512, Window.Length);

    ScanDevices();
    // The disk itself, plus its one letter.
    ASSERT_EQ(2, Devices.Count());
    // The disk's boot sector holds no partition entries, so only the letter yields the drive.
    ASSERT_EQ(1, Drives.Count());
    TFATdrive& D = Drive(0);
    EXPECT_EQ(Devices.Items(1), D.Device);
    EXPECT_EQ(0, D.BootSector);
    EXPECT_EQ(0, D.SectorOffset);
    // Read as a whole, the drive covers every sector the letter device reports.
    EXPECT_EQ(Devices.Items(1)->TotalSectors, D.SectorCount);
    EXPECT_EQ(2, D.FATType);
    EXPECT_EQ("WHOLE", Trimmed(D.VolumeLabel));
    EXPECT_EQ(std::vector<std::string>{"WHOLE   TXT"}, RootFileNames(D));
}

TEST_F(DetectionTest, ImageVolumesFollowTheOrderOfTheImages) {
    ASSERT_TRUE(FourVolumeImageMade);
    std::string Whole = Scratch->File("second.img");
    ASSERT_TRUE(MakeWholeFatImage(Whole, 8192, 12, "SECOND"));
    // Whole is listed before the four-volume image, so it takes C: and the four volumes take D: to
    // G:, letters 4 to 7.
    LoadSystemTables({Whole, FourVolumeImage}, Scratch->File("no-sysfs"), "/dev");
    const auto& Entries = VolumeTable::Instance().Entries();
    ASSERT_EQ(5u, Entries.size());
    EXPECT_EQ(Whole, Entries[0].Path);
    for (int I = 1; I < 5; ++I) {
        EXPECT_EQ(3 + I, Entries[I].Letter);
        EXPECT_EQ(FourVolumeImage, Entries[I].Path);
        EXPECT_EQ(uint64_t(FourVolumeLayout()[I - 1].Start) * 512, Entries[I].Offset);
    }
}

TEST_F(DetectionTest, LogicalProbeTakesOnlyRemovableFATVolumes) {
    ASSERT_TRUE(FourVolumeImageMade);
    std::string Blank = Scratch->File("blank.img");
    // A 4 MiB file of zeros: a removable window with no file system.
    ASSERT_TRUE(RunShell("truncate -s 4M '" + Blank + "'"));
    auto& Volumes = VolumeTable::Instance();
    const TestVolume P1 = FourVolumeLayout()[0];
    // Only a window whose drive type is removable and whose first sector holds a FAT volume
    // becomes a device. C: fails the first test and D: the second.
    Volumes.AddWindow(FourVolumeImage, uint64_t(P1.Start) * 512, uint64_t(P1.Sectors) * 512,
                      DriveType::Fixed);                       // C: FAT on a fixed disk
    Volumes.AddWindow(Blank, 0, 4u << 20, DriveType::Removable); // D: no file system
    Volumes.AddWindow(FourVolumeImage, uint64_t(P1.Start) * 512, uint64_t(P1.Sectors) * 512,
                      DriveType::Removable);                   // E: accepted
    Devices.DetectDevices(nullptr);
    ASSERT_EQ(1, Devices.Count());
    // E: is letter 5, the only device kept.
    EXPECT_EQ(5, Devices.Items(0)->DriveNumber);
    EXPECT_EQ(" E:   (7.84 MB)", Devices.Items(0)->Description);
}

TEST_F(DetectionTest, UnreadableSectorZeroYieldsNoDrive) {
    for (bool Removable : {true, false}) {
        SCOPED_TRACE(Removable ? "removable: silent" : "fixed: asks first");
        ResetTables();
        Boxes.Shown.clear();
        // One cylinder of 255 × 63 = 16065 sectors, with a partition entry written into sector 0,
        // which is then made unreadable.
        auto Memory = std::make_shared<MemoryByteSource>(std::vector<uint8_t>(16065 * 512));
        PutEntry(Memory->Bytes, 0, 0, 0x06, 63, 1000);
        // Sector 0 fails every read, so neither the read-ahead probe nor the partition table can
        // be read.
        Memory->BadSectors = {0};
        DiskEntry Entry;
        Entry.Removable = Removable;
        // Each open gets a new view onto the same shared bytes, so every reopen of the disk meets
        // the same bad sector.
        Entry.Open = [Memory]() -> std::unique_ptr<ByteSource> {
            return std::make_unique<SharedMemoryView>(Memory);
        };
        DiskTable::Instance().Add(std::move(Entry));
        ScanDevices();
        ASSERT_EQ(1, Devices.Count());
        EXPECT_EQ(0u, Devices.Items(0)->ReadAhead); // the read-ahead probe failed silently
        EXPECT_EQ(0, Drives.Count());
        // On a removable disk an unreadable sector 0 is passed over silently. On a fixed disk it
        // shows exactly one prompt, whose text starts with the "Read error|" caption.
        if (Removable) {
            EXPECT_TRUE(Boxes.Shown.empty());
        } else {
            ASSERT_EQ(1u, Boxes.Shown.size());
            EXPECT_EQ(0u, Boxes.Shown[0].find("Read error|"));
            EXPECT_NE(std::string::npos, Boxes.Shown[0].find("Cannot read sector 0 of "));
        }
    }
}

TEST_F(DetectionTest, ExtendedChainThatLinksBackEnds) {
    auto Memory = std::make_shared<MemoryByteSource>(std::vector<uint8_t>(4096 * 512));
    // The extended partition starts at sector 1000. Inside an EBR, the volume entry's start is
    // relative to that EBR and the link entry's start to the extended partition: 1000 + 10 = 1010,
    // next EBR 1000 + 1000 = 2000, then 2000 + 10 = 2010. The last link leads back to 1000 + 0.
    PutEntry(Memory->Bytes, 0, 0, 0x05, 1000, 3000);
    PutEntry(Memory->Bytes, 1000, 0, 0x06, 10, 100);
    PutEntry(Memory->Bytes, 1000, 1, 0x05, 1000, 100); // second EBR at 2000
    PutEntry(Memory->Bytes, 2000, 0, 0x0B, 10, 100);
    PutEntry(Memory->Bytes, 2000, 1, 0x05, 0, 100);    // back to the first EBR
    DiskEntry Entry;
    Entry.Removable = true;
    Entry.Open = [Memory]() -> std::unique_ptr<ByteSource> { return std::make_unique<SharedMemoryView>(Memory); };
    DiskTable::Instance().Add(std::move(Entry));
    ScanDevices();
    ASSERT_EQ(1, Devices.Count());
    // Both volumes once, in chain order; their zeroed boot sectors fail to mount but stay.
    ASSERT_EQ(2, Drives.Count());
    EXPECT_EQ(1010, Drive(0).BootSector);
    EXPECT_EQ(2010, Drive(1).BootSector);
    EXPECT_EQ(100u, Drive(1).SectorCount);
}

TEST_F(DetectionTest, ProbesEveryNumberAndLogsItsSteps) {
    ASSERT_TRUE(FourVolumeImageMade);
    DiskTable::Instance().AddImage(FourVolumeImage);
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    unsigned Pumps = 0;
    // Every message-pump call is counted; detection pumps once per probed number or letter.
    SetMessagePump([&] { ++Pumps; });
    std::vector<std::string> Lines;
    // Only level-1 log lines are kept.
    SetLogHook([&](const std::string& Text, int Level) {
        if (Level == 1)
            Lines.push_back(Text);
    });
    // Records every text change of the dialog as its caption and four labels joined by "|".
    struct RecordingView : StatusDialogView {
        std::vector<std::string> Texts;
        void TextsChanged(const TStatusDialog& D) override {
            Texts.push_back(D.Caption() + "|" + D.Label(1) + "|" + D.Label(2) + "|" + D.Label(3) + "|" +
                            D.Label(4));
        }
    } View;
    TStatusDialog Dialog;
    // Labels 3 and 4 are set here and must survive detection, which rewrites only the caption and
    // labels 1 and 2.
    Dialog.Setup("", "", "", "line 3", "line 4", false, false);
    Dialog.SetView(&View);
    // Unlike ScanDevices, this passes the dialog so that its texts are updated.
    Devices.DetectDevices(&Dialog);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    // The 256 physical numbers 0 to 255, then the four letters C: to F: that carry the image's
    // volumes: 260 calls.
    EXPECT_EQ(256u + 4u, Pumps); // every physical number, every letter with a volume
    ASSERT_EQ(256u + 4u, View.Texts.size());
    EXPECT_EQ("Detecting drives|Checking disk 0|Please wait...|line 3|line 4", View.Texts[0]);
    EXPECT_EQ("Detecting drives|Checking disk 255|Please wait...|line 3|line 4", View.Texts[255]);
    // Entry 256 is the first letter probe, right after the last disk number.
    EXPECT_EQ("Detecting drives|Checking drive C:\\|Please wait...|line 3|line 4", View.Texts[256]);
    EXPECT_EQ("Detecting drives|Checking drive F:\\|Please wait...|line 3|line 4", View.Texts[259]);
    ASSERT_GE(Lines.size(), 6u);
    EXPECT_EQ("detect devices...", Lines[0]);
    // The second line names the device by its description, whose size part begins with three
    // spaces.
    EXPECT_EQ("detect drives on device    (84.00 MB)...", Lines[1]);
}

// Volumes smaller than a cylinder of 255 heads and 63 sectors, or not ending on one, have
// their real size: a 4 MiB volume is not "0.00 MB" with 0 sectors, a 40 MiB one not 39.22 MB,
// and the drive read as a whole covers every sector.
TEST_F(DetectionTest, SizesAreTheVolumesRealSizeNotWholeCylinders) {
    const std::string Small = Scratch->File("small.img"), Mid = Scratch->File("mid.img");
    ASSERT_TRUE(MakeWholeFatImage(Small, 8192, 12, "SMALL"));
    // 81920 sectors hold five whole cylinders of 16065, which is 80325 sectors or 39.22 MB, plus a
    // remainder. 8192 sectors hold no whole cylinder at all.
    ASSERT_TRUE(MakeWholeFatImage(Mid, 81920, 16, "MID"));
    LoadSystemTables({Small, Mid}, Scratch->File("no-sysfs"), "/dev");
    ScanDevices();
    ASSERT_EQ(4, Devices.Count()); // two disks, then C: and D:
    struct Want {
        uint32_t Sectors;
        const char* Description;
        const char* Line;
    } Wants[] = {{8192, "   (4.00 MB)", nullptr},
                 {81920, "   (40.00 MB)", nullptr},
                 {8192, " C:   (4.00 MB)", "small.img  4.00 MB  FAT12  \"SMALL\""},
                 {81920, " D:   (40.00 MB)", "mid.img  40.00 MB  FAT16  \"MID\""}};
    for (int I = 0; I < 4; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Wants[I].Sectors, Devices.Items(I)->TotalSectors);
        EXPECT_EQ(Wants[I].Description, Devices.Items(I)->Description);
        // Only the letter devices have a description line; the disks' entries are nullptr.
        if (Wants[I].Line) {
            EXPECT_EQ(Wants[I].Line, Devices.Describe(I).Line());
        }
    }
    for (int I = 0; I < Drives.Count(); ++I) {
        TFATdrive& D = Drive(I);
        SCOPED_TRACE(I);
        // Every drive is mounted and, read as a whole, covers its device's full sector count.
        EXPECT_EQ(D.Device->TotalSectors, D.SectorCount);
        EXPECT_NE(0, D.FATType) << "mounted";
    }
}

TEST(DriveDescriptionText, PartsAndNames) {
    DriveDescription D;
    D.Letter = 5;
    D.Path = "/dev/sdb";
    D.Model = "SanDisk Cruzer Blade";
    D.Offset = 1048576;
    D.Bytes = 8004829184;
    D.FileSystem = "FAT32";
    D.Label = "CANON";
    // Letter 5 is E:. 8004829184 / 2^30 = 7.455, shown as 7.46 GB. The offset 1048576 / 512 gives
    // sector 2048 in Details.
    EXPECT_EQ("E:", D.LetterText());
    EXPECT_EQ("/dev/sdb (SanDisk Cruzer Blade)  7.46 GB  FAT32  \"CANON\"", D.Line());
    EXPECT_EQ("drive E: (device /dev/sdb from byte 1048576, SanDisk Cruzer Blade, 7.46 GB, FAT32, "
              "label \"CANON\")",
              D.Named());
    EXPECT_EQ("Drive: E:\nDevice: /dev/sdb\nModel: SanDisk Cruzer Blade\nStarts at: sector 2048 "
              "(byte 1048576)\nSize: 7.46 GB (8004829184 bytes)\nFile system: FAT32\nLabel: \"CANON\"",
              D.Details());
    // An image without label or file system: its file name, the size, nothing else.
    DriveDescription Image;
    Image.Path = "/home/me/cards/blank.img";
    Image.IsImage = true;
    // Letter is left unset, so LetterText is empty and Named speaks of the disk by its image path.
    Image.Bytes = 4u << 20;
    EXPECT_EQ("blank.img  4.00 MB", Image.Line());
    EXPECT_EQ("the disk (image file /home/me/cards/blank.img, 4.00 MB)", Image.Named());
    EXPECT_EQ("", Image.LetterText());
}

TEST(DriveDescriptionText, ModelFromSysfs) {
    TempDir Sys;
    namespace fs = std::filesystem;
    auto Write = [](const fs::path& File, const std::string& Text) {
        fs::create_directories(File.parent_path());
        // Each file holds text as sysfs files do, with trailing spaces and a newline that
        // DeviceModel must strip.
        std::ofstream(File) << Text;
    };
    Write(Sys.Path() / "class/block/sdb/device/vendor", "SanDisk \n");
    Write(Sys.Path() / "class/block/sdb/device/model", "Cruzer Blade    \n");
    Write(Sys.Path() / "class/block/mmcblk0/device/name", "SD32G\n");
    Write(Sys.Path() / "class/block/loop3/loop/backing_file", "/srv/camera.img\n");
    // The device path's slash becomes '!' in the sysfs name, as the kernel names such block
    // devices.
    Write(Sys.Path() / "class/block/cciss!c0d0/device/model", "Smart Array\n");
    const std::string Root = Sys.Path().string();
    EXPECT_EQ("SanDisk Cruzer Blade", DeviceModel("/dev/sdb", Root));
    EXPECT_EQ("SD32G", DeviceModel("/dev/mmcblk0", Root));
    // A loop device is named by its backing file.
    EXPECT_EQ("loop of /srv/camera.img", DeviceModel("/dev/loop3", Root));
    EXPECT_EQ("Smart Array", DeviceModel("/dev/cciss/c0d0", Root));
    // With no sysfs entry, or a path outside /dev, the model is empty.
    EXPECT_EQ("", DeviceModel("/dev/sdz", Root));
    EXPECT_EQ("", DeviceModel("/home/me/card.img", Root));
}

TEST(DeviceDescription, SizesAndLetters) {
    // Sizes are sectors × 512 in binary units: 250000 gives 122.07 MB and 2880 gives 1.41 MB.
    // 2047999 gives 999.9995 MB, rounded to 1000.00 MB. 2048000 is exactly 1000 MiB and is shown
    // in GB as 0.98. 3915776 gives 1.87 GB. Kind 1 devices add their letter (5 → E:, 26 → Z:, 1 →
    // A:); kind 0 devices show none.
    struct Case {
        uint8_t Kind;
        uint8_t DriveNumber;
        uint32_t TotalSectors;
        const char* WithSize;
        const char* WithoutSize;
    } Cases[] = {
        {0, 129, 3915776, "   (1.87 GB)", ""},
        {1, 5, 250000, " E:   (122.07 MB)", " E:"},
        {0, 128, 2048000, "   (0.98 GB)", ""},
        {0, 128, 2047999, "   (1000.00 MB)", ""},
        {1, 26, 0, " Z:   (0.00 MB)", " Z:"},
        {1, 1, 2880, " A:   (1.41 MB)", " A:"},
    };
    // A decimal comma in the user's locale does not reach the texts.
    const char* Old = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer setlocale returns may be overwritten by its next call, so the name is copied
    // first. A null return falls back to "C".
    std::string Saved = Old ? Old : "C";
    // If this locale is not installed the call fails and the texts are checked under the saved
    // locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    TDeviceList List;
    for (const Case& C : Cases) {
        auto Device = std::make_unique<TDevice>();
        Device->Kind = C.Kind;
        Device->DriveNumber = C.DriveNumber;
        Device->TotalSectors = C.TotalSectors;
        List.Add(std::move(Device));
    }
    for (int I = 0; I < List.Count(); ++I) {
        EXPECT_EQ(Cases[I].WithSize, List.GetDescription(I, true)) << I;
        EXPECT_EQ(Cases[I].WithoutSize, List.GetDescription(I, false)) << I;
    }
    // An index one past the end yields an empty text.
    EXPECT_EQ("", List.GetDescription(List.Count(), true));
    EXPECT_EQ(2, List.IndexOf(List.Items(2)));
    EXPECT_EQ(-1, List.IndexOf(nullptr));
    std::setlocale(LC_NUMERIC, Saved.c_str());
}

} // namespace
