// Image, Restore and LLFormat of drive-letter volumes that lie in the middle of a partitioned
// disk image, as the imaging window runs them.
#include "imaging/BlockCopy.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace stickmend;
using namespace stickmend::test;

namespace {

using P = PartitionedImage;

// Builds the volume path for a drive-letter number counted from 1: Letter 3 gives \\.\C:, the form
// in which the copy is handed a volume.
std::string DrivePath(uint8_t Letter) { return std::string("\\\\.\\") + char('A' + Letter - 1) + ":"; }

// Copies Length bytes starting at Start; nothing checks the range, so callers keep Start + Length
// within V.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& V, uint64_t Start, uint64_t Length) {
    return std::vector<uint8_t>(V.begin() + static_cast<long>(Start),
                                V.begin() + static_cast<long>(Start + Length));
}

class VolumeImagingTest : public ::testing::Test {
protected:
    // The volume table is cleared first so letters from other tests cannot collide. The same
    // window, at P::FatStart and P::PartBytes long, is then registered on each of two partitioned
    // images, so FatA and FatB cover the same stretch of different disks. A letter of 0 means
    // AddWindow refused the window.
    void SetUp() override {
        VolumeTable::Instance().Clear();
        DiskA = Dir.File("a.img");
        DiskB = Dir.File("b.img");
        ASSERT_TRUE(P::Make(DiskA, 1));
        ASSERT_TRUE(P::Make(DiskB, 2));
        FatA = VolumeTable::Instance().AddWindow(DiskA, P::FatStart, P::PartBytes);
        FatB = VolumeTable::Instance().AddWindow(DiskB, P::FatStart, P::PartBytes);
        ASSERT_NE(FatA, 0);
        ASSERT_NE(FatB, 0);
    }
    // Clears the table again so no letter outlives the test.
    void TearDown() override { VolumeTable::Instance().Clear(); }

    // The window's run: 8192-byte blocks, no limit, progress through the callback.
    BlockCopyResult WindowRun(const std::string& From, const std::string& To) {
        // Events and the stop flag are reset on every run, so tests that call WindowRun twice
        // compare only the second run's events.
        Host.Events.clear();
        Host.StopRequested = false;
        // The progress callback ignores its arguments and returns false on every call.
        // StopDuringZeroFill passes the same arguments with a callback of its own.
        return RunBlockCopy(From, To, false, 8192, -1, 0, 0,
                            [](uint32_t, uint64_t) { return false; }, &Host);
    }

    TempDir Dir;
    std::string DiskA, DiskB;
    uint8_t FatA = 0, FatB = 0;
    RecordingHost Host;
};

TEST_F(VolumeImagingTest, ImageHoldsExactlyThePartition) {
    // Log is created before the run so that Has can find the lines the run writes.
    DebugLines Log;
    std::string Out = Dir.File("vol.img");
    auto R = WindowRun(DrivePath(FatA), Out);
    auto Disk = ReadBytes(DiskA);
    EXPECT_EQ(ReadBytes(Out), Slice(Disk, P::FatStart, P::PartBytes));
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......complete", "idle"}));
    // 128 whole records of 8192 bytes mean the partition is 128 × 8192 = 1048576 bytes and is read
    // in full blocks with no partial record.
    EXPECT_TRUE(Log.Has("128+0 records in")) << Log.All();
    // The image is a FAT volume of its own.
    EXPECT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mtype -i '" + Out + "' ::/HELLO.TXT | grep -qx hello"));
}

// Images volume A and restores it into B's window. Only the window may change: the bytes before
// P::FatStart and after its end must match the disk as it was before the restore.
TEST_F(VolumeImagingTest, RestoreOntoAnotherVolumeReproducesIt) {
    std::string Out = Dir.File("vol.img");
    WindowRun(DrivePath(FatA), Out);
    auto Before = ReadBytes(DiskB);
    auto R = WindowRun(Out, DrivePath(FatB));
    EXPECT_EQ(R.Status, StatusComplete);
    // The whole image went in: Total counts bytes written, here every byte of the partition.
    EXPECT_EQ(R.Total, P::PartBytes);
    auto After = ReadBytes(DiskB);
    ASSERT_EQ(After.size(), P::DiskBytes);
    EXPECT_EQ(Slice(After, P::FatStart, P::PartBytes), ReadBytes(Out));
    EXPECT_EQ(Slice(After, 0, P::FatStart), Slice(Before, 0, P::FatStart));
    uint64_t End = P::FatStart + P::PartBytes;
    EXPECT_EQ(Slice(After, End, P::DiskBytes - End), Slice(Before, End, P::DiskBytes - End));
    // The disk@@offset form makes mtools read the FAT volume inside DiskB at P::FatStart, showing
    // the restored volume works in place.
    EXPECT_TRUE(Shell("MTOOLS_SKIP_CHECK=1 mtype -i '" + DiskB + "@@" + std::to_string(P::FatStart) +
                      "' ::/HELLO.TXT | grep -qx hello"));
}

TEST_F(VolumeImagingTest, RestoringALargerImageFailsAtTheVolumesEnd) {
    // The image is longer than the volume by much, by one byte, and by less than a block where
    // the volume ends inside the last block (a torn write followed by the image's end): in
    // every case bytes of the image were left out, and the volume's neighbours are untouched.
    struct {
        // Window is the volume length registered for the run; Image is the length of the noise
        // file restored onto it.
        uint64_t Window, Image;
    } Cases[] = {
        {P::PartBytes, P::PartBytes + P::PartBytes / 2 + 100},
        {P::PartBytes, P::PartBytes + 1},
        {P::PartBytes - 100, P::PartBytes},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Window) + " " + std::to_string(C.Image));
        // Each case registers one more window on DiskB at the same start, so each case runs on a
        // fresh letter with its own length.
        uint8_t Letter = VolumeTable::Instance().AddWindow(DiskB, P::FatStart, C.Window);
        ASSERT_NE(Letter, 0);
        std::string Image = Dir.File("in.img");
        auto Data = Noise(C.Image, 5);
        WriteBytes(Image, Data);
        DebugLines Log;
        auto Before = ReadBytes(DiskB);
        auto R = WindowRun(Image, DrivePath(Letter));
        EXPECT_EQ(R.Status, StatusFailed);
        EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......failed", "idle"}));
        EXPECT_TRUE(R.TargetEnded);
        EXPECT_TRUE(R.SourceLeftOver);
        EXPECT_EQ(R.WriteError, 0);
        // Total equals the window length even in the third case, where the window ends 100 bytes
        // before the end of the 8192-byte block starting at 127 × 8192. Only the part of that
        // block that fits is counted as written.
        EXPECT_EQ(R.Total, C.Window);
        auto After = ReadBytes(DiskB);
        ASSERT_EQ(After.size(), P::DiskBytes);
        EXPECT_EQ(Slice(After, P::FatStart, C.Window), Slice(Data, 0, C.Window));
        uint64_t End = P::FatStart + C.Window;
        EXPECT_EQ(Slice(After, End, P::DiskBytes - End), Slice(Before, End, P::DiskBytes - End));
        EXPECT_EQ(Slice(After, 0, P::FatStart), Slice(Before, 0, P::FatStart));
    }
}

TEST_F(VolumeImagingTest, EndlessSourcesEndNormallyAtTheVolumesEnd) {
    // Neither source ever ends, so the copy stops because the target is full; with an endless
    // source that is a normal end, and SourceLeftOver stays false.
    for (const char* Source : {"/dev/zero", "/dev/random"}) {
        SCOPED_TRACE(Source);
        auto R = WindowRun(Source, DrivePath(FatB));
        EXPECT_EQ(R.Status, StatusComplete);
        EXPECT_TRUE(R.TargetEnded);
        EXPECT_FALSE(R.SourceLeftOver);
        EXPECT_EQ(R.Total, P::PartBytes);
    }
}

// The 100000-byte image is 12 whole blocks (98304 bytes) and 1696 bytes more. Only those bytes
// change; the rest of the volume and the disk beyond it must be as before.
TEST_F(VolumeImagingTest, RestoringASmallerImageKeepsTheRestOfTheVolume) {
    std::string Small = Dir.File("small.img");
    auto Data = Noise(100000, 6);
    WriteBytes(Small, Data);
    auto Before = ReadBytes(DiskB);
    auto R = WindowRun(Small, DrivePath(FatB));
    EXPECT_EQ(R.Status, StatusComplete);
    auto After = ReadBytes(DiskB);
    EXPECT_EQ(Slice(After, P::FatStart, Data.size()), Data);
    EXPECT_EQ(Slice(After, P::FatStart + Data.size(), P::DiskBytes - P::FatStart - Data.size()),
              Slice(Before, P::FatStart + Data.size(), P::DiskBytes - P::FatStart - Data.size()));
}

TEST_F(VolumeImagingTest, ZeroFillCoversExactlyTheVolume) {
    DebugLines Log;
    auto Before = ReadBytes(DiskA);
    auto R = WindowRun("/dev/zero", DrivePath(FatA));
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......complete", "idle"}));
    EXPECT_EQ(R.Total, P::PartBytes);
    // 129 records in against 128 out: all 128 blocks filled the volume, and the 129th block read
    // from /dev/zero had no room left, so it was not written.
    EXPECT_TRUE(Log.Has("129+0 records in")) << Log.All();
    EXPECT_TRUE(Log.Has("128+0 records out"));
    auto After = ReadBytes(DiskA);
    ASSERT_EQ(After.size(), P::DiskBytes);
    EXPECT_EQ(Slice(After, P::FatStart, P::PartBytes), std::vector<uint8_t>(P::PartBytes, 0));
    EXPECT_EQ(Slice(After, 0, P::FatStart), Slice(Before, 0, P::FatStart));
    uint64_t End = P::FatStart + P::PartBytes;
    EXPECT_EQ(Slice(After, End, P::DiskBytes - End), Slice(Before, End, P::DiskBytes - End));
}

// Stops a zero fill from inside the progress callback and checks that the copy ends at that block.
TEST_F(VolumeImagingTest, StopDuringZeroFill) {
    int Blocks = 0;
    Host.StopRequested = false;
    auto R = RunBlockCopy("/dev/zero", DrivePath(FatA), false, 8192, -1, 0, 0,
                          [&](uint32_t, uint64_t T) {
                              // Calls whose second argument is 0 are not counted. On the tenth
                              // counted call the stop flag is set, and Total of 10 × 8192 shows no
                              // eleventh block was written after it.
                              if (T > 0 && ++Blocks == 10)
                                  Host.StopRequested = true;
                              return false;
                          },
                          &Host);
    EXPECT_EQ(R.Total, 10u * 8192);
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......User stop", "idle"}));
}

// An existing file 5000 bytes longer than the partition is cut to the partition's length, so none
// of its old tail remains after the image.
TEST_F(VolumeImagingTest, ImageIntoALongerFileReplacesIt) {
    std::string Out = Dir.File("vol.img");
    WriteBytes(Out, Noise(P::PartBytes + 5000, 4));
    auto R = WindowRun(DrivePath(FatA), Out);
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_EQ(ReadBytes(Out), Slice(ReadBytes(DiskA), P::FatStart, P::PartBytes));
}

} // namespace
