// Mounting a FAT32 volume from its backup boot sector when the boot sector fails the mount
// checks; FAT12/16 keep no backup and fail as before.
#include "fat/TFATdrive.h"
#include "tests/devices/DamagedImages.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class BackupBootSector : public ::testing::Test {
protected:
    void TearDown() override { ResetSectorTables(); }
    // A FAT32 volume (one-sector clusters, so that it has enough of them) with a folder and
    // two files; BackupAt moves the backup with mkfs.fat -b.
    std::string MakeFat32(const std::string& Name, int BackupAt = 0) {
        MkfsOptions O;
        O.FatType = 32;
        O.SizeKiB = 40000;
        O.SectorsPerCluster = 1;
        O.Label = "BACKUP";
        if (BackupAt)
            O.Extra = {"-b", std::to_string(BackupAt)};
        RealImage Img = RealImage::Create(Dir.File(Name), O);
        Img.Mmd("DCIM");
        Img.PutFile("DCIM/A.TXT", std::string(3000, 'a'));
        Img.PutFile("B.TXT", "bee");
        return Img.Path();
    }
    // Changes bytes of sector 0 of Path.
    static void Patch(const std::string& Path, size_t Offset, std::vector<uint8_t> Bytes) {
        std::fstream F(Path, std::ios::binary | std::ios::in | std::ios::out);
        F.seekp(std::streamoff(Offset));
        F.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    TempDir Dir;
};

bool HasTools() { return ToolAvailable("mkfs.fat") && ToolAvailable("mcopy"); }

TEST_F(BackupBootSector, Fat32BootSectorThatFailsGivesWayToItsBackup) {
    if (!HasTools())
        GTEST_SKIP() << "dosfstools or mtools missing";
    const std::string Healthy = MakeFat32("healthy.img");
    ImageVolume Reference(Healthy);
    ASSERT_TRUE(Reference.Mounted);
    EXPECT_EQ(0u, Reference.Drive->BootRecordSector);
    const std::vector<std::string> Names = RootFileNames(*Reference.Drive);
    ResetSectorTables();

    struct Case {
        const char* Name;
        int BackupAt;
        std::function<void(const std::string&)> Damage;
        uint32_t Expected;
    };
    const std::vector<Case> Cases = {
        {"zeroed", 0, [](const std::string& P) { ASSERT_TRUE(OverwriteSectors(P, 0, 1)); }, 6},
        {"random", 0, [](const std::string& P) { ASSERT_TRUE(OverwriteSectors(P, 0, 1, 0xA7)); }, 6},
        // Bytes per sector 0: the boot sector still names its backup at sector 3.
        {"named-backup", 3, [](const std::string& P) { Patch(P, 11, {0, 0}); }, 3},
        // A root cluster beyond the clusters.
        {"root-cluster", 0, [](const std::string& P) { Patch(P, 44, {0xFF, 0xFF, 0xFF, 0x0F}); }, 6},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Path = MakeFat32(std::string(C.Name) + ".img", C.BackupAt);
        C.Damage(Path);
        ScriptedMessageBox Boxes;
        LogCapture Log;
        ImageVolume V(Path, 0, false);
        EXPECT_TRUE(V.Mounted);
        EXPECT_EQ(C.Expected, V.Drive->BootRecordSector);
        EXPECT_TRUE(V.Drive->BootFromBackup());
        EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front();
        EXPECT_TRUE(Log.Contains("mounted from its backup at sector " + std::to_string(C.Expected)));
        // The same volume as the undamaged one.
        EXPECT_EQ(3, V.Drive->FATType);
        EXPECT_EQ(Reference.Drive->ClusterCount, V.Drive->ClusterCount);
        EXPECT_EQ(Reference.Drive->FirstDataSector, V.Drive->FirstDataSector);
        EXPECT_EQ(Reference.Drive->RootCluster, V.Drive->RootCluster);
        EXPECT_EQ(Reference.Drive->VolumeLabel, V.Drive->VolumeLabel);
        EXPECT_EQ(Names, RootFileNames(*V.Drive));
        ResetSectorTables();
    }
}

// Without a usable backup the boot sector is mounted as it stands, with its messages.
TEST_F(BackupBootSector, NoUsableBackupLeavesTheBootSectorsFailure) {
    if (!HasTools())
        GTEST_SKIP() << "dosfstools or mtools missing";
    struct Case {
        const char* Name;
        int FatType;
        std::vector<uint64_t> Wiped;
    };
    const std::vector<Case> Cases = {
        {"fat32-both-wiped", 32, {0, 6}},
        {"fat16-wiped", 16, {0}},
        {"fat12-wiped", 12, {0}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Path;
        if (C.FatType == 32) {
            Path = MakeFat32(std::string(C.Name) + ".img");
        } else {
            MkfsOptions O;
            O.FatType = C.FatType;
            O.SizeKiB = C.FatType == 12 ? 1440 : 16384;
            O.Label = "NOBACKUP";
            RealImage Img = RealImage::Create(Dir.File(std::string(C.Name) + ".img"), O);
            Img.PutFile("B.TXT", "bee");
            Path = Img.Path();
        }
        for (uint64_t Sector : C.Wiped)
            ASSERT_TRUE(OverwriteSectors(Path, Sector, 1));
        ScriptedMessageBox Boxes;
        ImageVolume V(Path, 0, false);
        EXPECT_FALSE(V.Mounted);
        EXPECT_EQ(0u, V.Drive->BootRecordSector);
        EXPECT_EQ(std::vector<std::string>{"Error|Error reading the drive"}, Boxes.Shown);
        ResetSectorTables();
    }
}

// A boot sector that passes the checks is used even when its backup differs.
TEST_F(BackupBootSector, HealthyBootSectorIsUsedWhateverTheBackupHolds) {
    if (!HasTools())
        GTEST_SKIP() << "dosfstools or mtools missing";
    std::string Path = MakeFat32("backup-wiped.img");
    ASSERT_TRUE(OverwriteSectors(Path, 6, 1, 0x55));
    ImageVolume V(Path);
    EXPECT_TRUE(V.Mounted);
    EXPECT_FALSE(V.Drive->BootFromBackup());
}

} // namespace
