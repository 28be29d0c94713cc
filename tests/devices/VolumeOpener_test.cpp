// The engine's one way to open a volume: from the whole source, a partition number, a byte
// offset or a volume the search found, with the volume's type.
#include "devices/VolumeOpener.h"
#include "devices/VolumeSource.h"
#include "fat/TFATdrive.h"
#include "tests/devices/FourVolumeFixture.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// The fixture supplies Four, a partitioned image with four FAT volumes; Whole, a source without a
// partition table; Scratch, a folder for extra files; and Made, which tells whether they were
// built.
class VolumeOpenerTest : public FourVolumeFixture {};

// Names a volume by its 1-based number, so Number 1 is the first volume on the source.
VolumeSource Partition(const std::string& Path, unsigned Number) {
    VolumeSource S;
    S.Path = Path;
    S.How = VolumeSource::Kind::Partition;
    S.Number = Number;
    return S;
}

TEST_F(VolumeOpenerTest, EveryWayOfNamingAVolumeOpensItWithItsType) {
    ASSERT_TRUE(Made);
    const std::vector<TestVolume> Layout = FourVolumeLayout();
    const VolumeType Types[] = {VolumeType::FAT12, VolumeType::FAT16, VolumeType::FAT16, VolumeType::FAT32};
    std::vector<FoundVolume> Found;
    std::string Error;
    VolumeWindow All;
    VolumeSource WholeSource;
    WholeSource.Path = Four;
    WholeSource.How = VolumeSource::Kind::Whole;
    // The whole source resolves to a window over all of it, and the deep search over that window
    // finds the four volumes in disk order; Found[N - 1] is then the third way of naming volume N.
    ASSERT_TRUE(ResolveVolumeSource(WholeSource, All, Error)) << Error;
    EXPECT_TRUE(All.Whole);
    ASSERT_TRUE(SearchVolumes(All, VolumeSearch::Mode::Deep, nullptr, Found, Error)) << Error;
    ASSERT_EQ(4u, Found.size());

    for (unsigned N = 1; N <= 4; ++N) {
        SCOPED_TRACE(N);
        const TestVolume& V = Layout[N - 1];
        VolumeSource ByOffset;
        ByOffset.Path = Four;
        ByOffset.How = VolumeSource::Kind::Offset;
        // Starts in the layout count 512-byte sectors, so a volume starting at sector 2048 is
        // named by byte offset 1048576.
        ByOffset.Offset = uint64_t(V.Start) * 512;
        VolumeSource BySearch;
        BySearch.Path = Four;
        BySearch.How = VolumeSource::Kind::Found;
        BySearch.Found = Found[N - 1];
        for (const VolumeSource& Source : {Partition(Four, N), ByOffset, BySearch}) {
            SCOPED_TRACE(int(Source.How));
            OpenedVolume Opened;
            ASSERT_TRUE(OpenVolume(Source, Opened, Error, true)) << Error;
            EXPECT_EQ(Types[N - 1], Opened.Type());
            EXPECT_EQ(Types[N - 1], Opened.Drive->Type());
            // The window's offset is in bytes, while the drive's SectorOffset on the next line
            // counts sectors from the source's start.
            EXPECT_EQ(uint64_t(V.Start) * 512, Opened.Window.Offset);
            EXPECT_EQ(int32_t(V.Start), Opened.Drive->SectorOffset);
            ASSERT_NE(nullptr, Opened.FAT());
            EXPECT_EQ(std::vector<std::string>{V.Label + "      TXT"}, RootFileNames(*Opened.FAT()));
            // Each open is checked from reset tables, so one open cannot pass state on to the
            // next.
            ResetSectorTables();
        }
    }

    // A source without a partition table is its one volume.
    OpenedVolume Opened;
    ASSERT_TRUE(OpenVolume(Partition(Whole, 1), Opened, Error, true)) << Error;
    EXPECT_EQ(VolumeType::FAT12, Opened.Type());
    EXPECT_EQ(std::string("FAT12"), VolumeTypeName(Opened.Type()));
}

TEST_F(VolumeOpenerTest, NamesThatGiveNoVolumeSayWhy) {
    ASSERT_TRUE(Made);
    const std::string Zeros = Scratch->File("zeros.img");
    // A megabyte of zeros opens as a file but holds no file system, which gives the "cannot mount"
    // case.
    ASSERT_TRUE(RunShell("truncate -s 1M '" + Zeros + "'"));
    VolumeSource Odd;
    Odd.Path = Four;
    Odd.How = VolumeSource::Kind::Offset;
    // 1000 is 1 × 512 + 488, so this offset falls inside a sector.
    Odd.Offset = 1000;
    VolumeSource Past = Odd;
    // An offset equal to the image's size in bytes leaves no sector after it.
    Past.Offset = uint64_t(FourVolumeImageSectors) * 512;
    struct Case {
        VolumeSource Source;
        const char* ErrorPart;
    } Cases[] = {
        {Partition(Four, 5), "has 4 FAT volumes; no volume 5"},
        {Partition(Whole, 2), "no partition table and no volume 2"},
        {Partition(Scratch->File("missing.img"), 1), "cannot open"},
        {Partition("", 1), "missing SOURCE"},
        {Odd, "offset 1000 is not a multiple of 512"},
        {Past, "leaves no sector"},
        {Partition(Zeros, 1), "cannot mount"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.ErrorPart);
        OpenedVolume Opened;
        std::string Error;
        // Each failure must come with an error that contains the part naming its reason.
        EXPECT_FALSE(OpenVolume(C.Source, Opened, Error, true));
        EXPECT_NE(std::string::npos, Error.find(C.ErrorPart)) << Error;
        ResetSectorTables();
    }
}

} // namespace
