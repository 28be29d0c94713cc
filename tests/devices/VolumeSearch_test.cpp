// The volume search on damaged cards made with sfdisk and mkfs.fat: a wiped partition table, a
// wiped boot sector on top, a FAT16 volume without a boot sector, random data, a volume at an
// unusual offset; and the found volumes joining the volume table and detection.
#include "devices/FoundVolumeTable.h"
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "devices/VolumeSearch.h"
#include "exfat/TExFATdrive.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/MemoryByteSource.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "sector/VolumeTable.h"
#include "tests/devices/DamagedImages.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class VolumeSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Scratch = new TempDir;
        Pristine = Scratch->File("two-pristine.img");
        Made = MakeTwoVolumeImage(Pristine, Scratch->Path().string());
    }
    static void TearDownTestSuite() {
        delete Scratch;
        Scratch = nullptr;
    }
    void TearDown() override {
        SetMessagePump(nullptr);
        ResetSectorTables();
    }
    // A fresh copy of the two-volume disk with the sectors given overwritten with zeros.
    static std::string Damaged(const std::string& Name, std::vector<uint64_t> Wiped) {
        std::string Path = Scratch->File(Name);
        std::filesystem::copy_file(Pristine, Path, std::filesystem::copy_options::overwrite_existing);
        for (uint64_t Sector : Wiped)
            EXPECT_TRUE(OverwriteSectors(Path, Sector, 1));
        return Path;
    }
    static std::vector<FoundVolume> Search(const std::string& Path, VolumeSearch::Mode Mode) {
        auto Source = FileByteSource::Open(Path);
        EXPECT_TRUE(Source);
        if (!Source)
            return {};
        VolumeSearch S(*Source);
        S.SearchMode = Mode;
        EXPECT_TRUE(S.Run());
        return S.Volumes();
    }
    static TempDir* Scratch;
    static std::string Pristine;
    static bool Made;
};
TempDir* VolumeSearchTest::Scratch = nullptr;
std::string VolumeSearchTest::Pristine;
bool VolumeSearchTest::Made = false;

// The total sectors of the boot sector at Sector of Path (mkfs.fat rounds the size it is given).
uint32_t BootTotalSectors(const std::string& Path, uint64_t Sector) {
    uint8_t Boot[512] = {};
    std::ifstream In(Path, std::ios::binary);
    In.seekg(std::streamoff(Sector * 512));
    In.read(reinterpret_cast<char*>(Boot), 512);
    uint32_t Small = Boot[19] | Boot[20] << 8;
    return Small ? Small : uint32_t(Boot[32] | Boot[33] << 8 | Boot[34] << 16 | uint32_t(Boot[35]) << 24);
}

struct Expected {
    uint64_t First;
    uint8_t FATType;
    bool FromBackup;
    std::string Label;
};

void ExpectVolumes(const std::vector<FoundVolume>& Found, const std::vector<Expected>& Want) {
    ASSERT_EQ(Want.size(), Found.size());
    for (size_t I = 0; I < Want.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Want[I].First, Found[I].FirstSector);
        EXPECT_EQ(VolumeTypeOfFAT(Want[I].FATType), Found[I].Type);
        EXPECT_EQ(Want[I].FromBackup, Found[I].FromBackup);
        EXPECT_EQ(Want[I].Label, Found[I].Label);
    }
}

const std::vector<Expected> BothPrimaries = {{2048, 3, false, "CARD32     "}, {83968, 2, false, "CARD16     "}};

// Quick and deep search agree on every damage that leaves the usual offsets.
TEST_F(VolumeSearchTest, DamagedCardsGiveTheVolumesThatSurvive) {
    ASSERT_TRUE(Made);
    struct Case {
        const char* Name;
        std::vector<uint64_t> Wiped;
        std::vector<Expected> Want;
    };
    const std::vector<Case> Cases = {
        {"table-wiped", {0}, BothPrimaries},
        // The FAT32 volume is found through its backup at sector 6 of the volume.
        {"table-and-fat32-boot-wiped", {0, 2048}, {{2048, 3, true, "CARD32     "}, {83968, 2, false, "CARD16     "}}},
        // FAT16 keeps no backup: its volume is gone, and nothing is guessed in its place.
        {"table-and-fat16-boot-wiped", {0, 83968}, {{2048, 3, false, "CARD32     "}}},
        {"both-boot-sectors-and-backup-wiped", {0, 2048, 2054, 83968}, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Path = Damaged(std::string(C.Name) + ".img", C.Wiped);
        for (auto Mode : {VolumeSearch::Mode::Quick, VolumeSearch::Mode::Deep}) {
            SCOPED_TRACE(Mode == VolumeSearch::Mode::Quick ? "quick" : "deep");
            ExpectVolumes(Search(Path, Mode), C.Want);
        }
    }
}

TEST_F(VolumeSearchTest, FoundVolumesCarryTheirSizeAndBootSector) {
    ASSERT_TRUE(Made);
    std::string Path = Damaged("sizes.img", {0, 2048});
    std::vector<FoundVolume> Found = Search(Path, VolumeSearch::Mode::Quick);
    ASSERT_EQ(2u, Found.size());
    EXPECT_EQ(BootTotalSectors(Pristine, 2048), Found[0].SectorCount);
    EXPECT_EQ(2054u, Found[0].BootSector);
    EXPECT_EQ(BootTotalSectors(Pristine, 83968), Found[1].SectorCount);
    EXPECT_EQ(83968u, Found[1].BootSector);
}

// The quick search reads the candidate sectors and, for a sector that looks like a boot
// sector, its first FAT sector and root directory sector: far less than the disk.
TEST_F(VolumeSearchTest, QuickSearchReadsOnlyCandidateSectors) {
    ASSERT_TRUE(Made);
    std::string Path = Damaged("reads.img", {0});
    auto Source = FileByteSource::Open(Path);
    ASSERT_TRUE(Source);
    VolumeSearch S(*Source);
    ASSERT_TRUE(S.Run());
    // 0, 63, 58 multiples of 2048 (0 among them), 7 more cylinder starts: 66 candidates,
    // each with its +6 (FAT32) and +12 (exFAT) backups; 4 boot sectors (2 primaries, 2
    // backups) add 2 reads each.
    EXPECT_EQ(66u * 3 + 4 * 2, S.ReadCalls());
    EXPECT_EQ(S.ReadCalls() * 512, S.BytesRead());
}

TEST_F(VolumeSearchTest, QuickCandidatesFollowTheAlignmentsAndTheGeometry) {
    MemoryByteSource Empty(std::vector<uint8_t>{});
    VolumeSearch S(Empty);
    S.Heads = 16;
    S.SectorsPerTrack = 32; // cylinders of 512 sectors
    std::vector<uint64_t> Got;
    for (uint64_t P = S.NextQuickCandidate(0); P <= 4096; P = S.NextQuickCandidate(P + 1))
        Got.push_back(P);
    EXPECT_EQ((std::vector<uint64_t>{0, 63, 512, 1024, 1536, 2048, 2560, 3072, 3584, 4096}), Got);
}

// A volume at an offset no partitioning tool would choose: only the deep search finds it.
TEST_F(VolumeSearchTest, DeepSearchFindsAVolumeAtAnyOffset) {
    ASSERT_TRUE(ToolAvailable("mkfs.fat"));
    std::string Path = Scratch->File("odd.img");
    ASSERT_TRUE(RunShell("truncate -s " + std::to_string(12000 * 512) + " '" + Path + "'"));
    ASSERT_TRUE(FormatVolume(Path, {"ODD", 1001, 8192, 12}));
    EXPECT_TRUE(Search(Path, VolumeSearch::Mode::Quick).empty());
    ExpectVolumes(Search(Path, VolumeSearch::Mode::Deep), {{1001, 1, false, "ODD        "}});
}

// A volume whose boot sector counts more sectors than the source holds does not fit it.
TEST_F(VolumeSearchTest, VolumeCutShortByTheSourceIsNotListed) {
    ASSERT_TRUE(Made);
    std::string Path = Damaged("cut.img", {0});
    std::filesystem::resize_file(Path, uint64_t(83968 + 32000) * 512);
    ExpectVolumes(Search(Path, VolumeSearch::Mode::Quick), {{2048, 3, false, "CARD32     "}});
}

TEST_F(VolumeSearchTest, RandomDataGiveNoVolume) {
    std::string Path = Scratch->File("random.img");
    ASSERT_TRUE(MakeRandomFile(Path, 24u << 20));
    // Boot-sector-like bytes at the usual places do not make a volume either: the FAT and the
    // root directory behind them are random.
    std::vector<uint8_t> Boot(512);
    {
        std::ifstream In(Pristine, std::ios::binary);
        In.seekg(2048 * 512);
        In.read(reinterpret_cast<char*>(Boot.data()), 512);
    }
    for (uint64_t At : {uint64_t(2048), uint64_t(4096 + 6)}) {
        std::fstream Out(Path, std::ios::binary | std::ios::in | std::ios::out);
        Out.seekp(std::streamoff(At * 512));
        Out.write(reinterpret_cast<const char*>(Boot.data()), 512);
    }
    for (auto Mode : {VolumeSearch::Mode::Quick, VolumeSearch::Mode::Deep})
        EXPECT_TRUE(Search(Path, Mode).empty());
}

TEST_F(VolumeSearchTest, ProgressCountsTheSourceAndCancelStopsTheSearch) {
    ASSERT_TRUE(Made);
    std::string Path = Damaged("cancel.img", {0});
    auto Source = FileByteSource::Open(Path);
    ASSERT_TRUE(Source);
    TStatusDialog Progress;
    VolumeSearch S(*Source);
    S.SearchMode = VolumeSearch::Mode::Deep;
    ASSERT_TRUE(S.Run(&Progress));
    EXPECT_EQ(TwoVolumeImageSectors / 2048, Progress.MaxProgress);
    EXPECT_EQ(Progress.MaxProgress, Progress.ProgressCount());
    EXPECT_FALSE(Progress.Visible());

    // Cancel pressed while the first refresh lets messages run.
    SetMessagePump([&Progress] { Progress.CancelBtnClick(); });
    EXPECT_FALSE(S.Run(&Progress));
    EXPECT_LT(Progress.ProgressCount(), Progress.MaxProgress);
    EXPECT_FALSE(Progress.Visible());
}

// Found volumes take the place of a wiped partition table: drive letters for each, and
// detection mounts them (the FAT32 one from its backup boot sector).
TEST_F(VolumeSearchTest, FoundVolumesJoinTheVolumeTableAndDetection) {
    ASSERT_TRUE(Made);
    std::string Path = Damaged("join.img", {0, 2048});
    ScriptedMessageBox Boxes;
    DiskTable::Instance().AddImage(Path);
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    // Without a table the disk is one volume read as a whole.
    ASSERT_EQ(1u, VolumeTable::Instance().Entries().size());

    FoundVolumeTable::Instance().Set(Path, Search(Path, VolumeSearch::Mode::Quick));
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    const auto& Letters = VolumeTable::Instance().Entries();
    ASSERT_EQ(2u, Letters.size());
    EXPECT_EQ(2048u * 512, Letters[0].Offset);
    EXPECT_EQ(uint64_t(BootTotalSectors(Pristine, 2048)) * 512, Letters[0].Length);
    EXPECT_EQ(83968u * 512, Letters[1].Offset);
    EXPECT_EQ(uint64_t(BootTotalSectors(Pristine, 83968)) * 512, Letters[1].Length);

    TDeviceList Devices;
    TDriveList Drives;
    Devices.DetectDevices(nullptr);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    // The disk itself (its found volumes after its empty table), then the two letters: the
    // FAT32 one is offered although probing its window finds no boot sector.
    ASSERT_EQ(4, Drives.Count());
    const uint32_t Starts[] = {2048, 83968, 0, 0};
    const uint8_t Types[] = {3, 2, 3, 2};
    for (int I = 0; I < 4; ++I) {
        SCOPED_TRACE(I);
        auto& D = *static_cast<TFATdrive*>(Drives.Items(I));
        EXPECT_EQ(int32_t(Starts[I]), D.SectorOffset);
        EXPECT_EQ(Types[I], D.FATType);
        EXPECT_EQ(Types[I] == 3 ? 6u : 0u, D.BootRecordSector);
    }
    EXPECT_TRUE(Boxes.Shown.empty());
    Drives.Clear();
    Devices.Clear();
}

// A partitioned disk keeps its table's volumes; a found volume the table does not name joins
// after them.
TEST_F(VolumeSearchTest, TableVolumesComeFirstAndAreNotRepeated) {
    std::vector<SourceVolume> Volumes = {{2048, 80325, 0x0C}};
    bool Partitioned = true;
    FoundVolume A, B;
    A.FirstSector = 2048, A.SectorCount = 80325, A.Type = VolumeType::FAT32;
    B.FirstSector = 83968, B.SectorCount = 32130, B.Type = VolumeType::FAT16;
    FoundVolumeTable::Instance().Set("/some/card.img", {A, B});
    FoundVolumeTable::Instance().Merge("/some/card.img", Volumes, Partitioned);
    ASSERT_EQ(2u, Volumes.size());
    EXPECT_EQ(2048u, Volumes[0].FirstSector);
    EXPECT_EQ(83968u, Volumes[1].FirstSector);
    EXPECT_EQ(0x0E, Volumes[1].Type);
    // Other sources are not touched.
    std::vector<SourceVolume> Other = {{0, 100, 0}};
    bool Whole = false;
    FoundVolumeTable::Instance().Merge("/other.img", Other, Whole);
    EXPECT_FALSE(Whole);
    EXPECT_EQ(1u, Other.size());
}

} // namespace

// exFAT volumes on a card whose partition table was zeroed: one at an offset no partitioning
// tool would choose, found by the deep search only; one at an aligned offset whose main boot
// sector is wiped too, found by both searches through its backup boot region at sector 12.
// Both join the volume table and detection and open as exFAT.
TEST(ExFATVolumeSearch, VolumesWithoutTableAtAnyOffsetAndThroughTheirBackup) {
    if (!ToolAvailable("mkfs.exfat") || !ToolAvailable("sfdisk"))
        GTEST_SKIP() << "needs mkfs.exfat and sfdisk";
    ResetSectorTables();
    TempDir Dir;
    const uint64_t Odd = ExFATOddStart, Aligned = ExFATAlignedStart, Sectors = ExFATCardSectors;
    const std::string Path = Dir.File("card.img");
    ASSERT_TRUE(MakeTablelessExFATCard(Path, Dir.Path().string()));

    auto Search = [&Path](VolumeSearch::Mode Mode) {
        auto Source = FileByteSource::Open(Path);
        EXPECT_TRUE(Source);
        VolumeSearch S(*Source);
        S.SearchMode = Mode;
        EXPECT_TRUE(S.Run());
        return S.Volumes();
    };
    struct Want {
        uint64_t First;
        bool FromBackup;
        uint64_t BootSector;
        std::string Label;
    };
    auto Expect = [&](const std::vector<FoundVolume>& Found, const std::vector<Want>& Wanted) {
        ASSERT_EQ(Wanted.size(), Found.size());
        for (size_t I = 0; I < Wanted.size(); ++I) {
            SCOPED_TRACE(I);
            EXPECT_EQ(Wanted[I].First, Found[I].FirstSector);
            EXPECT_EQ(VolumeType::ExFAT, Found[I].Type);
            EXPECT_EQ(Sectors, Found[I].SectorCount);
            EXPECT_EQ(Wanted[I].FromBackup, Found[I].FromBackup);
            EXPECT_EQ(Wanted[I].BootSector, Found[I].BootSector);
            EXPECT_EQ(Wanted[I].Label, Found[I].Label);
        }
    };
    const Want Backup{Aligned, true, Aligned + 12, "ALIGNED"};
    Expect(Search(VolumeSearch::Mode::Quick), {Backup});
    const std::vector<FoundVolume> Deep = Search(VolumeSearch::Mode::Deep);
    Expect(Deep, {{Odd, false, Odd, "ODDEX"}, Backup});

    ScriptedMessageBox Boxes;
    DiskTable::Instance().AddImage(Path);
    FoundVolumeTable::Instance().Set(Path, Deep);
    BuildVolumeTable(DiskTable::Instance(), VolumeTable::Instance());
    ASSERT_EQ(2u, VolumeTable::Instance().Entries().size());
    TDeviceList Devices;
    TDriveList Drives;
    Devices.DetectDevices(nullptr);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    // The disk's two found volumes, then their two letters.
    ASSERT_EQ(4, Drives.Count());
    for (int I = 0; I < 4; ++I) {
        SCOPED_TRACE(I);
        auto* D = dynamic_cast<TExFATdrive*>(Drives.Items(I));
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(VolumeType::ExFAT, D->Type());
        EXPECT_EQ(I % 2 == 0 ? "ODDEX" : "ALIGNED", D->VolumeLabel);
        EXPECT_EQ(I % 2 == 1, D->Volume->BootRegion.FromBackup);
    }
    EXPECT_TRUE(Boxes.Shown.empty());
    Drives.Clear();
    Devices.Clear();
    FoundVolumeTable::Instance().Set(Path, {});
    ResetSectorTables();
}
