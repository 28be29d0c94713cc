// The exFAT boot region: fields as mkfs.exfat writes them, the checks with their reasons,
// the boot checksum, and the backup region when the main one is damaged.
#include "exfat/ExFATBootRegion.h"
#include "sector/FileByteSource.h"
#include "sector/MemoryByteSource.h"
#include "tests/exfat/ExFATCard.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

ExFATBootRegion ReadRegion(std::vector<uint8_t> Bytes) {
    MemoryByteSource Source(std::move(Bytes));
    ExFATBootRegion Region;
    Region.Read(Source);
    return Region;
}

} // namespace

TEST(ExFATBootRegion, ReadsTheFieldsMkfsWrites) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    ExFATCard Card(Dir.File("card.img"), 64, {"-c", "32K"});
    auto Source = FileByteSource::Open(Card.Path());
    ASSERT_TRUE(Source);
    ExFATBootRegion Region;
    ASSERT_TRUE(Region.Read(*Source)) << Region.Error;
    EXPECT_FALSE(Region.FromBackup);
    EXPECT_TRUE(Region.ChecksumOk);
    EXPECT_TRUE(Region.Warning.empty());
    const ExFATBootSector& B = Region.Boot;
    EXPECT_EQ(B.BytesPerSector(), 512u);
    EXPECT_EQ(B.BytesPerCluster(), 32768u);
    EXPECT_EQ(B.VolumeLength, (64u << 20) / 512);
    EXPECT_EQ(B.NumberOfFats, 1);
    EXPECT_GE(B.FatOffset, 24u);
    EXPECT_LE(uint64_t(B.ClusterHeapOffset) + (uint64_t(B.ClusterCount) << B.SectorsPerClusterShift), B.VolumeLength);
    EXPECT_TRUE(B.Problem().empty()) << B.Problem();
    // The dump of the real tool agrees on the cluster count and the root's cluster.
    CommandResult Dump = RunCommand({"dump.exfat", Card.Path()});
    if (Dump.ExitStatus == 0) {
        EXPECT_NE(Dump.Output.find(std::to_string(B.ClusterCount)), std::string::npos) << Dump.Output;
        EXPECT_NE(Dump.Output.find(std::to_string(B.RootCluster)), std::string::npos) << Dump.Output;
    }
}

// Each check, on a boot sector damaged in one field, names what is wrong.
TEST(ExFATBootRegion, EachCheckNamesItsField) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    ExFATCard Card(Dir.File("card.img"), 4);
    const std::vector<uint8_t> Good = Card.Bytes();
    struct Case {
        const char* What;
        size_t At;
        std::vector<uint8_t> Bytes;
        const char* Expected;
    };
    const Case Cases[] = {
        {"signature", 510, {0, 0}, "boot signature"},
        {"name", 3, {'N', 'T', 'F', 'S'}, "\"EXFAT\""},
        {"sector shift 8", 108, {8}, "sector size shift 8"},
        {"sector shift 13", 108, {13}, "sector size shift 13"},
        {"cluster shift", 109, {17}, "larger than 32 MiB"},
        {"three FATs", 110, {3}, "number of FATs 3"},
        {"FAT in the boot regions", 80, {10, 0, 0, 0}, "inside the boot regions"},
        {"FAT into the heap", 84, {0, 0, 0, 1}, "FAT runs into the cluster heap"},
        {"cluster count past the FAT", 92, {0, 0, 0, 1}, "FAT is too short"},
        {"volume too short", 72, {0x40, 0, 0, 0, 0, 0, 0, 0}, "cluster heap ends after"},
        {"root cluster 0", 96, {0, 0, 0, 0}, "root folder's cluster 0"},
        {"root cluster past the heap", 96, {0, 0, 0, 0x10}, "is not a cluster of the volume"},
    };
    for (const Case& C : Cases) {
        std::vector<uint8_t> Sector(Good.begin(), Good.begin() + 512);
        std::copy(C.Bytes.begin(), C.Bytes.end(), Sector.begin() + long(C.At));
        const std::string Problem = ExFATBootSector(Sector.data()).Problem();
        EXPECT_NE(Problem.find(C.Expected), std::string::npos) << C.What << ": " << Problem;
    }
    EXPECT_TRUE(ExFATBootSector(Good.data()).Problem().empty());
}

// A damaged main region (a field, the checksum, or an unreadable sector) gives way to the
// backup at sector 12; with both damaged the volume is refused with both reasons.
TEST(ExFATBootRegion, BackupRegionWhenTheMainOneIsDamaged) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    ExFATCard Card(Dir.File("card.img"), 4);
    const std::vector<uint8_t> Good = Card.Bytes();

    {   // the boot sector wiped
        std::vector<uint8_t> B = Good;
        std::fill(B.begin(), B.begin() + 512, 0);
        ExFATBootRegion R = ReadRegion(B);
        EXPECT_TRUE(R.FromBackup);
        EXPECT_TRUE(R.ChecksumOk);
        EXPECT_NE(R.Warning.find("backup region is used"), std::string::npos) << R.Warning;
        EXPECT_EQ(R.Boot.ClusterCount, ExFATBootSector(Good.data()).ClusterCount);
    }
    {   // an extended boot sector changed: the fields pass, the checksum does not
        std::vector<uint8_t> B = Good;
        B[512 + 100] ^= 0x5A;
        ExFATBootRegion R = ReadRegion(B);
        EXPECT_TRUE(R.FromBackup);
        EXPECT_NE(R.Warning.find("checksum"), std::string::npos) << R.Warning;
    }
    {   // VolumeFlags and PercentInUse change without the checksum: the main region stays
        std::vector<uint8_t> B = Good;
        B[106] ^= 0x02;
        B[112] = 77;
        ExFATBootRegion R = ReadRegion(B);
        EXPECT_FALSE(R.FromBackup);
        EXPECT_TRUE(R.ChecksumOk);
    }
    {   // an unreadable first sector
        MemoryByteSource Source(Good);
        Source.BadSectors.insert(0);
        ExFATBootRegion R;
        ASSERT_TRUE(R.Read(Source)) << R.Error;
        EXPECT_TRUE(R.FromBackup);
    }
    {   // both regions wiped
        std::vector<uint8_t> B = Good;
        std::fill(B.begin(), B.begin() + 24 * 512, 0);
        ExFATBootRegion R = ReadRegion(B);
        EXPECT_FALSE(R.Error.empty());
        EXPECT_NE(R.Error.find("not a readable exFAT volume"), std::string::npos) << R.Error;
    }
    {   // a backup whose checksum fails is not taken; the main one with a bad checksum is
        // used with a warning, since its fields are all there is
        std::vector<uint8_t> B = Good;
        B[512 + 100] ^= 0x5A;
        B[12 * 512 + 512 + 100] ^= 0x5A;
        ExFATBootRegion R = ReadRegion(B);
        EXPECT_TRUE(R.Error.empty());
        EXPECT_FALSE(R.FromBackup);
        EXPECT_FALSE(R.ChecksumOk);
        EXPECT_FALSE(R.Warning.empty());
    }
}

TEST(ExFATBootRegion, BackupOfALargeSectorVolumeIsFoundWithoutTheMainSector) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device of 4096-byte sectors";
    ExFATCard Card(Dir.File("card.img"), 8, {}, 4096);
    std::vector<uint8_t> B = Card.Bytes();
    ASSERT_EQ(ExFATBootSector(B.data()).BytesPerSectorShift, 12);
    std::fill(B.begin(), B.begin() + 4096, 0);
    ExFATBootRegion R = ReadRegion(B);
    ASSERT_TRUE(R.Error.empty()) << R.Error;
    EXPECT_TRUE(R.FromBackup);
    EXPECT_EQ(R.Boot.BytesPerSector(), 4096u);
}

TEST(ExFATBootRegion, ChecksumLeavesOutTheChangingFields) {
    std::vector<uint8_t> Region(11 * 512, 0);
    const uint32_t Zero = ExFATBootRegion::Checksum(Region.data(), 512);
    Region[106] = 1;
    Region[107] = 2;
    Region[112] = 3;
    EXPECT_EQ(ExFATBootRegion::Checksum(Region.data(), 512), Zero);
    Region[113] = 1;
    EXPECT_NE(ExFATBootRegion::Checksum(Region.data(), 512), Zero);
}
