// Mount and geometry: agreement with mkfs.fat/fsck.fat/minfo on real images, the FAT type
// at the cluster-count boundaries, and broken boot sectors.
#include "fat/TFATDirectory.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/MemoryByteSource.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Shared base for the mount tests. The sector tables are reset before and after each test so that
// no state from one image carries into the next. Boxes records every message box shown, which the
// tests compare as "title|text" strings.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSectorTables(); }
    void TearDown() override { ResetSectorTables(); }
    TempDir Dir;
    ScriptedMessageBox Boxes;
    LogCapture Logs;
};

// Returns the first capture group of Pattern as an unsigned number. When the tool output does not
// match, it throws with both the pattern and the whole output, so a changed tool format fails with
// its context in view.
uint64_t Number(const std::string& Text, const std::string& Pattern) {
    std::smatch M;
    if (!std::regex_search(Text, M, std::regex(Pattern)))
        throw std::runtime_error("no match for '" + Pattern + "' in:\n" + Text);
    return std::stoull(M[1].str());
}

// Like Number, but keeps the capture as text, so a blank-padded volume label comes back exactly as
// printed.
std::string Quoted(const std::string& Text, const std::string& Pattern) {
    std::smatch M;
    if (!std::regex_search(Text, M, std::regex(Pattern)))
        throw std::runtime_error("no match for '" + Pattern + "' in:\n" + Text);
    return M[1].str();
}

// The four category nodes must exist with these names after any mount that got as far as setting
// them up, failed ones included. All and Deleted have no child list yet, while Lost and Searched
// start with an empty one.
void ExpectCategories(const TFATdrive& D) {
    ASSERT_TRUE(D.AllFiles && D.DeletedFiles && D.LostFiles && D.SearchedFiles);
    EXPECT_EQ("All Files", D.AllFiles->Name);
    EXPECT_EQ("Deleted Files", D.DeletedFiles->Name);
    EXPECT_EQ("Lost Files", D.LostFiles->Name);
    EXPECT_EQ("Searched Files", D.SearchedFiles->Name);
    EXPECT_FALSE(D.AllFiles->Children);
    EXPECT_FALSE(D.DeletedFiles->Children);
    ASSERT_TRUE(D.LostFiles->Children);
    EXPECT_TRUE(D.LostFiles->Children->empty());
    ASSERT_TRUE(D.SearchedFiles->Children);
    EXPECT_TRUE(D.SearchedFiles->Children->empty());
}

} // namespace

// ExpectType is the drive's FATType code, which the instances below give as 1, 2 and 3 for FAT12,
// FAT16 and FAT32.
struct RealCase {
    int FatType;
    uint64_t SizeKiB;
    int SectorsPerCluster;
    uint8_t ExpectType;
};

class RealGeometryTest : public GeometryTest, public ::testing::WithParamInterface<RealCase> {};

// Each geometry value is read back from fsck.fat or minfo on the same image, so the mount is
// checked against tools other than the code under test.
TEST_P(RealGeometryTest, AgreesWithFsckAndMinfo) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("fsck.fat") || !ToolAvailable("minfo"))
        GTEST_SKIP() << "dosfstools or mtools missing";
    const RealCase& C = GetParam();
    MkfsOptions O;
    O.FatType = C.FatType;
    O.SizeKiB = C.SizeKiB;
    O.SectorsPerCluster = C.SectorsPerCluster;
    O.Label = "STICK" + std::to_string(C.FatType);
    RealImage Img = RealImage::Create(Dir.File("v.img"), O);
    std::string Fsck = Img.FsckVerbose().Output;
    std::string Minfo = Img.Minfo().Output;

    // The last argument false lets message boxes show, so the empty Boxes.Shown check that follows
    // proves that a valid volume brings no message.
    ImageVolume V(Img.Path(), 0, false);
    ASSERT_TRUE(V.Mounted);
    const TFATdrive& D = *V.Drive;
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(C.ExpectType, D.FATType);
    // The entry width that fsck reports confirms that mkfs.fat built the requested type before the
    // drive's type code is compared.
    EXPECT_EQ(uint64_t(C.FatType), Number(Fsck, R"((\d+) bit entries)"));
    EXPECT_EQ(Number(Fsck, R"((\d+) bytes per cluster)"), D.BytesPerCluster);
    EXPECT_EQ(Number(Minfo, R"(cluster size: (\d+) sectors)"), D.SectorsPerCluster());
    EXPECT_EQ(Number(Fsck, R"((\d+) data clusters)"), D.ClusterCount);
    EXPECT_EQ(Number(Fsck, R"(Data area starts at byte \d+ \(sector (\d+)\))"), D.FirstDataSector);
    EXPECT_EQ(Number(Fsck, R"((\d+) sectors total)"), D.TotalSectors);
    EXPECT_EQ(Number(Fsck, R"(\(= (\d+) sectors\))"), uint64_t(D.FATSize));
    EXPECT_EQ(Number(Minfo, R"(fats: (\d+))"), D.NumberOfFATs());
    EXPECT_EQ(Quoted(Minfo, R"(disk label="([^"]*)\")"), D.VolumeLabel);
    if (C.FatType == 32) {
        EXPECT_EQ(Number(Minfo, R"(rootCluster=(\d+))"), D.RootCluster);
        // On FAT32 the root folder lives in the data area, so RootSector must be the first sector
        // of RootCluster.
        EXPECT_EQ(D.ClusterToSector(D.RootCluster), uint32_t(D.RootSector));
    } else {
        EXPECT_EQ(0u, D.RootCluster);
        EXPECT_EQ(Number(Fsck, R"(Root directory starts at byte \d+ \(sector (\d+)\))"), uint64_t(D.RootSector));
        // The root folder's entries are 32 bytes each, divided into 512-byte sectors: 512 entries
        // * 32 / 512 = 32 sectors.
        EXPECT_EQ(Number(Fsck, R"((\d+) root directory entries)") * 32 / 512, D.RootDirSectors);
    }
    // A freshly formatted volume: nothing but the root's end mark in the FAT.
    EXPECT_EQ(0, D.FATCopy);
    // On this fresh volume FATCopy is 0 and bit 4 of StateFlags is set; after a file is written
    // (the next test) FATCopy is 1 and the bit is clear.
    EXPECT_TRUE(D.StateFlags & 4);
    ExpectCategories(D);
    EXPECT_EQ(D.RootCluster, static_cast<const TFATDirectory&>(*D.AllFiles).FirstCluster);
    EXPECT_EQ(D.RootSector, static_cast<const TFATDirectory&>(*D.DeletedFiles).FirstSector);
}

// Two sizes for each FAT type; each test is named from type and size, for example Fat12_1440KiB,
// and these names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Mkfs, RealGeometryTest,
                         ::testing::Values(RealCase{12, 1440, 0, 1}, RealCase{12, 8000, 4, 1},
                                           RealCase{16, 16384, 0, 2}, RealCase{16, 65536, 8, 2},
                                           RealCase{32, 40000, 1, 3}, RealCase{32, 300000, 8, 3}),
                         [](const auto& Info) {
                             return "Fat" + std::to_string(Info.param.FatType) + "_" +
                                    std::to_string(Info.param.SizeKiB) + "KiB";
                         });

// The file system begins 2048 sectors into the image, and Img.Offset() passes that start to the
// volume so the boot sector is read there and not at byte 0.
TEST_F(GeometryTest, UsedFatIsFollowedAndVolumeAtAnOffsetMounts) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "dosfstools or mtools missing";
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.OffsetSectors = 2048;
    O.Label = "OFFSET";
    RealImage Img = RealImage::Create(Dir.File("o.img"), O);
    Img.PutFile("A.TXT", std::string(5000, 'a'));
    ImageVolume V(Img.Path(), Img.Offset(), false);
    ASSERT_TRUE(V.Mounted);
    EXPECT_EQ(2, V.Drive->FATType);
    // The label is compared with its blank padding to 11 characters, as the boot sector holds it.
    EXPECT_EQ("OFFSET     ", V.Drive->VolumeLabel);
    EXPECT_EQ(1, V.Drive->FATCopy);
    EXPECT_FALSE(V.Drive->StateFlags & 4);
}

// The FAT type follows from the cluster count alone.
TEST_F(GeometryTest, FatTypeAtTheClusterCountBoundaries) {
    struct Case { int Built; uint32_t Clusters; uint8_t Expect; };
    // 4084 is the largest FAT12 cluster count and 4085 the smallest FAT16 count; 65524 and 65525
    // form the same edge between FAT16 and FAT32.
    for (Case C : {Case{12, 4084, 1}, Case{16, 4085, 2}, Case{16, 65524, 2}, Case{32, 65525, 3}}) {
        SCOPED_TRACE(C.Clusters);
        // The same b.img path is rewritten each round, so the tables are reset before the next
        // image is mounted.
        ResetSectorTables();
        FatImageBuilder B(C.Built, C.Clusters);
        B.WriteFile(Dir.File("b.img"));
        ImageVolume V(Dir.File("b.img"), 0, false);
        EXPECT_TRUE(V.Mounted);
        EXPECT_EQ(C.Clusters, V.Drive->ClusterCount);
        EXPECT_EQ(C.Expect, V.Drive->FATType);
    }
    // The type text of the boot sector is not looked at: a FAT16 layout that claims
    // FAT12 is still FAT16.
    EXPECT_TRUE(Boxes.Shown.empty());
}

// 64 sectors of 512 bytes give 32768 bytes per cluster, the largest size that brings no message;
// 128 sectors give 65536, which shows one Information box while the mount still succeeds.
TEST_F(GeometryTest, BytesPerClusterAbove32768BringsAMessageAndMountingGoesOn) {
    FatImageBuilder Ok(12, 40, 64);
    Ok.WriteFile(Dir.File("64.img"));
    ImageVolume V64(Dir.File("64.img"), 0, false);
    EXPECT_TRUE(V64.Mounted);
    EXPECT_EQ(32768u, V64.Drive->BytesPerCluster);
    EXPECT_TRUE(Boxes.Shown.empty());

    FatImageBuilder Big(12, 40, 128);
    Big.WriteFile(Dir.File("128.img"));
    ImageVolume V128(Dir.File("128.img"), 0, false);
    EXPECT_TRUE(V128.Mounted);
    EXPECT_EQ(65536u, V128.Drive->BytesPerCluster);
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ("Error|Error: bytes per cluster (65536) > 32768!", Boxes.Shown[0]);
    EXPECT_EQ(MessageIcon::Information, Boxes.Icons[0]);

    // A quiet mount of the same image adds no box, so the count stays at the one shown above.
    ImageVolume Quiet(Dir.File("128.img"), 0, true);
    EXPECT_TRUE(Quiet.Mounted);
    EXPECT_EQ(1u, Boxes.Shown.size());
}

// Break changes the builder's boot-sector fields before the image is written. Message is the exact
// "title|text" the scripted box should record.
struct BrokenCase {
    const char* Name;
    void (*Break)(FatImageBuilder&);
    bool Mounts;
    const char* Message; // "" = none
};

class BrokenBootSectorTest : public GeometryTest, public ::testing::WithParamInterface<BrokenCase> {};

// Each case mounts twice: once with messages, expecting exactly the one listed, then quietly,
// expecting the same mount result and no box at all.
TEST_P(BrokenBootSectorTest, GivesTheMessageAndKeepsTheCategories) {
    const BrokenCase& C = GetParam();
    FatImageBuilder B(32, 70000);
    C.Break(B);
    B.WriteFile(Dir.File("broken.img"));
    {
        ImageVolume V(Dir.File("broken.img"), 0, false);
        EXPECT_EQ(C.Mounts, V.Mounted);
        if (std::string(C.Message).empty())
            EXPECT_TRUE(Boxes.Shown.empty());
        else
            EXPECT_EQ(std::vector<std::string>{C.Message}, Boxes.Shown);
        ExpectCategories(*V.Drive);
        // Whatever the boot sector said, the readers answer without crashing.
        uint32_t Cluster = V.Drive->RootCluster;
        int32_t Sector = V.Drive->RootSector;
        uint16_t Index = 0;
        uint8_t Record[32];
        // The cap of 100000 records keeps a broken or looping chain from hanging the test; only
        // the absence of a crash is checked.
        for (int I = 0; I < 100000 && V.Drive->GetNextRecord(Cluster, Sector, Record, Index); ++I) {
        }
        V.Drive->GetFAT(2, 0);
    }
    // Boxes and tables are cleared so the quiet mount starts from nothing the loud mount left
    // behind.
    Boxes.Shown.clear();
    ResetSectorTables();
    ImageVolume Quiet(Dir.File("broken.img"), 0, true);
    EXPECT_EQ(C.Mounts, Quiet.Mounted);
    EXPECT_TRUE(Boxes.Shown.empty());
}

// Sector sizes other than 512, 1024, 2048 and 4096, zero fields, or a data area past the end of
// the volume stop the mount. A root cluster outside 2 to the cluster count (70000 here) only
// brings a message, and 0x0FFFFFFF is printed as 268435455.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBootSectorTest,
    ::testing::Values(
        BrokenCase{"ZeroBytesPerSector", [](FatImageBuilder& B) { B.Boot.BytesPerSector = 0; }, false,
                   "Error|Error reading the drive"},
        BrokenCase{"ZeroSectorsPerCluster", [](FatImageBuilder& B) { B.Boot.SectorsPerCluster = 0; }, false,
                   "Error|Error reading the drive"},
        BrokenCase{"ThreeSectorsPerCluster", [](FatImageBuilder& B) { B.Boot.SectorsPerCluster = 3; }, false,
                   "Error|Error: sectors per cluster (3) is not a power of two from 1 to 128!"},
        BrokenCase{"SectorsPerCluster129", [](FatImageBuilder& B) { B.Boot.SectorsPerCluster = 129; }, false,
                   "Error|Error: sectors per cluster (129) is not a power of two from 1 to 128!"},
        BrokenCase{"SectorSize8192", [](FatImageBuilder& B) { B.Boot.BytesPerSector = 8192; }, false,
                   "Error|Error: bytes per sector (8192) not supported, only 512, 1024, 2048 or 4096!"},
        BrokenCase{"SectorSize1536", [](FatImageBuilder& B) { B.Boot.BytesPerSector = 1536; }, false,
                   "Error|Error: bytes per sector (1536) not supported, only 512, 1024, 2048 or 4096!"},
        BrokenCase{"SectorSize256", [](FatImageBuilder& B) { B.Boot.BytesPerSector = 256; }, false,
                   "Error|Error: bytes per sector (256) not supported, only 512, 1024, 2048 or 4096!"},
        BrokenCase{"DataPastTheEnd", [](FatImageBuilder& B) { B.Boot.TotalSectors32 = 100; }, false,
                   "Error|Error reading the drive"},
        BrokenCase{"RootCluster0", [](FatImageBuilder& B) { B.Boot.RootCluster = 0; }, true,
                   "Error|Error in the boot sector: root folder cluster (0) < 2!"},
        BrokenCase{"RootCluster1", [](FatImageBuilder& B) { B.Boot.RootCluster = 1; }, true,
                   "Error|Error in the boot sector: root folder cluster (1) < 2!"},
        BrokenCase{"RootClusterLastValid", [](FatImageBuilder& B) { B.Boot.RootCluster = 70000; }, true, ""},
        BrokenCase{"RootClusterCountPlus1", [](FatImageBuilder& B) { B.Boot.RootCluster = 70001; }, true,
                   "Error|Error in the boot sector: root folder cluster (70001) > number of clusters!"},
        BrokenCase{"RootClusterFarAbove", [](FatImageBuilder& B) { B.Boot.RootCluster = 0x0FFFFFFF; }, true,
                   "Error|Error in the boot sector: root folder cluster (268435455) > number of clusters!"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GeometryTest, UnreadableBootSectorSetsNothingUp) {
    FatImageBuilder B(16, 5000);
    B.WriteFile(Dir.File("v.img"));
    // The boot sector lies past the end of the image.
    ImageVolume V(Dir.File("v.img"), 512ull * 100000, false);
    EXPECT_FALSE(V.Mounted);
    EXPECT_FALSE(V.Drive->AllFiles);
    EXPECT_EQ(0u, V.Drive->ClusterCount);
}

namespace {

// An in-memory image whose reader raises an error for the sectors in Throwing.
struct RaisingSource : MemoryByteSource {
    // The set of failing sectors is shared, so the test can change it after a source has been
    // opened, and every source opened from the same entry sees the change.
    RaisingSource(std::vector<uint8_t> Bytes, std::shared_ptr<std::set<uint64_t>> Throwing)
        : MemoryByteSource(std::move(Bytes)), Throwing(std::move(Throwing)) {}
    bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
        // Every 512-byte sector that the read touches is checked. For example, Offset 1000 with
        // Length 100 checks sectors 1 and 2 (2 * 512 = 1024 < 1100, 3 * 512 = 1536 is not).
        for (uint64_t S = Offset / 512; S * 512 < Offset + Length; ++S)
            if (Throwing->count(S))
                throw std::runtime_error("device gone");
        return MemoryByteSource::ReadAt(Offset, Buffer, Length);
    }
    std::shared_ptr<std::set<uint64_t>> Throwing;
};

// A message box whose platform call fails.
struct RaisingBox : MessageBox {
    MessageResult Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
        throw std::runtime_error("no display");
    }
};

} // namespace

TEST_F(GeometryTest, AnErrorRaisedWhileMountingOrReadingStaysInsideTheVolume) {
    FatImageBuilder B(16, 5000);
    uint32_t Dir = B.AddDirectory(B.RootDir(), "DCIM");
    B.AddFile(B.RootDir(), "A.TXT", "a");
    // FAT16 entries are 2 bytes, 256 to a 512-byte sector, so entry 300 falls in the FAT's second
    // sector (entries 256 to 511).
    B.SetFAT(300, 301); // in the second FAT sector
    auto Throwing = std::make_shared<std::set<uint64_t>>();
    DiskEntry Entry;
    Entry.Path = "raising";
    Entry.IsImage = true;
    std::vector<uint8_t> Bytes = B.Bytes();
    // Each Open builds a new source from a copy of the bytes, holding the same Throwing set.
    Entry.Open = [Bytes, Throwing] { return std::make_unique<RaisingSource>(Bytes, Throwing); };
    int N = DiskTable::Instance().Add(std::move(Entry));
    ASSERT_GE(N, 0);
    TDevice Device;
    Device.Kind = 0;
    // The drive number is built from the table index that Add returned, which ties this device to
    // the entry just added.
    Device.DriveNumber = static_cast<uint8_t>(128 + N);
    Device.BytesPerSector = 512;
    Device.TotalSectors = B.TotalSectors();
    auto NewDrive = [&] {
        auto Drive = std::make_unique<TFATdrive>();
        Drive->Device = &Device;
        return Drive;
    };

    // An error raised by the FAT read of the unused-FAT test reads as entry 0.
    Throwing->insert(B.ReservedSectors());
    auto Unused = NewDrive();
    EXPECT_TRUE(Unused->Mount(true));
    EXPECT_EQ(0, Unused->FATCopy);
    // Cleared so that later mounts read the FAT normally.
    Throwing->clear();

    // An error raised anywhere else while the geometry is set up ends mounting with
    // "Error reading the drive" (here the message boxes themselves fail).
    {
        RaisingBox Raising;
        // Every message box now throws. Boxes is restored at the end of this block, before Raising
        // goes out of scope, so later messages are recorded again.
        SetMessageBox(&Raising);
        FatImageBuilder Big(12, 40, 128); // 64 KiB clusters bring a message
        std::vector<uint8_t> BigBytes = Big.Bytes();
        DiskEntry BigEntry;
        BigEntry.Path = "raising-big";
        BigEntry.IsImage = true;
        BigEntry.Open = [BigBytes, Throwing] { return std::make_unique<RaisingSource>(BigBytes, Throwing); };
        int BigN = DiskTable::Instance().Add(std::move(BigEntry));
        ASSERT_GE(BigN, 0);
        TDevice BigDevice;
        BigDevice.Kind = 0;
        BigDevice.DriveNumber = static_cast<uint8_t>(128 + BigN);
        BigDevice.BytesPerSector = 512;
        BigDevice.TotalSectors = Big.TotalSectors();
        TFATdrive Failed;
        Failed.Device = &BigDevice;
        EXPECT_FALSE(Failed.Mount(false));
        ExpectCategories(Failed);
        // BytesPerCluster already holds 65536 because the failure comes from the message about it,
        // after the size was computed.
        EXPECT_EQ(65536u, Failed.BytesPerCluster); // computed before the error
        SetMessageBox(&Boxes);
    }

    // Once mounted, the readers answer an error raised below them as a failed read.
    auto Drive = NewDrive();
    ASSERT_TRUE(Drive->Mount(true));
    Drive->FATCopy = 1;
    EXPECT_EQ(301u, Drive->GetFAT(300, 0));
    // Reading entry 2 loads the first FAT sector into the buffer again, so the next read of entry
    // 300 must go back to the device, where it now throws. Without this step the buffered second
    // sector would still answer 301.
    Drive->GetFAT(2, 0); // the first FAT sector in the buffer again
    Throwing->insert(B.ReservedSectors() + 1);
    Throwing->insert(B.ClusterSector(Dir));
    // The raised error is answered as an entry of 0, not passed up.
    EXPECT_EQ(0u, Drive->GetFAT(300, 0));
    uint32_t Cluster = Dir;
    int32_t Sector = 0;
    uint16_t Index = 0;
    uint8_t Record[32];
    EXPECT_FALSE(Drive->GetNextRecord(Cluster, Sector, Record, Index));
    uint8_t Data[512];
    uint32_t Count = 0;
    Cluster = Dir;
    EXPECT_FALSE(Drive->ReadDataSec(Cluster, Sector, Data, Count));
    // A directory read through them simply ends.
    Throwing->insert(B.RootSector());
    auto& All = static_cast<TFATDirectory&>(*Drive->AllFiles);
    All.ReadDirectory(false, true);
    ASSERT_TRUE(All.Children);
    // The root sector throws, so reading the listing ends with an empty child list instead of an
    // exception.
    EXPECT_TRUE(All.Children->empty());
}
