/*
 * Runs RunBlockCopy, a dd-style copy, against plain files, /dev/zero, /dev/random, /dev/full and
 * stdin. Each case checks the bytes written, the full+partial record counts in the log, the
 * progress callback calls, the result fields and the host's events. The arguments are source,
 * target, a flag (false here), block size, record count (-1 for all), skip and seek bytes,
 * callback and host. A callback returning true ends the run, and the host's StopRequested ends it
 * after the current block. TDDProgress turns the byte total into a KB status text.
 */
#include "imaging/BlockCopy.h"
#include "imaging/DebugLog.h"
#include "imaging/TDDProgress.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// One progress callback call: the error code it received and the running byte total.
struct Call {
    uint32_t Error;
    uint64_t Total;
};

TEST(BlockCopy, ZeroSourceThreeRecords) {
    TempDir Dir;
    DebugLines Log;
    RecordingHost Host;
    std::vector<Call> Calls;
    std::string Target = Dir.File("out.bin");
    auto R = RunBlockCopy("/dev/zero", Target, false, 512, 3, 0, 0,
                          [&](uint32_t E, uint64_t T) { Calls.push_back({E, T}); return false; },
                          &Host);
    // Three records of 512 bytes are 1536 zero bytes.
    EXPECT_EQ(ReadBytes(Target), std::vector<uint8_t>(1536, 0));
    EXPECT_TRUE(Log.Has("3+0 records in")) << Log.All();
    EXPECT_TRUE(Log.Has("3+0 records out"));
    // One call before the first block, one after each block.
    ASSERT_EQ(Calls.size(), 4u);
    EXPECT_EQ(Calls[0].Total, 0u);
    EXPECT_EQ(Calls[1].Total, 512u);
    EXPECT_EQ(Calls[3].Total, 1536u);
    EXPECT_EQ(Calls[3].Error, 0u);
    EXPECT_EQ(R.Status, StatusComplete);
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......complete", "idle"}));
    // With a callback, an empty line comes before the record lines.
    ASSERT_GE(Log.Lines.size(), 3u);
    EXPECT_EQ(Log.Lines[Log.Lines.size() - 3], "");
}

TEST(BlockCopy, FileWithPartialLastRecord) {
    TempDir Dir;
    DebugLines Log;
    auto Data = Noise(10000, 7);
    WriteBytes(Dir.File("in.bin"), Data);
    auto R = RunBlockCopy(Dir.File("in.bin"), Dir.File("out.bin"), false, 8192, -1, 0, 0, nullptr,
                          nullptr);
    EXPECT_EQ(ReadBytes(Dir.File("out.bin")), Data);
    // 10000 bytes in 8192-byte blocks are one full record and one partial record of 1808 bytes,
    // hence 1+1.
    EXPECT_TRUE(Log.Has("1+1 records in")) << Log.All();
    EXPECT_TRUE(Log.Has("1+1 records out"));
    EXPECT_FALSE(Log.Has("")) << "no empty line without a callback";
    EXPECT_EQ(R.Total, 10000u);
    EXPECT_EQ(R.Status, StatusComplete);
}

TEST(BlockCopy, ExistingTargetFileEndsWhereTheCopyEnds) {
    // A longer file left with its old tail would be neither the old nor the new image.
    struct {
        const char* Name;
        int64_t Records, Seek;
        uint64_t OldSize, Length;
    } Cases[] = {
        {"longer file, whole source", -1, 0, 20000, 10000},
        {"shorter file, whole source", -1, 0, 3000, 10000},
        {"two records after a seek", 2, 100, 20000, 100 + 2 * 8192},
        {"no record", 0, 0, 20000, 0},
    };
    auto Data = Noise(10000, 7);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TempDir Dir;
        auto Old = Noise(C.OldSize, 8);
        WriteBytes(Dir.File("in.bin"), Data);
        WriteBytes(Dir.File("out.bin"), Old);
        auto R = RunBlockCopy(Dir.File("in.bin"), Dir.File("out.bin"), false, 8192, C.Records, 0,
                              C.Seek, nullptr, nullptr);
        EXPECT_EQ(R.Status, StatusComplete);
        auto Out = ReadBytes(Dir.File("out.bin"));
        // Worked cases: the whole source gives 10000 bytes whatever the old size. Seek 100 plus
        // two 8192-byte records asks for 16484, but the source ends at 10100. No record leaves a
        // 0-byte file although the old file had 20000.
        ASSERT_EQ(Out.size(), std::min<uint64_t>(C.Length, C.Seek + Data.size()));
        size_t Seek = static_cast<size_t>(C.Seek);
        // Only the first Seek bytes of the old file survive, and the source follows them from its
        // own start.
        EXPECT_TRUE(std::equal(Old.begin(), Old.begin() + std::min(Seek, Old.size()), Out.begin()))
            << "bytes before the seek position stay";
        EXPECT_TRUE(std::equal(Out.begin() + Seek, Out.end(), Data.begin()));
    }
}

TEST(BlockCopy, StoppedRunLeavesTheFileAtTheCopiedLength) {
    TempDir Dir;
    WriteBytes(Dir.File("out.bin"), Noise(100000, 9));
    RecordingHost Host;
    // Stop is raised from the callback after the third block. The run therefore writes 3 × 4096
    // zeros, and the old 100000-byte file is cut to that length.
    Host.StopRequested = false;
    int Blocks = 0;
    auto R = RunBlockCopy("/dev/zero", Dir.File("out.bin"), false, 4096, -1, 0, 0,
                          [&](uint32_t, uint64_t T) {
                              if (T > 0 && ++Blocks == 3)
                                  Host.StopRequested = true;
                              return false;
                          },
                          &Host);
    EXPECT_EQ(R.Status, StatusUserStop);
    EXPECT_EQ(ReadBytes(Dir.File("out.bin")), std::vector<uint8_t>(3 * 4096, 0));
}

TEST(BlockCopy, ZeroRecordsStillReportsOnce) {
    TempDir Dir;
    DebugLines Log;
    std::vector<Call> Calls;
    auto R = RunBlockCopy("/dev/zero", Dir.File("out.bin"), false, 512, 0, 0, 0,
                          [&](uint32_t E, uint64_t T) { Calls.push_back({E, T}); return false; },
                          nullptr);
    // With 0 records, only the call made before the first block happens.
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Total, 0u);
    EXPECT_TRUE(Log.Has("0+0 records in"));
    EXPECT_TRUE(Log.Has("0+0 records out"));
    EXPECT_EQ(ReadBytes(Dir.File("out.bin")).size(), 0u);
    EXPECT_EQ(R.Status, StatusComplete);
}

TEST(BlockCopy, StopEndsAfterTheCurrentBlock) {
    TempDir Dir;
    DebugLines Log;
    RecordingHost Host;
    int Blocks = 0;
    // The window's Stop arrives while the third block is being written.
    auto R = RunBlockCopy("/dev/zero", Dir.File("out.bin"), false, 4096, -1, 0, 0,
                          [&](uint32_t, uint64_t T) {
                              if (T > 0 && ++Blocks == 3)
                                  Host.StopRequested = true;
                              return false;
                          },
                          &Host);
    EXPECT_EQ(ReadBytes(Dir.File("out.bin")).size(), 3u * 4096);
    EXPECT_TRUE(Log.Has("3+0 records in"));
    EXPECT_EQ(R.Status, StatusUserStop);
    // The stop shows up both in R.Status and in the host's end event, ahead of idle.
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......User stop", "idle"}));
}

TEST(BlockCopy, CallbackTrueEndsTheRun) {
    TempDir Dir;
    auto R = RunBlockCopy("/dev/zero", Dir.File("out.bin"), false, 1000, -1, 0, 0,
                          [&](uint32_t, uint64_t T) { return T >= 2000; }, nullptr);
    EXPECT_EQ(R.Total, 2000u);
    EXPECT_EQ(R.Status, StatusComplete);
}

TEST(BlockCopy, RandomRunsDiffer) {
    TempDir Dir;
    RunBlockCopy("/dev/random", Dir.File("a.bin"), false, 4096, 2, 0, 0, nullptr, nullptr);
    RunBlockCopy("/dev/random", Dir.File("b.bin"), false, 4096, 2, 0, 0, nullptr, nullptr);
    auto A = ReadBytes(Dir.File("a.bin")), B = ReadBytes(Dir.File("b.bin"));
    ASSERT_EQ(A.size(), 8192u);
    ASSERT_EQ(B.size(), 8192u);
    // The two 8192-byte reads must differ from each other and must not be all zeros.
    EXPECT_NE(A, B);
    EXPECT_NE(A, std::vector<uint8_t>(8192, 0));
}

TEST(BlockCopy, UnsupportedDiskSourceEndsAtOnce) {
    TempDir Dir;
    DebugLines Log;
    RecordingHost Host;
    // This disk path is refused before anything is opened: an NYI log line, OpenError 0, no target
    // file, and only the idle event.
    auto R = RunBlockCopy("\\\\:\\Harddisk1", Dir.File("out.bin"), false, 512, -1, 0, 0, nullptr,
                          &Host);
    EXPECT_TRUE(Log.Has("NYI Reading DISK Harddisk1")) << Log.All();
    EXPECT_FALSE(R.SourceOpened);
    EXPECT_EQ(R.OpenError, 0) << "not a system error";
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.bin"))) << "the target is not opened";
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"idle"}));
}

TEST(BlockCopy, OpenFailuresAreLoggedAndReturnToIdle) {
    TempDir Dir;
    struct Case {
        std::string Source, Target, Expected;
    } Cases[] = {
        {Dir.File("missing.bin"), Dir.File("out.bin"),
         "Error opening input file: 2 No such file or directory"},
        {"/dev/zero", Dir.File("no/such/folder/out.bin"),
         "Error opening output file: 2 No such file or directory"},
        {"\\\\?\\Device\\Harddisk99\\Partition0", Dir.File("out.bin"),
         "Error native opening input file: 2 No such file or directory"},
        {"/dev/zero", "\\\\?\\Global\\Thing", "Error native opening file: 2 No such file or directory"},
    };
    for (const auto& C : Cases) {
        DebugLines Log;
        RecordingHost Host;
        auto R = RunBlockCopy(C.Source, C.Target, false, 512, 1, 0, 0, nullptr, &Host);
        EXPECT_TRUE(Log.Has(C.Expected)) << C.Source << " -> " << C.Target << "\n" << Log.All();
        EXPECT_FALSE(Log.HasPrefix("0+0")) << "no record lines after a failed open";
        EXPECT_EQ(Host.Events, (std::vector<std::string>{"idle"}));
        EXPECT_TRUE(R.Status.empty());
        EXPECT_EQ(R.OpenError, ENOENT) << "the window tells the user why";
    }
}

TEST(BlockCopy, StdinIsReadFromADuplicate) {
    TempDir Dir;
    DebugLines Log;
    auto Data = Noise(5000, 3);
    WriteBytes(Dir.File("in.bin"), Data);
    // Descriptor 0 is saved and pointed at in.bin so that the source stdin reads the file. The
    // original is put back afterwards whatever the run did.
    int Saved = dup(0);
    int In = open(Dir.File("in.bin").c_str(), O_RDONLY);
    ASSERT_GE(In, 0);
    dup2(In, 0);
    close(In);
    auto R = RunBlockCopy("stdin", Dir.File("out.bin"), false, 4096, -1, 0, 0, nullptr, nullptr);
    // This is checked before descriptor 0 is restored, while it is still the redirected one.
    bool StdinOpen = fcntl(0, F_GETFD) != -1;
    dup2(Saved, 0);
    close(Saved);
    EXPECT_TRUE(StdinOpen) << "the run closes only its own copy of descriptor 0";
    EXPECT_EQ(ReadBytes(Dir.File("out.bin")), Data);
    EXPECT_TRUE(Log.Has("1+1 records in"));
    EXPECT_EQ(R.Status, StatusComplete);
}

TEST(BlockCopy, SkipAndSeekBytes) {
    TempDir Dir;
    auto Data = Noise(4096, 5);
    WriteBytes(Dir.File("in.bin"), Data);
    auto R = RunBlockCopy(Dir.File("in.bin"), Dir.File("out.bin"), false, 1000, 2, 96, 100,
                          nullptr, nullptr);
    auto Out = ReadBytes(Dir.File("out.bin"));
    // Skip 96 and seek 100 are byte counts. Two 1000-byte records read from offset 96 land at
    // offset 100, so the file is 2100 bytes with 100 zero bytes first. Total counts only the 2000
    // bytes copied.
    ASSERT_EQ(Out.size(), 2100u);
    EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.begin() + 100), std::vector<uint8_t>(100, 0));
    EXPECT_TRUE(std::equal(Out.begin() + 100, Out.end(), Data.begin() + 96));
    EXPECT_EQ(R.Total, 2000u);
}

TEST(BlockCopy, RejectsBlockSizesThatDoNotFitTheBuffer) {
    TempDir Dir;
    // Zero, negative and 2^32 block sizes are refused before the target is opened, with an error
    // line and only the idle event.
    for (int64_t Size : {int64_t(0), int64_t(-512), int64_t(1) << 32}) {
        DebugLines Log;
        RecordingHost Host;
        auto R = RunBlockCopy("/dev/zero", Dir.File("out.bin"), false, Size, 1, 0, 0, nullptr, &Host);
        EXPECT_FALSE(R.TargetOpened);
        EXPECT_TRUE(Log.HasPrefix("Error block size"));
        EXPECT_EQ(Host.Events, (std::vector<std::string>{"idle"}));
    }
}

TEST(BlockCopy, FullDiskOnAnOrdinaryTargetIsAFailure) {
    // /dev/full answers every write with ENOSPC; on a file that is no device end but a full disk.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    DebugLines Log;
    RecordingHost Host;
    auto R = RunBlockCopy("/dev/zero", "/dev/full", false, 512, 4, 0, 0, nullptr, &Host);
    EXPECT_TRUE(Log.Has("Error writing file: 28 No space left on device")) << Log.All();
    EXPECT_EQ(R.WriteError, ENOSPC);
    EXPECT_EQ(R.Status, StatusFailed);
    EXPECT_EQ(Host.Events, (std::vector<std::string>{"end ......failed", "idle"}));
}

// Totals are shown in whole KB (total / 1024, rounded down) with comma groups. For example, 1023
// gives 0KB, and 4009754624 / 1024 gives 3,915,776.
TEST(DDProgress, ProgressText) {
    struct {
        uint64_t Total;
        const char* Text;
    } Cases[] = {
        {0, "..0KB"},
        {1023, "..0KB"},
        {1024, "..1KB"},
        {999 * 1024, "..999KB"},
        {1000 * 1024, "..1,000KB"},
        {1048576000, "..1,024,000KB"},
        {4009754624ull, "..3,915,776KB"},
        {123456789ull * 1024, "..123,456,789KB"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TDDProgress::ProgressText(C.Total), C.Text) << C.Total;
}

TEST(DDProgress, ReportProgressSetsTheStatusAndNeverStops) {
    TempDir Dir;
    TDDProgress P;
    P.BlockSize = 8192;
    P.RecordCount = -1;
    std::vector<std::string> Texts;
    P.StatusText = [&](const std::string& T) { Texts.push_back(T); };
    // Callback() feeds ReportProgress into the copy. The status gets one text before the first
    // block and one after each of the two 8192-byte blocks: 0, 8 and 16 KB.
    RunBlockCopy("/dev/zero", Dir.File("out.bin"), false, 8192, 2, 0, 0, P.Callback(), nullptr);
    EXPECT_EQ(Texts, (std::vector<std::string>{"..0KB", "..8KB", "..16KB"}));
    // ReportProgress returns false even when called directly with 5 and 1, so it never asks the
    // copy to end.
    EXPECT_FALSE(P.ReportProgress(5, 1));
}

} // namespace
