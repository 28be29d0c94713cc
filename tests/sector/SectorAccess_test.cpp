/*
 * Checks the sector layer. ReadPhysicalSectors and GetPhysicalGeometry reach disks through the
 * DiskTable by drive number, while ReadLogicalSectors and GetLogicalGeometry reach volumes through
 * the VolumeTable by letter. SharedImage fakes record every open and read, and ScriptedPrompt,
 * installed as the message box, records each prompt text and answers Abort, Retry or Ignore from a
 * list. Readers keep one open handle, reuse it for the same drive and reopen on a switch.
 * CloseSectorReaders and the table Clears run around each test so no handle or entry outlives it.
 */
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/MemoryByteSource.h"
#include "ui/MessageBox.h"
#include "sector/SectorAccess.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/sector/SectorFakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class SectorLayerTest : public ::testing::Test {
protected:
    // Open readers are closed before the tables are cleared, so no handle from an earlier test
    // stays tied to a drive number that is given out again.
    void SetUp() override {
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        VolumeTable::Instance().Clear();
        SetMessageBox(&Prompt);
    }
    void TearDown() override {
        // The message box is unset before the readers close, so nothing is shown to a prompt that
        // is about to be destroyed.
        SetMessageBox(nullptr);
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        VolumeTable::Instance().Clear();
    }
    ScriptedPrompt Prompt;
};

// ---- Physical reader -------------------------------------------------------------------

class PhysicalReaderTest : public SectorLayerTest {
protected:
    void SetUp() override {
        SectorLayerTest::SetUp();
        // A 400-sector patterned disk is added; with an empty table it becomes drive 128.
        Drive = AddFakeDisk(Disk);
    }
    SharedImage Disk{Pattern(400)};
    uint8_t Drive = 0;
};

// 200 sectors are 102400 bytes, read as one 65536-byte chunk of 128 sectors and then 36864 bytes
// for the other 72. Both reads are recorded by byte offset.
TEST_F(PhysicalReaderTest, ReadsInChunksOf64KiB) {
    std::vector<uint8_t> Out(200 * 512);
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 10, 200, Out.data(), true));
    EXPECT_EQ(0, std::memcmp(Out.data(), Disk.Memory->Bytes.data() + 10 * 512, Out.size()));
    std::vector<ReadRecord> Expected = {{10 * 512, 65536}, {10 * 512 + 65536, 36864}};
    EXPECT_EQ(Expected, Disk.Reads);
    EXPECT_TRUE(Prompt.Texts.empty());
}

// Bad sector 20 lies in the first chunk (sectors 10 to 137). Ignore fills that chunk with 65536
// zeros over the 0xAA fill, and the second chunk is still read at 10 × 512 + 65536.
TEST_F(PhysicalReaderTest, IgnoreDeliversTheBadChunkAsZerosAndReadsTheNextAtItsOffset) {
    Disk.Memory->BadSectors = {20};
    Prompt.Answers = {MessageResult::Ignore};
    std::vector<uint8_t> Out(200 * 512, 0xAA);
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 10, 200, Out.data(), true));
    for (size_t I = 0; I < 65536; ++I)
        ASSERT_EQ(0, Out[I]) << I;
    EXPECT_EQ(0, std::memcmp(Out.data() + 65536, Disk.Memory->Bytes.data() + 10 * 512 + 65536,
                             Out.size() - 65536));
    ASSERT_EQ(2u, Disk.Reads.size());
    EXPECT_EQ(10u * 512 + 65536, Disk.Reads[1].Offset);
    ASSERT_EQ(1u, Prompt.Texts.size());
}

// The request covers sectors 150 to 349. Sector 300 is in the second chunk (278 to 349), yet the
// text names 150 and the 199 sectors after it. ScriptedPrompt records the caption and the text
// joined by a bar.
TEST_F(PhysicalReaderTest, PromptShowsErrnoDriveFirstSectorAndCountOfTheRequest) {
    // The bad sector lies in the second chunk: the text still names the request's first
    // sector, not the chunk's.
    Disk.Memory->BadSectors = {300};
    std::vector<uint8_t> Out(200 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 150, 200, Out.data(), true));
    ASSERT_EQ(1u, Prompt.Texts.size());
    EXPECT_EQ("Read error|Cannot read sector 150 (or one of the 199 after it) of 'fake-disk-0': " +
                  std::string(std::strerror(EIO)) + " (error " + std::to_string(EIO) +
                  ").\r\n\r\nAbort, retry or ignore?",
              Prompt.Texts[0]);
    // A drive number the disk table does not know is named by its number.
    EXPECT_EQ(ReadErrorText(23, 129, 2048, 1), "Cannot read sector 2048 of drive 129: " +
                                                   std::string(std::strerror(23)) +
                                                   " (error 23).\r\n\r\nAbort, retry or ignore?");
}

// Abort returns false but keeps the first chunk, sectors 150 to 277. The 0xAA at byte 65536 shows
// the failing chunk wrote nothing.
TEST_F(PhysicalReaderTest, AbortKeepsTheChunksBeforeTheBadOne) {
    Disk.Memory->BadSectors = {300};
    std::vector<uint8_t> Out(200 * 512, 0xAA);
    Prompt.Answers = {MessageResult::Abort};
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 150, 200, Out.data(), true));
    EXPECT_EQ(0, std::memcmp(Out.data(), Disk.Memory->Bytes.data() + 150 * 512, 65536));
    EXPECT_EQ(0xAA, Out[65536]);
}

// The eight sectors form a single chunk, so each Retry reads again from 10 × 512. Three failures
// give three prompts, and the third answer, Abort, ends the read.
TEST_F(PhysicalReaderTest, RetryReadsTheChunkAgainAndAsksAgainWhileItFails) {
    Disk.Memory->BadSectors = {12};
    Prompt.Answers = {MessageResult::Retry, MessageResult::Retry, MessageResult::Abort};
    std::vector<uint8_t> Out(8 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 10, 8, Out.data(), true));
    EXPECT_EQ(3u, Prompt.Texts.size());
    EXPECT_EQ(3u, Disk.Reads.size());
    for (const ReadRecord& R : Disk.Reads)
        EXPECT_EQ(10u * 512, R.Offset);
}

// After the first failed read the hook clears the bad sector, so the single Retry succeeds with
// one prompt and the data is whole.
TEST_F(PhysicalReaderTest, RetrySucceedsWhenTheSectorReadsOnTheSecondTry) {
    Disk.Memory->BadSectors = {12};
    Disk.OnRead = [this] {
        if (Disk.Reads.size() == 1) // the second attempt finds the sector readable
            Disk.Memory->BadSectors.clear();
    };
    Prompt.Answers = {MessageResult::Retry};
    std::vector<uint8_t> Out(8 * 512);
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 10, 8, Out.data(), true));
    EXPECT_EQ(0, std::memcmp(Out.data(), Disk.Memory->Bytes.data() + 10 * 512, Out.size()));
    EXPECT_EQ(1u, Prompt.Texts.size());
}

// Retry fails again on the second chunk; Ignore then zeroes that chunk, from byte 65536 to the
// end, and the whole read still returns true.
TEST_F(PhysicalReaderTest, IgnoreAfterABadSecondChunkReturnsTrue) {
    Disk.Memory->BadSectors = {300};
    Prompt.Answers = {MessageResult::Retry, MessageResult::Ignore};
    std::vector<uint8_t> Out(200 * 512, 0xAA);
    EXPECT_TRUE(ReadPhysicalSectors(Drive, 150, 200, Out.data(), true));
    EXPECT_EQ(2u, Prompt.Texts.size());
    EXPECT_EQ(0, std::memcmp(Out.data(), Disk.Memory->Bytes.data() + 150 * 512, 65536));
    EXPECT_EQ(0, Out[65536]);
    EXPECT_EQ(0, Out.back());
}

// With the prompt flag false, a bad chunk fails the read and no text is recorded.
TEST_F(PhysicalReaderTest, FailureWithoutPromptIsSilent) {
    Disk.Memory->BadSectors = {12};
    std::vector<uint8_t> Out(8 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 10, 8, Out.data(), false));
    EXPECT_TRUE(Prompt.Texts.empty());
}

// With no message box installed, a bad chunk is treated as Abort.
TEST_F(PhysicalReaderTest, WithoutAPromptReceiverABadChunkAborts) {
    SetMessageBox(nullptr);
    Disk.Memory->BadSectors = {12};
    std::vector<uint8_t> Out(8 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 10, 8, Out.data(), true));
}

// On a 400-sector disk, sectors 399 and 400 run one past the end, while 398 and 399 end exactly at
// it.
TEST_F(PhysicalReaderTest, ReadingPastTheEndFails) {
    std::vector<uint8_t> Out(2 * 512);
    EXPECT_FALSE(ReadPhysicalSectors(Drive, 399, 2, Out.data(), false));
    EXPECT_TRUE(ReadPhysicalSectors(Drive, 398, 2, Out.data(), false));
}

// Only drive 128 has a disk. Numbers 2 to 127 are neither floppies nor table entries, and 129 and
// 255 lie beyond the one entry.
TEST_F(PhysicalReaderTest, DriveNumbersWithoutDiskFail) {
    std::vector<uint8_t> Out(512);
    for (int N : {2, 64, 127, 129, 255}) {
        DiskGeometry G;
        EXPECT_FALSE(ReadPhysicalSectors(static_cast<uint8_t>(N), 0, 1, Out.data(), false)) << N;
        EXPECT_FALSE(GetPhysicalGeometry(static_cast<uint8_t>(N), G)) << N;
    }
}

// Two reads of Drive open it once. Each of the three rounds switches to Second and back, so Other
// opens 3 times and Disk 1 + 3 = 4 times.
TEST_F(PhysicalReaderTest, HandleIsReusedForOneDriveAndReopenedOnEverySwitch) {
    SharedImage Other{Pattern(64)};
    uint8_t Second = AddFakeDisk(Other);
    std::vector<uint8_t> Out(512);
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 0, 1, Out.data(), false));
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 1, 1, Out.data(), false));
    EXPECT_EQ(1u, Disk.Opens);
    for (int Round = 0; Round < 3; ++Round) {
        ASSERT_TRUE(ReadPhysicalSectors(Second, 0, 1, Out.data(), false));
        ASSERT_TRUE(ReadPhysicalSectors(Drive, 0, 1, Out.data(), false));
    }
    EXPECT_EQ(3u, Other.Opens);
    EXPECT_EQ(4u, Disk.Opens);
}

TEST_F(PhysicalReaderTest, AFailedOpenIsTriedAgainAtTheNextRead) {
    bool Present = false;
    DiskEntry Entry;
    Entry.Path = "card-reader";
    // The opener returns no source until Present is set, which is how a reader with no card in it
    // looks.
    Entry.Open = [&]() -> std::unique_ptr<ByteSource> {
        return Present ? Disk.OpenView() : nullptr;
    };
    // Drive numbers are 128 plus the index that Add returns.
    uint8_t Reader = static_cast<uint8_t>(128 + DiskTable::Instance().Add(std::move(Entry)));
    std::vector<uint8_t> Out(512);
    EXPECT_FALSE(ReadPhysicalSectors(Reader, 0, 1, Out.data(), true));
    // A device that cannot be opened is not remembered as failed: the next read tries to open it
    // again.
    EXPECT_TRUE(Prompt.Texts.empty()); // a device that does not open fails silently
    Present = true;
    EXPECT_TRUE(ReadPhysicalSectors(Reader, 0, 1, Out.data(), true));
}

// After the table is cleared, the same number 128 names a new disk filled with 0x5A. The read must
// come from that disk, not from a handle left over from the old one.
TEST_F(PhysicalReaderTest, ARescannedTableIsOpenedAfresh) {
    std::vector<uint8_t> Out(512);
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 0, 1, Out.data(), false));
    EXPECT_EQ(Disk.Memory->Bytes[0], Out[0]);
    // The same drive number now names another disk: its sectors must come from that disk.
    DiskTable::Instance().Clear();
    std::vector<uint8_t> Bytes(64 * 512, 0x5A);
    SharedImage Other{Bytes};
    ASSERT_EQ(Drive, AddFakeDisk(Other));
    ASSERT_TRUE(ReadPhysicalSectors(Drive, 0, 1, Out.data(), false));
    EXPECT_EQ(0x5A, Out[0]);
}

// ---- Logical reader --------------------------------------------------------------------

TEST_F(SectorLayerTest, LogicalReadOfA2048ByteSectorVolumeSeeksToSectorTimes2048) {
    SharedImage Volume{Pattern(64 * 4)}; // 64 sectors of 2048 bytes
    uint8_t Letter = AddFakeVolume(Volume, 2048);
    std::vector<uint8_t> Out(2 * 2048);
    ASSERT_TRUE(ReadLogicalSectors(Letter, 3, 2, Out.data()));
    EXPECT_EQ(0, std::memcmp(Out.data(), Volume.Memory->Bytes.data() + 3 * 2048, Out.size()));
    // Sector 3 at 2048 bytes per sector starts at byte 6144, and both sectors come in one read of
    // 4096 bytes.
    std::vector<ReadRecord> Expected = {{3 * 2048, 2 * 2048}};
    EXPECT_EQ(Expected, Volume.Reads);
}

// Chunks are 128 sectors of the volume's own size: 300 sectors of 512 bytes give 128, 128 and 44.
// ReadsIn turns the recorded byte reads into sector units for comparison.
TEST_F(SectorLayerTest, LogicalReadsGoInChunksOf128SectorsOfTheVolumesSize) {
    struct Case {
        uint32_t BytesPerSector;
        uint16_t Count;
        std::vector<uint64_t> ChunkSectors;
    } Cases[] = {
        {512, 300, {128, 128, 44}},
        {2048, 200, {128, 72}}, // 256 KiB chunks: the staging memory holds 128 such sectors
        {4096, 128, {128}},
        {512, 1, {1}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.BytesPerSector);
        // Each case starts with no open reader and an empty volume table, so the new volume gets a
        // fresh letter and handle.
        CloseSectorReaders();
        VolumeTable::Instance().Clear();
        // Pattern takes a count of 512-byte sectors. The image holds exactly Count + 5 of the
        // volume's sectors, so a read from sector 5 ends at the image's end.
        SharedImage Volume{Pattern(size_t(C.Count + 5) * C.BytesPerSector / 512)};
        uint8_t Letter = AddFakeVolume(Volume, C.BytesPerSector);
        std::vector<uint8_t> Out(size_t(C.Count) * C.BytesPerSector);
        ASSERT_TRUE(ReadLogicalSectors(Letter, 5, C.Count, Out.data()));
        EXPECT_EQ(0, std::memcmp(Out.data(),
                                 Volume.Memory->Bytes.data() + 5 * C.BytesPerSector, Out.size()));
        std::vector<ReadRecord> Expected;
        uint64_t Sector = 5;
        for (uint64_t N : C.ChunkSectors) {
            Expected.push_back({Sector, N});
            Sector += N;
        }
        EXPECT_EQ(Expected, Volume.ReadsIn(C.BytesPerSector));
    }
}

// Alternating letters forces the reader to reopen each volume and query its sector size again.
TEST_F(SectorLayerTest, ReadingTwoVolumesAlternatelyReopensAndRequeriesTheGeometry) {
    SharedImage First{Pattern(64)}, Second{Pattern(64 * 4)};
    uint8_t C = AddFakeVolume(First, 512);
    uint8_t D = AddFakeVolume(Second, 2048);
    std::vector<uint8_t> Out(2048);
    ASSERT_TRUE(ReadLogicalSectors(C, 1, 1, Out.data()));
    ASSERT_TRUE(ReadLogicalSectors(C, 2, 1, Out.data()));
    EXPECT_EQ(2u, First.Opens); // the reader's handle and one geometry query
    // Each switch costs two opens, one for the handle and one for the geometry. C is reopened once
    // more, giving 4, and D is opened twice, also giving 4.
    ASSERT_TRUE(ReadLogicalSectors(D, 1, 1, Out.data()));
    ASSERT_TRUE(ReadLogicalSectors(C, 1, 1, Out.data()));
    ASSERT_TRUE(ReadLogicalSectors(D, 1, 1, Out.data()));
    EXPECT_EQ(4u, First.Opens);
    EXPECT_EQ(4u, Second.Opens);
    // Each reopen took the volume's own sector size: D: is read at 2048-byte sectors.
    std::vector<ReadRecord> Expected = {{2048, 2048}, {2048, 2048}};
    EXPECT_EQ(Expected, Second.Reads);
    std::vector<ReadRecord> ExpectedC = {{512, 512}, {1024, 512}, {512, 512}};
    EXPECT_EQ(ExpectedC, First.Reads);
}

// Sectors 8 to 11 include bad sector 10, and 62 to 65 pass the end of 64. Sectors 60 to 63 read
// fine. Logical reads fail without showing any prompt.
TEST_F(SectorLayerTest, LogicalReadsFailWithoutPromptBeyondTheWindowAndOnBadSectors) {
    SharedImage Volume{Pattern(64)};
    Volume.Memory->BadSectors = {10};
    uint8_t Letter = AddFakeVolume(Volume);
    std::vector<uint8_t> Out(4 * 512);
    EXPECT_FALSE(ReadLogicalSectors(Letter, 8, 4, Out.data()));
    EXPECT_FALSE(ReadLogicalSectors(Letter, 62, 4, Out.data()));
    EXPECT_TRUE(ReadLogicalSectors(Letter, 60, 4, Out.data()));
    EXPECT_FALSE(ReadLogicalSectors(Letter + 1, 0, 1, Out.data())); // no such letter
    EXPECT_TRUE(Prompt.Texts.empty());
}

// A window of 30 sectors starting at file sector 20 is registered on a 100-sector file.
TEST_F(SectorLayerTest, AVolumeWindowOfAFileNeverReadsOutsideIt) {
    TempDir Dir;
    std::vector<uint8_t> Bytes = Pattern(100);
    {
        std::ofstream Out(Dir.File("disk.img"), std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    uint8_t Letter = VolumeTable::Instance().AddWindow(Dir.File("disk.img"), 20 * 512, 30 * 512);
    std::vector<uint8_t> Out(2 * 512);
    ASSERT_TRUE(ReadLogicalSectors(Letter, 0, 2, Out.data()));
    EXPECT_EQ(0, std::memcmp(Out.data(), Bytes.data() + 20 * 512, Out.size()));
    // Window sectors 28 and 29 are file sectors 48 and 49, the last two in the window; a read of
    // 29 and 30 passes its end and fails.
    ASSERT_TRUE(ReadLogicalSectors(Letter, 28, 2, Out.data()));
    EXPECT_EQ(0, std::memcmp(Out.data(), Bytes.data() + 48 * 512, Out.size()));
    EXPECT_FALSE(ReadLogicalSectors(Letter, 29, 2, Out.data()));
    DiskGeometry G;
    ASSERT_TRUE(GetLogicalGeometry(Letter, G));
    // A window on a file reports media kind 2.
    EXPECT_EQ(2u, G.MediaKind);
}

// ---- Geometry --------------------------------------------------------------------------

// Makes a sparse file of Size bytes; false when the file system refuses the size.
bool MakeSparseFile(const std::string& Path, uint64_t Size) {
    // O_TRUNC clears whatever an earlier case left at the same path. ftruncate then sets the
    // length without writing data, so even the 4 TiB case costs no disk space where the file
    // system allows sparse files.
    int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0)
        return false;
    bool Ok = ::ftruncate(Fd, static_cast<off_t>(Size)) == 0;
    ::close(Fd);
    return Ok;
}

TEST_F(SectorLayerTest, ImageFilesGet255Heads63SectorsAndWholeCylinders) {
    // One cylinder is 255 × 63 = 16065 sectors, or 8225280 bytes.
    constexpr uint64_t Cylinder = 255ull * 63 * 512;
    struct Case {
        uint64_t Size;
        uint32_t Cylinders;
        uint32_t TotalSectors;
    } Cases[] = {
        {3 * Cylinder + 1000, 3, 3 * 16065},      // a partial cylinder is not counted
        {Cylinder - 512, 0, 0},                   // smaller than a cylinder: no sectors
        {1474560, 0, 0},                          // a floppy image
        {1000 * Cylinder, 1000, 16065000},
        // 4 TiB: 534,698 cylinders; the sector count is the 32-bit product.
        {4ull << 40, 534698, static_cast<uint32_t>(534698ull * 16065)},
    };
    TempDir Dir;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Size);
        // The table is cleared for each case, so the image is always index 0, which is drive 128.
        DiskTable::Instance().Clear();
        std::string Path = Dir.File("image.img");
        // A size the file system refuses fails only that case; continue lets the other sizes run.
        if (!MakeSparseFile(Path, C.Size)) {
            ADD_FAILURE() << "cannot make a sparse file of " << C.Size << " bytes";
            continue;
        }
        int Index = DiskTable::Instance().AddImage(Path);
        DiskGeometry G;
        // A preset field that does not match any expected value shows the call writes every field.
        G.MediaKind = 9; // every field is set
        ASSERT_TRUE(GetPhysicalGeometry(static_cast<uint8_t>(128 + Index), G));
        EXPECT_EQ(2u, G.MediaKind);
        EXPECT_EQ(1u, G.Removable);
        EXPECT_EQ(255u, G.Heads);
        EXPECT_EQ(63u, G.SectorsPerTrack);
        EXPECT_EQ(512u, G.BytesPerSector);
        EXPECT_EQ(C.Cylinders, G.Cylinders);
        // In the 4 TiB case, 534698 × 16065 = 8589923370 does not fit in 32 bits and wraps to
        // 4294956074.
        EXPECT_EQ(C.TotalSectors, G.TotalSectors);
    }
}

TEST_F(SectorLayerTest, PhysicalGeometryMediaKinds) {
    // The same two-cylinder image is added twice, once flagged removable and once fixed.
    SharedImage Image{Pattern(16065 * 2)};
    uint8_t Removable = AddFakeDisk(Image, true);
    uint8_t Fixed = AddFakeDisk(Image, false);
    DiskGeometry G;
    ASSERT_TRUE(GetPhysicalGeometry(Removable, G));
    EXPECT_EQ(2u, G.MediaKind);
    EXPECT_EQ(1u, G.Removable);
    EXPECT_EQ(2u, G.Cylinders);
    ASSERT_TRUE(GetPhysicalGeometry(Fixed, G));
    EXPECT_EQ(3u, G.MediaKind);
    EXPECT_EQ(0u, G.Removable);
    // 2 × 16065 = 32130 sectors.
    EXPECT_EQ(32130u, G.TotalSectors);

    // A CD-ROM drive of the disk table is a removable medium with its own sector size.
    SharedImage Cd{Pattern(16065 * 4)};
    // 16065 × 4 sectors of 512 bytes are 16065 sectors of 2048 bytes, which is exactly one
    // cylinder.
    Cd.Memory->SectorBytes = 2048;
    DiskEntry Entry;
    Entry.Path = "cd";
    Entry.CdRom = true;
    Entry.Open = Cd.Opener();
    uint8_t CdDrive = static_cast<uint8_t>(128 + DiskTable::Instance().Add(std::move(Entry)));
    ASSERT_TRUE(GetPhysicalGeometry(CdDrive, G));
    EXPECT_EQ(2u, G.MediaKind);
    EXPECT_EQ(2048u, G.BytesPerSector);
    EXPECT_EQ(1u, G.Cylinders);
}

TEST_F(SectorLayerTest, FloppyDrivesAnswerOnlyWithADisk) {
    TempDir Dir;
    DiskTable& Table = DiskTable::Instance();
    // The floppy paths belong to the shared table, so they are pointed at test files and set back
    // at the end.
    std::string Saved[2] = {Table.FloppyPaths[0], Table.FloppyPaths[1]};
    Table.FloppyPaths[0] = Dir.File("fd0");
    Table.FloppyPaths[1] = Dir.File("fd1");
    ASSERT_TRUE(MakeSparseFile(Table.FloppyPaths[1], 1474560));
    DiskGeometry G;
    // fd0 was never created, so drive 0 has no disk in it.
    EXPECT_FALSE(GetPhysicalGeometry(0, G)); // no disk in the drive
    ASSERT_TRUE(GetPhysicalGeometry(1, G));
    EXPECT_EQ(1u, G.MediaKind);
    EXPECT_EQ(1u, G.Removable);
    std::vector<uint8_t> Out(512);
    // 1474560 bytes are 2880 sectors, so 2879 is the last one that can be read.
    EXPECT_TRUE(ReadPhysicalSectors(1, 2879, 1, Out.data(), false));
    Table.FloppyPaths[0] = Saved[0];
    Table.FloppyPaths[1] = Saved[1];
}

TEST_F(SectorLayerTest, ADriveWithoutMediumDoesNotAnswer) {
    // An image with no bytes is a drive without a medium; both geometry calls must fail.
    SharedImage Empty{{}};
    uint8_t Drive = AddFakeDisk(Empty);
    uint8_t Letter = AddFakeVolume(Empty);
    DiskGeometry G;
    EXPECT_FALSE(GetPhysicalGeometry(Drive, G));
    EXPECT_FALSE(GetLogicalGeometry(Letter, G));
    DiskTable::Instance().AddImage("/nonexistent/stickmend.img");
    // An image path that does not exist also gives no geometry.
    EXPECT_FALSE(GetPhysicalGeometry(static_cast<uint8_t>(128 + DiskTable::Instance().Count() - 1), G));
}

// Drive type decides the media kind: Removable gives 2, Fixed 3, Remote 0, and a floppy letter
// gives 1. Geometry comes from the three-cylinder image length.
TEST_F(SectorLayerTest, LogicalGeometryByDriveType) {
    SharedImage Image{Pattern(16065 * 3)};
    struct Case {
        DriveType Type;
        bool Floppy;
        uint16_t MediaKind;
        uint16_t Removable;
    } Cases[] = {
        {DriveType::Removable, false, 2, 1},
        {DriveType::Fixed, false, 3, 0},
        {DriveType::Remote, false, 0, 0},
        {DriveType::Removable, true, 1, 1}, // A: and B: are floppies
    };
    for (const Case& C : Cases) {
        VolumeEntry Entry;
        Entry.Type = C.Type;
        Entry.Length = Image.Memory->Size();
        Entry.Open = Image.Opener();
        // The second argument places the volume on a floppy letter, per the A: and B: case.
        uint8_t Letter = VolumeTable::Instance().Add(std::move(Entry), C.Floppy);
        DiskGeometry G;
        ASSERT_TRUE(GetLogicalGeometry(Letter, G));
        EXPECT_EQ(C.MediaKind, G.MediaKind) << int(Letter);
        EXPECT_EQ(C.Removable, G.Removable) << int(Letter);
        EXPECT_EQ(3u, G.Cylinders);
        EXPECT_EQ(3u * 16065, G.TotalSectors);
        EXPECT_EQ(512u, G.BytesPerSector);
    }
}

// The CD-ROM volume has neither an opener nor a length. Geometry still succeeds, with 2048-byte
// sectors and zero counts written over the preset 77s.
TEST_F(SectorLayerTest, CdRomVolumeAnswers2048ByteSectorsAndNoTotal) {
    VolumeEntry Entry;
    Entry.Type = DriveType::CdRom;
    Entry.Path = "/dev/sr0";
    uint8_t Letter = VolumeTable::Instance().Add(std::move(Entry));
    DiskGeometry G;
    G.Cylinders = G.Heads = G.SectorsPerTrack = G.TotalSectors = 77;
    ASSERT_TRUE(GetLogicalGeometry(Letter, G));
    EXPECT_EQ(4u, G.MediaKind);
    EXPECT_EQ(1u, G.Removable);
    EXPECT_EQ(2048u, G.BytesPerSector);
    EXPECT_EQ(0u, G.TotalSectors);
    EXPECT_EQ(0u, G.Cylinders);
    EXPECT_EQ(0u, G.Heads);
    EXPECT_FALSE(GetLogicalGeometry(Letter + 1, G));
}

// A real block device through a loop device: size and sector size come from the kernel.
TEST_F(SectorLayerTest, LoopDeviceGeometryAndReads) {
    // Attaching a loop device needs root and losetup, so without either the test is skipped rather
    // than failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    if (std::system("command -v losetup >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "losetup is not installed";
    TempDir Dir;
    std::string Image = Dir.File("loop.img");
    std::vector<uint8_t> Bytes = Pattern(16065 * 2 + 100);
    {
        std::ofstream Out(Image, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    // losetup prints the loop device it attaches, read-only, on one line; its error output is
    // dropped.
    std::string Command = "losetup --find --show --read-only '" + Image + "' 2>/dev/null";
    FILE* Pipe = popen(Command.c_str(), "r");
    ASSERT_NE(nullptr, Pipe);
    char Line[256] = {};
    bool Got = std::fgets(Line, sizeof Line, Pipe) != nullptr;
    pclose(Pipe);
    std::string Device = Got ? std::string(Line) : std::string();
    // Trims the newline and blanks that losetup adds, so the device path can be opened.
    while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
        Device.pop_back();
    if (Device.empty())
        GTEST_SKIP() << "no loop device available";
    DiskEntry Entry;
    Entry.Path = Device;
    Entry.Open = [Device]() -> std::unique_ptr<ByteSource> {
        return FileByteSource::Open(Device);
    };
    uint8_t Drive = static_cast<uint8_t>(128 + DiskTable::Instance().Add(std::move(Entry)));
    DiskGeometry G;
    bool Ok = GetPhysicalGeometry(Drive, G);
    std::vector<uint8_t> Out(3 * 512);
    // The image has 32230 sectors, numbered 0 to 32229. A read of 32227 to 32229 fits, and one
    // from 32228 runs one past the end.
    bool Read = ReadPhysicalSectors(Drive, 16065 * 2 + 97, 3, Out.data(), false);
    bool PastEnd = ReadPhysicalSectors(Drive, 16065 * 2 + 98, 3, Out.data(), false);
    // The readers are closed and the loop device detached before any assertion, so a failing check
    // still releases the device.
    CloseSectorReaders();
    std::system(("losetup -d " + Device).c_str());
    ASSERT_TRUE(Ok);
    EXPECT_EQ(512u, G.BytesPerSector);
    EXPECT_EQ(3u, G.MediaKind); // not removable, not USB
    // The kernel size covers 32230 sectors, but TotalSectors counts whole cylinders only: 2 ×
    // 16065.
    EXPECT_EQ(2u * 16065, G.TotalSectors);
    EXPECT_TRUE(Read);
    EXPECT_EQ(0, std::memcmp(Out.data(), Bytes.data() + (16065 * 2 + 97) * 512, Out.size()));
    EXPECT_FALSE(PastEnd);
}

} // namespace
