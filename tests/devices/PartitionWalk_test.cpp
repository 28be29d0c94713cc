/*
 * Tests the partition table walk on in-memory disk images built with PutEntry, along with the
 * checks that decide whether a sector holds a partition table or a FAT boot sector. WalkImage
 * turns a byte vector into the walk's sector reader. It records every partition the walk reports,
 * every table sector it reads, and the counters that say why the walk stopped. The cases cover the
 * order in which partitions are reported, addresses relative to extended boot records, chains that
 * loop back, the link limit, unreadable tables and the accepted type bytes.
 */
#include "devices/SourceVolumes.h"
#include "devices/TPartitionWalk.h"
#include "tests/devices/DetectionImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

using Found = std::tuple<uint32_t, uint32_t, uint8_t>; // first sector, count, type

// Partitions are listed in the order they were reported; TablesRead lists every sector requested,
// including failed reads.
struct WalkResult {
    std::vector<Found> Partitions;
    std::vector<uint32_t> TablesRead;
    unsigned Links = 0;
    bool Repeat = false, Limit = false;
};

// The read is recorded before it is checked, so failed reads show up in TablesRead too. A read
// fails for sectors in Unreadable and for any sector not wholly inside the image, e.g. in a
// 2048-sector image sector 2047 reads but 2048 does not.
WalkResult WalkImage(const std::vector<uint8_t>& Image, std::set<uint32_t> Unreadable = {}) {
    WalkResult R;
    TPartitionWalk Walk(
        [&](uint64_t Sector, uint8_t* Buffer) {
            R.TablesRead.push_back(static_cast<uint32_t>(Sector));
            if (Unreadable.count(static_cast<uint32_t>(Sector)) || (Sector + 1) * 512 > Image.size())
                return false;
            std::memcpy(Buffer, Image.data() + size_t(Sector) * 512, 512);
            return true;
        },
        [&](const TPartitionWalk::Partition& P) { R.Partitions.emplace_back(P.FirstSector, P.SectorCount, P.Type); });
    Walk.Walk(0, 0);
    R.Links = Walk.LinksFollowed();
    R.Repeat = Walk.StoppedAtRepeat();
    R.Limit = Walk.StoppedAtLimit();
    return R;
}

TEST(PartitionWalk, OwnEntriesFirstThenTheChainWithRelativeAddresses) {
    std::vector<uint8_t> Image(2048 * 512);
    PutEntry(Image, 0, 0, 0x83, 3000, 10);  // not FAT: skipped
    PutEntry(Image, 0, 1, 0x0F, 1000, 900); // extended, before the FAT entries in slot order
    PutEntry(Image, 0, 2, 0x0C, 100, 50);
    PutEntry(Image, 0, 3, 0x01, 0, 0);      // taken as it stands
    PutEntry(Image, 1000, 0, 0x06, 10, 20); // relative to its own table: 1010
    PutEntry(Image, 1000, 1, 0x05, 500, 300); // relative to the first EBR: 1500
    PutEntry(Image, 1000, 2, 0x07, 40, 40);
    PutEntry(Image, 1500, 0, 0x0E, 10, 5);
    PutEntry(Image, 1500, 1, 0x05, 800, 100); // 1000 + 800, not 1500 + 800
    PutEntry(Image, 1800, 0, 0x0B, 63, 37);
    PutEntry(Image, 1800, 1, 0x04, 100, 2);
    WalkResult R = WalkImage(Image);
    // The two chain volumes at the end follow from their own table's sector: 1800 + 63 = 1863 and
    // 1800 + 100 = 1900.
    std::vector<Found> Expected = {{100, 50, 0x0C}, {0, 0, 0x01},   {1010, 20, 0x06},
                                   {1510, 5, 0x0E}, {1863, 37, 0x0B}, {1900, 2, 0x04}};
    EXPECT_EQ(Expected, R.Partitions);
    // Non-FAT entries (0x83, 0x07) trigger no reads; only the chain's tables are read.
    EXPECT_EQ((std::vector<uint32_t>{0, 1000, 1500, 1800}), R.TablesRead);
    // Three links: sector 0 to 1000, 1000 to 1500, and 1500 to 1800.
    EXPECT_EQ(3u, R.Links);
    EXPECT_FALSE(R.Repeat);
}

TEST(PartitionWalk, ChainsThatLeadBackEnd) {
    struct Case {
        const char* Name;
        uint32_t SecondLink; // link in the second EBR, relative to the first EBR at 1000
        uint32_t FirstLink;  // link in the first EBR
    };
    // In the first case the second EBR sits at 1000 + 200 = 1200 and links back to 1000. In the
    // second it links to 1000 + 200, which is itself. In the third the first EBR links to 1000 +
    // 0.
    for (Case C : {Case{"second EBR links to the first", 0, 200}, Case{"second links to itself", 200, 200},
                   Case{"first links to itself", 0, 0}}) {
        SCOPED_TRACE(C.Name);
        std::vector<uint8_t> Image(1400 * 512);
        PutEntry(Image, 0, 0, 0x06, 63, 10);
        PutEntry(Image, 0, 1, 0x05, 1000, 300);
        PutEntry(Image, 1000, 0, 0x06, 10, 10);
        PutEntry(Image, 1000, 1, 0x05, C.FirstLink, 100);
        PutEntry(Image, 1200, 0, 0x0B, 10, 10);
        PutEntry(Image, 1200, 1, 0x0F, C.SecondLink, 100);
        WalkResult R = WalkImage(Image);
        EXPECT_TRUE(R.Repeat);
        // Every table is read once; every partition is reported once.
        std::set<uint32_t> Distinct(R.TablesRead.begin(), R.TablesRead.end());
        EXPECT_EQ(Distinct.size(), R.TablesRead.size());
        std::set<Found> Unique(R.Partitions.begin(), R.Partitions.end());
        EXPECT_EQ(Unique.size(), R.Partitions.size());
        // The master boot record's own volume is still reported first.
        EXPECT_EQ((Found{63, 10, 0x06}), R.Partitions.front());
    }
}

TEST(PartitionWalk, MasterBootRecordThatLinksToItselfEnds) {
    std::vector<uint8_t> Image(4 * 512);
    PutEntry(Image, 0, 0, 0x0C, 1, 2);
    // The extended entry points back to sector 0 itself.
    PutEntry(Image, 0, 1, 0x05, 0, 4);
    WalkResult R = WalkImage(Image);
    EXPECT_EQ((std::vector<Found>{{1, 2, 0x0C}}), R.Partitions);
    EXPECT_TRUE(R.Repeat);
}

TEST(PartitionWalk, LongChainStopsAfter128Links) {
    // 200 extended boot records in a row, each with one FAT volume; none repeats.
    std::vector<uint8_t> Image(210 * 512);
    // The first EBR is at sector 1, and each EBR E links to 1 + E relative to it. Each EBR's
    // volume is its own sector, one sector long.
    PutEntry(Image, 0, 0, 0x05, 1, 209);
    for (uint32_t E = 1; E <= 200; ++E) {
        PutEntry(Image, E, 0, 0x06, 0, 1);
        PutEntry(Image, E, 1, 0x05, E, 1); // next EBR at 1 + E
    }
    WalkResult R = WalkImage(Image);
    EXPECT_TRUE(R.Limit);
    EXPECT_FALSE(R.Repeat);
    EXPECT_EQ(TPartitionWalk::MaxLinks, R.Links);
    // Each link followed reaches one more EBR and so one more volume; there are no volumes in the
    // master boot record.
    EXPECT_EQ(TPartitionWalk::MaxLinks, R.Partitions.size());
}

TEST(PartitionWalk, UnreadableTableEndsOnlyItsBranch) {
    std::vector<uint8_t> Image(1300 * 512);
    PutEntry(Image, 0, 0, 0x06, 63, 10);
    PutEntry(Image, 0, 1, 0x05, 1000, 300);
    PutEntry(Image, 0, 2, 0x0B, 500, 10);
    PutEntry(Image, 1000, 0, 0x06, 10, 10);
    // The unreadable EBR at 1000 drops only the chain, while the master boot record's volume in
    // the slot after the extended entry is still reported.
    WalkResult R = WalkImage(Image, {1000});
    EXPECT_EQ((std::vector<Found>{{63, 10, 0x06}, {500, 10, 0x0B}}), R.Partitions);
    // An unreadable sector 0 yields nothing.
    EXPECT_TRUE(WalkImage(Image, {0}).Partitions.empty());
}

TEST(PartitionWalk, TypesTaken) {
    // Checks all 256 type bytes: six FAT types and two extended types are accepted, and every
    // other value is rejected.
    for (unsigned T = 0; T < 256; ++T) {
        bool Fat = T == 0x01 || T == 0x04 || T == 0x06 || T == 0x0B || T == 0x0C || T == 0x0E;
        EXPECT_EQ(Fat, TPartitionWalk::IsFATType(static_cast<uint8_t>(T))) << T;
        EXPECT_EQ(T == 0x05 || T == 0x0F, TPartitionWalk::IsExtendedType(static_cast<uint8_t>(T))) << T;
    }
}

// Sector 0 of a FAT12 volume as mkfs.fat writes it, with the signature.
std::vector<uint8_t> FatBootSector() {
    std::vector<uint8_t> S(512);
    S[0] = 0xEB, S[1] = 0x3C, S[2] = 0x90;
    S[11] = 0x00, S[12] = 0x02; // 512 bytes per sector
    // Byte 13 is sectors per cluster, 14 is reserved sectors, 16 is the FAT count and 21 is the
    // media descriptor, as in the standard BIOS parameter block.
    S[13] = 4;
    S[14] = 1;
    S[16] = 2;
    S[21] = 0xF8;
    S[510] = 0x55, S[511] = 0xAA;
    return S;
}

TEST(SourceVolumes, PartitionTableRecognition) {
    std::vector<uint8_t> Table(512);
    PutEntry(Table, 0, 0, 0x0C, 2048, 100000);
    std::vector<uint8_t> BootFlag = Table;
    // Byte 446 is the status byte of the first entry; only 0 and 0x80 are accepted.
    BootFlag[446] = 0x80;
    std::vector<uint8_t> BadFlag = Table;
    BadFlag[446] = 0x12;
    std::vector<uint8_t> NoSignature = Table;
    NoSignature[511] = 0;
    std::vector<uint8_t> Empty(512);
    Empty[510] = 0x55, Empty[511] = 0xAA;
    std::vector<uint8_t> BootWithEntry = FatBootSector();
    // An entry written over the boot code must not make a FAT boot sector count as partitioned.
    PutEntry(BootWithEntry, 0, 0, 0x06, 63, 100);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Sector;
        bool Partitioned;
        bool Boot;
    } Cases[] = {
        {"table", Table, true, false},
        {"active entry", BootFlag, true, false},
        {"boot flag neither 0 nor 0x80", BadFlag, false, false},
        {"no signature", NoSignature, false, false},
        {"signature, no entries", Empty, false, false},
        {"FAT boot sector", FatBootSector(), false, true},
        {"FAT boot sector whose code looks like an entry", BootWithEntry, false, true},
    };
    // Every case is checked by both functions.
    for (const Case& C : Cases) {
        EXPECT_EQ(C.Partitioned, LooksPartitioned(C.Sector.data())) << C.Name;
        EXPECT_EQ(C.Boot, IsFATBootSector(C.Sector.data())) << C.Name;
    }
}

TEST(SourceVolumes, UnpartitionedSourceIsOneWholeVolume) {
    std::vector<uint8_t> Bytes = FatBootSector();
    Bytes.resize(1000 * 512);
    MemoryByteSource Source(Bytes);
    std::vector<SourceVolume> Volumes;
    // Partitioned starts true, so a false afterwards shows that the call wrote it.
    bool Partitioned = true;
    ASSERT_TRUE(FindSourceVolumes(Source, Volumes, Partitioned));
    EXPECT_FALSE(Partitioned);
    ASSERT_EQ(1u, Volumes.size());
    EXPECT_EQ(0u, Volumes[0].FirstSector);
    EXPECT_EQ(1000u, Volumes[0].SectorCount);

    // When sector 0 cannot be read, the call fails and also clears the volumes left by the
    // previous call.
    Source.BadSectors = {0};
    EXPECT_FALSE(FindSourceVolumes(Source, Volumes, Partitioned));
    EXPECT_TRUE(Volumes.empty());
}

} // namespace
