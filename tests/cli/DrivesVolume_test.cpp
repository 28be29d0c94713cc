// --volume N: the N-th FAT volume of a partitioned source, in detection order.
#include "cli/CliArgs.h"
#include "cli/CliSource.h"
#include "fat/TFATdrive.h"
#include "tests/devices/FourVolumeFixture.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::cli;
using namespace stickmend::test;

namespace {

class VolumeOption : public FourVolumeFixture {};

TEST_F(VolumeOption, PicksPrimaryThenLogicalVolumes) {
    ASSERT_TRUE(Made);
    std::vector<TestVolume> Layout = FourVolumeLayout();
    for (unsigned N = 1; N <= 4; ++N) {
        SCOPED_TRACE(N);
        VolumeWindow W;
        std::string Error;
        ASSERT_TRUE(ResolveVolume(Four, N, W, Error)) << Error;
        EXPECT_EQ(Four, W.Path);
        EXPECT_EQ(uint64_t(Layout[N - 1].Start) * 512, W.Offset);
        EXPECT_EQ(uint64_t(Layout[N - 1].Sectors) * 512, W.Length);

        CliArgs Args;
        ASSERT_TRUE(ParseCliArgs({"info", Four, "--volume", std::to_string(N)}, Args, Error)) << Error;
        OpenedVolume Opened;
        ASSERT_TRUE(OpenVolume(Args, Opened, Error)) << Error;
        // SectorOffset is counted in sectors, so it is compared with Start itself, not with Start
        // * 512 as the window offset was.
        EXPECT_EQ(int32_t(Layout[N - 1].Start), Opened.Drive->SectorOffset);
        // The volume's root holds one file named after its label in 8.3 form: the label padded
        // with spaces to eight characters, then TXT, so a label P1 gives 'P1      TXT'.
        EXPECT_EQ(std::vector<std::string>{Layout[N - 1].Label + "      TXT"}, RootFileNames(*Opened.FAT()));
        ResetSectorTables();
    }
    // The default is the first volume.
    CliArgs Args;
    std::string Error;
    // Without --volume the first volume is opened, so the drive starts at sector 2048, the first
    // volume's start.
    ASSERT_TRUE(ParseCliArgs({"info", Four}, Args, Error));
    OpenedVolume Opened;
    ASSERT_TRUE(OpenVolume(Args, Opened, Error)) << Error;
    EXPECT_EQ(2048, Opened.Drive->SectorOffset);
}

TEST_F(VolumeOption, NumbersThatNameNoVolume) {
    ASSERT_TRUE(Made);
    std::string NoFat = Scratch->File("nofat.img");
    // A 2 MiB image whose partition table holds one partition of type 83 at sector 2048: there is
    // a table, but it names no FAT partition.
    ASSERT_TRUE(RunShell("truncate -s 2M '" + NoFat + "' && echo 'start=2048, type=83' | sfdisk -q '" + NoFat + "'"));
    struct Case {
        std::string Source;
        unsigned Number;
        const char* ErrorPart;
    } Cases[] = {
        {Four, 5, "has 4 FAT volumes; no volume 5"},
        {Four, 0, "counts from 1"},
        {Whole, 2, "no partition table and no volume 2"},
        {NoFat, 1, "without FAT partitions"},
    };
    for (const Case& C : Cases) {
        VolumeWindow W;
        std::string Error;
        EXPECT_FALSE(ResolveVolume(C.Source, C.Number, W, Error)) << C.Source << " " << C.Number;
        EXPECT_NE(std::string::npos, Error.find(C.ErrorPart)) << Error;
    }
    VolumeWindow W;
    std::string Error;
    // A source with no partition table still resolves volume 1, as the whole file: offset 0 and
    // 8192 sectors of 512 bytes, which is 4 MiB.
    ASSERT_TRUE(ResolveVolume(Whole, 1, W, Error)) << Error;
    EXPECT_EQ(0u, W.Offset);
    EXPECT_EQ(8192u * 512, W.Length);
}

} // namespace
