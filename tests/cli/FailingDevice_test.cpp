// stickmend-cli over a stick that fails while it is read: single unreadable sectors in the boot
// sector, the FAT, a folder and a file's data; every read from some sector on (a stick pulled
// out during a save or a scan); reads that deliver part of what was asked and then fail.
// Each is answered Abort, Retry and Ignore through --on-read-error. The commands run in this
// process, with the image file read through a stand-in that fails as the stick would.
#include "cli/CliApp.h"
#include "sector/ByteSource.h"
#include "sector/DiskTable.h"
#include "tests/fixtures/CliEntries.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// A byte the stand-in leaves where a failed read delivered nothing; the image holds none.
constexpr uint8_t Unread = 0xEE;

// How the stick fails. Sectors are 512 bytes.
struct Failure {
    std::set<uint64_t> Bad;                                    // single unreadable sectors
    uint64_t From = std::numeric_limits<uint64_t>::max();      // every sector from here on
    // A read that meets a failing sector delivers the sectors before it and leaves the rest
    // of the buffer as Unread bytes before it fails, as a transfer cut short does.
    bool Partial = false;
    bool Fails(uint64_t Sector) const { return Sector >= From || Bad.count(Sector); }
};

class FailingSource : public ByteSource {
public:
    FailingSource(std::shared_ptr<const std::vector<uint8_t>> Bytes, Failure F, unsigned* Reads)
        : Bytes(std::move(Bytes)), F(std::move(F)), Reads(Reads) {}
    bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
        ++*Reads;
        auto* Out = static_cast<uint8_t*>(Buffer);
        if (Offset > Bytes->size() || Length > Bytes->size() - Offset) {
            LastErrno = EIO;
            return false;
        }
        for (uint64_t S = Offset / 512; Length > 0 && S <= (Offset + Length - 1) / 512; ++S) {
            if (!F.Fails(S))
                continue;
            const size_t Good = S * 512 > Offset ? static_cast<size_t>(S * 512 - Offset) : 0;
            if (F.Partial) {
                std::memcpy(Out, Bytes->data() + Offset, Good);
                std::memset(Out + Good, Unread, Length - Good);
            }
            LastErrno = EIO;
            return false;
        }
        std::memcpy(Out, Bytes->data() + Offset, Length);
        return true;
    }
    uint64_t Size() const override { return Bytes->size(); }

private:
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    Failure F;
    unsigned* Reads;
};

std::string Pattern(size_t Size, uint8_t Seed) {
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I) {
        S[I] = static_cast<char>((I * 29 + I / 512 + Seed) % 200); // never the Unread byte
    }
    return S;
}

struct CliRun {
    int Status = -1;
    std::string Out, Err;
};

uint16_t Le16(const std::vector<uint8_t>& B, size_t At) { return uint16_t(B[At] | (B[At + 1] << 8)); }

class FailingDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        ResetSectorTables();
        // FAT16, 2 sectors per cluster, two FATs: DCIM holds two photos, SUB a text, and
        // LAST.BIN (written last, so lying last) fills many clusters.
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 8192;
        O.SectorsPerCluster = 2;
        RealImage Img = RealImage::Create(Dir.File("stick.img"), O);
        Img.Mmd("DCIM/SUB");
        Img.PutFile("DCIM/IMG_0001.JPG", PhotoA);
        Img.PutFile("DCIM/IMG_0002.JPG", PhotoB);
        Img.PutFile("DCIM/SUB/INNER.TXT", Inner);
        Img.PutFile("LAST.BIN", Last);
        Path = Img.Path();
        std::ifstream In(Path, std::ios::binary);
        Bytes = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(In)),
                                                       std::istreambuf_iterator<char>());
        const auto& B = *Bytes;
        FatSector = Le16(B, 14);
        const uint32_t RootSectors = (Le16(B, 17) * 32 + 511) / 512;
        DataSector = FatSector + B[16] * Le16(B, 22) + RootSectors;
        // Where each entry starts, as the CLI lists it.
        CliRun Ls = Cli({"ls", Path, "-r", "--json"});
        ASSERT_EQ(0, Ls.Status) << Ls.Err;
        for (const CliEntry& E : ParseCliEntries(Ls.Out))
            FirstCluster[E.Name] = E.FirstCluster;
        ASSERT_EQ(6u, FirstCluster.size()) << Ls.Out;
    }
    void TearDown() override {
        DiskTable::Instance().SetImageOpener(nullptr);
        ResetSectorTables();
    }

    uint64_t SectorOf(const std::string& Name, uint32_t SectorInCluster = 0) const {
        return DataSector + (FirstCluster.at(Name) - 2) * 2 + SectorInCluster;
    }

    // Runs the CLI in this process, the image read through a stand-in that fails as F says.
    CliRun Cli(const std::vector<std::string>& Args, const Failure& F = {}) {
        ResetSectorTables();
        Reads = 0;
        auto Shared = Bytes;
        unsigned* Counter = &Reads;
        DiskTable::Instance().SetImageOpener([Shared, F, Counter](const std::string&) {
            return std::make_unique<FailingSource>(Shared, F, Counter);
        });
        CliRun R;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        R.Status = cli::RunCli(Args);
        R.Out = ::testing::internal::GetCapturedStdout();
        R.Err = ::testing::internal::GetCapturedStderr();
        DiskTable::Instance().SetImageOpener(nullptr);
        ResetSectorTables();
        return R;
    }

    CliRun Save(const std::string& To, const std::string& Answer, const Failure& F) {
        return Cli({"save", Path, "--to", Dir.File(To), "--on-read-error", Answer, "-v"}, F);
    }

    const std::string PhotoA = "\xFF\xD8\xFF\xE0" + Pattern(6000, 1);
    const std::string PhotoB = "\xFF\xD8\xFF\xE1" + Pattern(5000, 2);
    const std::string Inner = Pattern(700, 3);
    const std::string Last = Pattern(300000, 4);
    TempDir Dir;
    std::string Path;
    std::shared_ptr<std::vector<uint8_t>> Bytes;
    uint32_t FatSector = 0, DataSector = 0;
    std::map<std::string, uint64_t> FirstCluster;
    unsigned Reads = 0;
};

size_t Count(const std::string& Text, const std::string& Part) {
    size_t N = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++N;
    return N;
}

} // namespace

// The sectors of a saved file, 512 bytes each, compared with the original: "=" as written,
// "0" zeros, "?" anything else; a file shorter than the original ends the string.
std::string SectorMap(const std::string& Saved, const std::string& Original) {
    std::string Map;
    for (size_t At = 0; At < Saved.size(); At += 512) {
        const std::string Got = Saved.substr(At, 512);
        Map += Got == Original.substr(At, 512) ? '=' : Got == std::string(Got.size(), '\0') ? '0' : '?';
    }
    return Map;
}

// One unreadable sector in the FAT, in a folder or in a file's data, answered each way. Every
// answer ends with status 1: Abort and Retry (three times, then Abort) leave sectors unread,
// Ignore takes them as zeros. The file whose sector failed is removed and reported unreadable
// (Abort) or kept whole with the sector as zeros and counted incomplete (Ignore); everything
// else is saved whole. The answer was given, so no prompt is shown: -v has one line for the
// sector, and the summary counts it.
TEST_F(FailingDevice, SingleBadSectorsAnsweredEachWay) {
    const std::string A = "DCIM/IMG_0001.JPG";
    for (const std::string Answer : {"abort", "retry", "ignore"}) {
        SCOPED_TRACE(Answer);
        const bool Ignored = Answer == "ignore";
        const int Status = 1;
        const std::string Counted = Ignored ? " read as zeros" : " not read";

        // The first sector of the first FAT: mounting reads its entries as free, so the
        // chains are taken as consecutive clusters (the files here are unfragmented).
        Failure Fat;
        Fat.Bad = {FatSector};
        CliRun R = Save("fat-" + Answer, Answer, Fat);
        EXPECT_EQ(Status, R.Status) << R.Err;
        EXPECT_TRUE(ReadLocal(Dir.File("fat-" + Answer) + "/" + A) == PhotoA);
        EXPECT_TRUE(ReadLocal(Dir.File("fat-" + Answer) + "/LAST.BIN") == Last);
        EXPECT_NE(std::string::npos, R.Err.find("unreadable sector" + Counted)) << R.Err;
        EXPECT_NE(std::string::npos, R.Err.find("folders or the FAT may not have been read completely")) << R.Err;
        EXPECT_EQ(0u, Count(R.Err, "Abort, retry or ignore?")) << R.Err;

        // DCIM's first sector: the folder is made but holds nothing; the rest is saved.
        Failure Folder;
        Folder.Bad = {SectorOf("DCIM")};
        R = Save("folder-" + Answer, Answer, Folder);
        EXPECT_EQ(Status, R.Status) << R.Err;
        EXPECT_TRUE(fs::is_empty(Dir.File("folder-" + Answer) + "/DCIM"));
        EXPECT_TRUE(ReadLocal(Dir.File("folder-" + Answer) + "/LAST.BIN") == Last);
        EXPECT_NE(std::string::npos, R.Err.find("folders or the FAT may not have been read completely")) << R.Err;
        EXPECT_NE(std::string::npos, R.Err.find("cannot read sector " + std::to_string(SectorOf("DCIM")) + " of '" +
                                                Path + "': Input/output error;"))
            << R.Err;
        // The listing of the same folder says so too.
        CliRun Ls = Cli({"ls", Path, "-r", "--on-read-error", Answer}, Folder);
        EXPECT_EQ(Status, Ls.Status) << Ls.Err;
        EXPECT_NE(std::string::npos, Ls.Out.find("LAST.BIN"));
        EXPECT_EQ(std::string::npos, Ls.Out.find("IMG_0001.JPG"));
        EXPECT_NE(std::string::npos, Ls.Err.find("stickmend-cli: 1 unreadable sector" + Counted +
                                                 ": what was read may be incomplete"))
            << Ls.Err;

        // The second sector of the first photo.
        Failure Data;
        Data.Bad = {SectorOf("IMG_0001.JPG", 1)};
        R = Save("data-" + Answer, Answer, Data);
        EXPECT_EQ(Status, R.Status) << R.Err;
        const std::string SavedPath = Dir.File("data-" + Answer) + "/" + A;
        if (Ignored) {
            const std::string Saved = ReadLocal(SavedPath);
            EXPECT_EQ("=0==========", SectorMap(Saved, PhotoA));
            EXPECT_EQ(PhotoA.size(), Saved.size());
        } else {
            EXPECT_FALSE(fs::exists(SavedPath)) << "no half-written file is left";
        }
        EXPECT_NE(std::string::npos, R.Out.find((Ignored ? "incomplete  " : "unreadable  ") + SavedPath)) << R.Out;
        EXPECT_NE(std::string::npos, R.Err.find(Ignored ? "1 unreadable sector saved as zeros"
                                                        : "cannot read sector " + std::to_string(*Data.Bad.begin())))
            << R.Err;
        // The summary counts the incomplete file apart from the whole ones.
        EXPECT_NE(std::string::npos,
                  R.Err.find(Ignored ? "saved 3 files, 1 incomplete (" : "saved 3 files (")) << R.Err;
        EXPECT_TRUE(ReadLocal(Dir.File("data-" + Answer) + "/DCIM/IMG_0002.JPG") == PhotoB);
        EXPECT_TRUE(ReadLocal(Dir.File("data-" + Answer) + "/DCIM/SUB/INNER.TXT") == Inner);
        EXPECT_TRUE(ReadLocal(Dir.File("data-" + Answer) + "/LAST.BIN") == Last);
        EXPECT_EQ(0u, Count(R.Err, "Abort, retry or ignore?")) << R.Err;
        const std::string Run = "cannot read sector " + std::to_string(*Data.Bad.begin()) + " of '" + Path +
                                "': Input/output error; " +
                                (Ignored ? "read as zeros" : Answer == "retry" ? "still unreadable after 3 retries, not read"
                                                                               : "not read");
        EXPECT_EQ(1u, Count(R.Err, Run)) << R.Err;
    }
}

// Without its boot sector there is no volume: status 2 whatever the answer, nothing written,
// not even the target folder.
TEST_F(FailingDevice, UnreadableBootSectorIsNoVolume) {
    Failure Boot;
    Boot.Bad = {0};
    for (const std::string Answer : {"abort", "retry", "ignore"}) {
        CliRun R = Save("boot-" + Answer, Answer, Boot);
        EXPECT_EQ(2, R.Status) << Answer;
        EXPECT_NE(std::string::npos, R.Err.find("cannot mount a FAT volume")) << R.Err;
        EXPECT_FALSE(fs::exists(Dir.File("boot-" + Answer)));
    }
}

// The target folder is made for what is written: a save that wrote nothing (its one file
// unreadable) leaves no folder behind, nor the folders above it that it made.
TEST_F(FailingDevice, ATargetFolderLeftEmptyIsRemoved) {
    Failure Data;
    Data.Bad = {SectorOf("IMG_0001.JPG", 1)};
    CliRun R = Cli({"save", Path, "--to", Dir.File("made/deeper"), "DCIM/IMG_0001.JPG", "--on-read-error", "abort"},
                   Data);
    EXPECT_EQ(1, R.Status) << R.Err;
    EXPECT_FALSE(fs::exists(Dir.File("made"))) << R.Err;
    R = Cli({"save", Path, "--to", Dir.File("made/deeper"), "DCIM/IMG_0001.JPG", "--on-read-error", "ignore"}, Data);
    EXPECT_EQ(1, R.Status) << R.Err;
    EXPECT_EQ(PhotoA.size(), ReadLocal(Dir.File("made/deeper/IMG_0001.JPG")).size());
}

// The stick is pulled out while LAST.BIN is copied: every read from its 101st sector on fails.
// With Abort (or Retry, which gives up) the half-written file is removed and the save ends at
// once; with Ignore the file keeps its first 100 sectors and the rest is zeros. Either way the
// status is 1, no prompt is shown, and -v tells of one run of unreadable sectors.
TEST_F(FailingDevice, StickPulledOutDuringASave) {
    Failure Pulled;
    Pulled.From = SectorOf("LAST.BIN", 100);
    for (const std::string Answer : {"abort", "retry", "ignore"}) {
        SCOPED_TRACE(Answer);
        CliRun R = Save("pulled-" + Answer, Answer, Pulled);
        const std::string Out = Dir.File("pulled-" + Answer);
        EXPECT_EQ(1, R.Status) << R.Err;
        EXPECT_EQ(0u, Count(R.Err, "Abort, retry or ignore?")) << R.Err;
        EXPECT_EQ(1u, Count(R.Err, "stickmend-cli: cannot read sector")) << R.Err;
        EXPECT_TRUE(ReadLocal(Out + "/DCIM/IMG_0001.JPG") == PhotoA);
        EXPECT_TRUE(ReadLocal(Out + "/DCIM/IMG_0002.JPG") == PhotoB);
        if (Answer == "ignore") {
            const std::string Saved = ReadLocal(Out + "/LAST.BIN");
            const std::string Map = SectorMap(Saved, Last);
            EXPECT_EQ(std::string(100, '='), Map.substr(0, 100));
            EXPECT_EQ(Last.size(), Saved.size());
            EXPECT_EQ(std::string(Map.size() - 100, '0'), Map.substr(100));
        } else {
            EXPECT_FALSE(fs::exists(Out + "/LAST.BIN")) << "no half-written file is left";
            EXPECT_NE(std::string::npos, R.Out.find("unreadable  " + Out + "/LAST.BIN")) << R.Out;
        }
    }
}

// Pulled out before a scan reaches the second photo: the scan goes through every cluster and
// ends, without a prompt; it says that clusters were not examined and ends with 1, whatever
// the answer. -v gives one line per run of unreadable sectors, not one per cluster.
TEST_F(FailingDevice, StickPulledOutDuringAScan) {
    Failure Pulled;
    Pulled.From = SectorOf("IMG_0002.JPG");
    for (const std::string Answer : {"abort", "retry", "ignore"}) {
        SCOPED_TRACE(Answer);
        CliRun R = Cli({"scan", Path, "--on-read-error", Answer}, Pulled);
        EXPECT_EQ(1, R.Status) << R.Err;
        EXPECT_NE(std::string::npos, R.Out.find("Lost Files:")) << R.Out;
        EXPECT_NE(std::string::npos, R.Err.find("clusters there were not examined")) << R.Err;
        EXPECT_EQ(0u, Count(R.Err, "Abort, retry or ignore?")) << R.Err;
        EXPECT_EQ(0u, Count(R.Err, "cannot read sector")) << R.Err;
        CliRun Verbose = Cli({"scan", Path, "--on-read-error", Answer, "-v"}, Pulled);
        EXPECT_EQ(1, Verbose.Status) << Verbose.Err;
        EXPECT_EQ(1u, Count(Verbose.Err, "stickmend-cli: cannot read ")) << Verbose.Err;
    }
}

// A read that delivers some sectors and then fails leaves bytes in the buffer that are no
// sector's; they never reach a saved file, whatever the answer: with Ignore the failed sector
// is zeros in a whole file, with Abort the file is removed.
TEST_F(FailingDevice, PartialTransfersNeverReachTheSavedFiles) {
    Failure Partial;
    Partial.Partial = true;
    Partial.Bad = {SectorOf("IMG_0001.JPG", 5), SectorOf("LAST.BIN", 3)};
    for (const std::string Answer : {"abort", "retry", "ignore"}) {
        SCOPED_TRACE(Answer);
        CliRun R = Save("partial-" + Answer, Answer, Partial);
        const std::string Out = Dir.File("partial-" + Answer);
        if (Answer != "ignore") {
            EXPECT_EQ(1, R.Status) << R.Err;
            EXPECT_FALSE(fs::exists(Out + "/DCIM/IMG_0001.JPG"));
            EXPECT_FALSE(fs::exists(Out + "/LAST.BIN"));
            EXPECT_TRUE(ReadLocal(Out + "/DCIM/IMG_0002.JPG") == PhotoB);
            continue;
        }
        EXPECT_EQ(1, R.Status) << R.Err;
        const std::string Photo = ReadLocal(Out + "/DCIM/IMG_0001.JPG");
        const std::string Big = ReadLocal(Out + "/LAST.BIN");
        EXPECT_EQ(std::string::npos, Photo.find(char(Unread)));
        EXPECT_EQ(std::string::npos, Big.find(char(Unread)));
        EXPECT_EQ("=====0======", SectorMap(Photo, PhotoA));
        EXPECT_EQ("===0", SectorMap(Big, Last).substr(0, 4));
        EXPECT_EQ(Last.size(), Big.size());
    }
}

// A card image cut short whose partition table and boot sector still describe the whole
// volume: what the source holds ends where the file ends, not where the partition would.
// The scan's range ends there, and with read errors ignored a file is read for no more bytes
// than the source holds (not filled with zeros up to its size).
TEST(CutImage, PartitionedImageEndsWhereTheFileEnds) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy") || !ToolAvailable("sfdisk"))
        GTEST_SKIP() << "mkfs.fat, mtools and sfdisk are needed";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 65536;
    O.SectorsPerCluster = 4;
    O.OffsetSectors = 2048;
    RealImage Volume = RealImage::Create(Dir.File("card.img"), O);
    ASSERT_EQ(0, RunCommand({"sh", "-c", "echo 'start=2048, size=131072, type=6' | sfdisk -q '" + Volume.Path() + "'"})
                     .ExitStatus);
    RealImage Img(Volume.Path(), 2048 * 512);
    Img.PutFile("BIG.BIN", Pattern(3 << 20, 5));
    // The first 2 MiB of the volume remain.
    fs::resize_file(Img.Path(), (2048 + 4096) * 512);

    ResetSectorTables();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int Scan = cli::RunCli({"scan", Img.Path(), "--on-read-error", "ignore"});
    (void)::testing::internal::GetCapturedStdout();
    const std::string ScanErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, Scan) << ScanErr; // the range ends where the source does: nothing failed
    // The data area on the source: the 4096 sectors less the reserved sectors, the FATs and
    // the root folder, as the boot sector gives them.
    std::vector<uint8_t> Boot(512);
    {
        std::ifstream In(Img.Path(), std::ios::binary);
        In.seekg(2048 * 512);
        In.read(reinterpret_cast<char*>(Boot.data()), 512);
    }
    const uint32_t DataOnSource =
        4096 - (Le16(Boot, 14) + Boot[16] * Le16(Boot, 22) + (Le16(Boot, 17) * 32 + 511) / 512);
    const uint32_t Clusters = DataOnSource / Boot[13];
    EXPECT_NE(std::string::npos, ScanErr.find("in clusters 2 to " + std::to_string(Clusters + 1) + "\n")) << ScanErr;

    ResetSectorTables();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int Save = cli::RunCli({"save", Img.Path(), "--to", Dir.File("out"), "--on-read-error", "ignore"});
    (void)::testing::internal::GetCapturedStdout();
    const std::string SaveErr = ::testing::internal::GetCapturedStderr();
    ResetSectorTables();
    EXPECT_EQ(1, Save) << SaveErr;
    EXPECT_NE(std::string::npos, SaveErr.find("saved 0 files, 1 incomplete (")) << SaveErr;
    const std::string Saved = ReadLocal(Dir.File("out") + "/BIG.BIN");
    ASSERT_EQ(4096u * 512, Saved.size());
    EXPECT_TRUE(Saved.substr(0, DataOnSource * 512) == Pattern(3 << 20, 5).substr(0, DataOnSource * 512));
    EXPECT_TRUE(Saved.substr(DataOnSource * 512) == std::string(Saved.size() - DataOnSource * 512, '\0'));
}
