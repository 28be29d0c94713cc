// The commands on an exFAT card (mkfs.exfat, written and deleted by exfat-fuse), run as the
// built program: info and ls name the type, ls lists live and deleted entries, find finds
// them, and save writes them back byte for byte.
#include "tests/exfat/ExFATCard.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; if the file cannot be opened the stream delivers nothing, so
// the result is empty and the byte comparisons below fail instead of throwing.
std::string FileText(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

} // namespace

// Each test gets a fresh card image in its own temporary folder. It holds two live photos and one
// deleted raw file, and is skipped when mkfs.exfat is absent or the card cannot be mounted.
class ExFATCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.exfat"))
            GTEST_SKIP() << "needs mkfs.exfat";
        // The label SDXC and the 4K cluster size set here are what the info checks expect back, as
        // "label" and "bytes_per_cluster":4096.
        Card = std::make_unique<ExFATCard>(Dir.File("card.img"), 32, std::vector<std::string>{"-L", "SDXC", "-c", "4K"});
        // The files are written through the mount, and the tests read the image only through the
        // CLI afterwards.
        auto M = Card->Mount();
        if (!M.Ok)
            GTEST_SKIP() << M.Why;
        M.Write("DCIM/100MSDCF/DSC00001.JPG", Photo);
        M.Write("DCIM/100MSDCF/日本語の名前.JPG", Cjk);
        M.Write("DCIM/100MSDCF/DSC00002.ARW", Raw);
        // Writing and then removing the raw file leaves a deleted entry whose 250000 bytes stay in
        // now-free clusters, which is what the deleted view and the save with --deleted read back.
        M.Remove("DCIM/100MSDCF/DSC00002.ARW");
    }
    TempDir Dir;
    std::unique_ptr<ExFATCard> Card;
    // The sizes are checked as text in the listings and differ across the minimum size of 100000
    // used later. The distinct seeds keep the three contents different, so a swapped file would
    // not compare equal.
    const std::string Photo = PatternBytes(123456, 31);
    const std::string Cjk = PatternBytes(7777, 32);
    const std::string Raw = PatternBytes(250000, 33);
};

TEST_F(ExFATCli, InfoAndLsNameTheType) {
    CommandResult Info = Cli({"info", "--json", Card->Path()});
    ASSERT_EQ(Info.ExitStatus, 0) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"volume_type\":\"exFAT\"")) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"label\":\"SDXC\"")) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"bytes_per_cluster\":4096")) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"boot_region\":\"main\"")) << Info.Output;

    // -r lists the whole tree, so the photo in DCIM/100MSDCF appears with its size and "live"
    // kind.
    CommandResult Ls = Cli({"ls", "--json", "-r", Card->Path()});
    ASSERT_EQ(Ls.ExitStatus, 0) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "\"name\":\"DSC00001.JPG\",\"dir\":false,\"kind\":\"live\",\"status\":\"\",\"size\":123456"))
        << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "\"name\":\"日本語の名前.JPG\"")) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "\"volume_type\":\"exFAT\"")) << Ls.Output;
    EXPECT_FALSE(Has(Ls.Output, "DSC00002")) << "deleted entries are not live";

    // Deleted entries are reached through a separate view whose paths start with "Deleted Files".
    CommandResult Deleted = Cli({"ls", Card->Path(), "Deleted Files/DCIM/100MSDCF"});
    ASSERT_EQ(Deleted.ExitStatus, 0) << Deleted.Output;
    EXPECT_TRUE(Has(Deleted.Output, "250000")) << Deleted.Output;
    EXPECT_TRUE(Has(Deleted.Output, "good")) << Deleted.Output;
    EXPECT_TRUE(Has(Deleted.Output, "DSC00002.ARW")) << Deleted.Output;

    CommandResult Find = Cli({"find", Card->Path(), "DSC*"});
    ASSERT_EQ(Find.ExitStatus, 0) << Find.Output;
    // find prints backslash paths prefixed by the view the entry lies in, so one pattern matches
    // in both views.
    EXPECT_TRUE(Has(Find.Output, "Deleted Files\\DCIM\\100MSDCF\\DSC00002.ARW")) << Find.Output;
    EXPECT_TRUE(Has(Find.Output, "All Files\\DCIM\\100MSDCF\\DSC00001.JPG")) << Find.Output;

    // A path absent from the live view ends with status 2 rather than an empty listing.
    CommandResult Missing = Cli({"ls", Card->Path(), "DCIM/NOPE"});
    EXPECT_EQ(Missing.ExitStatus, 2);
    EXPECT_TRUE(Has(Missing.Output, "is not a folder or file of the live view")) << Missing.Output;
    // Asking for the deleted view while naming a live-view path is refused with status 2.
    CommandResult Views = Cli({"ls", "--deleted", Card->Path(), "All Files/DCIM"});
    EXPECT_EQ(Views.ExitStatus, 2);
    EXPECT_TRUE(Has(Views.Output, "lies in the live view, not the deleted view")) << Views.Output;
}

TEST_F(ExFATCli, SaveWritesLiveAndDeletedFilesByteForByte) {
    const fs::path Live = Dir.Path() / "live", Deleted = Dir.Path() / "deleted";
    // With no path given, only the live view is saved, so the two live photos make "saved 2 files"
    // and the deleted file is left out.
    CommandResult L = Cli({"save", Card->Path(), "--to", Live.string()});
    ASSERT_EQ(L.ExitStatus, 0) << L.Output;
    EXPECT_TRUE(Has(L.Output, "saved 2 files")) << L.Output;
    EXPECT_EQ(FileText(Live / "DCIM/100MSDCF/DSC00001.JPG"), Photo);
    EXPECT_EQ(FileText(Live / "DCIM/100MSDCF/日本語の名前.JPG"), Cjk);

    CommandResult D = Cli({"save", Card->Path(), "--to", Deleted.string(), "--deleted", "DCIM/100MSDCF/DSC00002.ARW"});
    ASSERT_EQ(D.ExitStatus, 0) << D.Output;
    EXPECT_EQ(FileText(Deleted / "DSC00002.ARW"), Raw);

    // Again into the same folder: --replace skip leaves the file, rename keeps both.
    CommandResult Skip = Cli({"save", Card->Path(), "--to", Deleted.string(), "--deleted", "--replace", "skip",
                              "DCIM/100MSDCF/DSC00002.ARW"});
    EXPECT_EQ(Skip.ExitStatus, 0) << Skip.Output;
    EXPECT_TRUE(Has(Skip.Output, "1 existing file left as it was")) << Skip.Output;
    CommandResult Rename = Cli({"save", Card->Path(), "--to", Deleted.string(), "--deleted", "--replace", "rename",
                                "DCIM/100MSDCF/DSC00002.ARW"});
    EXPECT_EQ(Rename.ExitStatus, 0) << Rename.Output;
    // The rename choice adds " (2)" before the extension, so the first copy stays and the second
    // sits beside it.
    EXPECT_EQ(FileText(Deleted / "DSC00002 (2).ARW"), Raw);
}

TEST_F(ExFATCli, SaveAndLsTakeTheFilterAndTheReadingChoices) {
    // The file filter holds on exFAT as on FAT: only the files it accepts are saved.
    const fs::path Big = Dir.Path() / "big";
    // Of the live files only the photo (123456 bytes) reaches 100000; the CJK-named file (7777) is
    // filtered out, and the deleted file is not in the live view.
    CommandResult Filtered = Cli({"save", Card->Path(), "--to", Big.string(), "--min-size", "100000"});
    ASSERT_EQ(Filtered.ExitStatus, 0) << Filtered.Output;
    EXPECT_TRUE(Has(Filtered.Output, "saved 1 file")) << Filtered.Output;
    EXPECT_EQ(FileText(Big / "DCIM/100MSDCF/DSC00001.JPG"), Photo);
    EXPECT_FALSE(fs::exists(Big / "DCIM/100MSDCF/日本語の名前.JPG"));

    // --fat names the volume's own reading choices: free (the free clusters only) reads the
    // deleted file back whole; a FAT copy the volume does not have is refused.
    const fs::path Free = Dir.Path() / "free";
    // Reading from the free clusters alone is enough here because the deleted file's clusters were
    // not reused after removal.
    CommandResult FreeOnly = Cli({"save", Card->Path(), "--to", Free.string(), "--deleted", "--fat", "free",
                                  "DCIM/100MSDCF/DSC00002.ARW"});
    ASSERT_EQ(FreeOnly.ExitStatus, 0) << FreeOnly.Output;
    EXPECT_EQ(FileText(Free / "DSC00002.ARW"), Raw);
    // This volume has one FAT, so naming a second copy ends with status 2 and names the count.
    CommandResult Second = Cli({"ls", "--fat", "2", Card->Path()});
    EXPECT_EQ(Second.ExitStatus, 2);
    EXPECT_TRUE(Has(Second.Output, "the volume has 1 FAT copies")) << Second.Output;

    // info names the sectors the source holds, as for FAT.
    CommandResult Info = Cli({"info", Card->Path()});
    ASSERT_EQ(Info.ExitStatus, 0) << Info.Output;
    // 65536 sectors of 512 bytes are 33554432 bytes, the size the fixture's 32 yields for this
    // card.
    EXPECT_TRUE(Has(Info.Output, "sectors on the source: 65536")) << Info.Output;
}

TEST_F(ExFATCli, DamagedMainBootRegionIsReadFromTheBackup) {
    // Zeroing the first 512 bytes wipes the main boot sector, so info must fall back to the backup
    // region and warn.
    Card->Patch(0, std::vector<uint8_t>(512, 0));
    CommandResult Info = Cli({"info", "--json", Card->Path()});
    ASSERT_EQ(Info.ExitStatus, 0) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"boot_region\":\"backup\"")) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "warning: the main boot region is damaged")) << Info.Output;
    // After the fallback the listing still reaches the live files.
    CommandResult Ls = Cli({"ls", "-r", Card->Path()});
    EXPECT_EQ(Ls.ExitStatus, 0) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "DSC00001.JPG")) << Ls.Output;
}

// The card is formatted again after a file is written, so no live entry remains, and the scan has
// to find the old folder as lost.
TEST(ExFATCliScan, FormattedCardIsScannedAndSavedFromTheLostView) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    ExFATCard Card(Dir.File("card.img"), 32, {"-c", "4K"});
    const std::string Jpeg = "\xFF\xD8\xFF\xE0" + PatternBytes(40000, 51);
    {
        // M goes out of scope at the closing brace, before mkfs.exfat runs on the image again.
        auto M = Card.Mount();
        if (!M.Ok)
            GTEST_SKIP() << M.Why;
        M.Write("DCIM/100CANON/IMG_0001.JPG", Jpeg);
    }
    ASSERT_EQ(RunCommand({"mkfs.exfat", "-c", "4K", Card.Path()}).ExitStatus, 0);
    // --no-files limits the scan's output, yet the old name and the one lost folder are still
    // reported.
    CommandResult Scan = Cli({"scan", "--no-files", Card.Path()});
    ASSERT_EQ(Scan.ExitStatus, 0) << Scan.Output;
    EXPECT_TRUE(Has(Scan.Output, "IMG_0001.JPG")) << Scan.Output;
    EXPECT_TRUE(Has(Scan.Output, "1 lost folder(s)")) << Scan.Output;
    const fs::path Out = Dir.Path() / "out";
    CommandResult Save = Cli({"save", Card.Path(), "--lost", "--to", Out.string()});
    ASSERT_EQ(Save.ExitStatus, 0) << Save.Output;
    bool Found = false;
    // The folder the lost file lands in is not fixed here, so the whole output tree is searched by
    // file name.
    for (auto& E : fs::recursive_directory_iterator(Out))
        if (E.path().filename() == "IMG_0001.JPG") {
            Found = true;
            EXPECT_EQ(FileText(E.path()), Jpeg);
        }
    EXPECT_TRUE(Found) << Save.Output;
}

// A card with a partition table: an exFAT partition (type 0x07) is listed and opened by
// --volume; a type 0x07 partition without an exFAT boot sector (NTFS) is not counted.
TEST(ExFATCliDetection, PartitionOfType07IsListedWhenItHoldsExFAT) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    // An exFAT image labelled PARTED is built apart and then copied into the disk image at sector
    // 2048.
    ExFATCard Volume(Dir.File("volume.img"), 8, {"-L", "PARTED"});
    const std::vector<uint8_t> Bytes = Volume.Bytes();
    const std::string Path = Dir.File("disk.img");
    {
        // The layout is 2048 sectors before the volume, 16384 for the volume and 2048 for the
        // partition that lies after it, at 512 bytes a sector.
        std::vector<uint8_t> Disk(size_t(2048 + 16384 + 2048) * 512, 0);
        auto Entry = [&Disk](int I, uint8_t Type, uint32_t First, uint32_t Count) {
            uint8_t* E = &Disk[446 + 16 * I];
            E[4] = Type;
            for (int K = 0; K < 4; ++K) {
                E[8 + K] = uint8_t(First >> (8 * K));
                E[12 + K] = uint8_t(Count >> (8 * K));
            }
        };
        Entry(0, 0x07, 2048 + 16384, 2048); // NTFS-typed, no exFAT boot sector
        Entry(1, 0x07, 2048, 16384);
        // Without the 0x55 0xAA signature at bytes 510–511, the first sector would not be taken as
        // a partition table.
        Disk[510] = 0x55;
        Disk[511] = 0xAA;
        std::copy(Bytes.begin(), Bytes.end(), Disk.begin() + 2048 * 512);
        std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Disk.data()), std::streamsize(Disk.size()));
    }
    CommandResult Drives = Cli({"drives", "--json", Path});
    ASSERT_EQ(Drives.ExitStatus, 0) << Drives.Output;
    EXPECT_TRUE(Has(Drives.Output, "\"fat\":\"exFAT\",\"label\":\"PARTED\",\"mounted\":true")) << Drives.Output;
    // Only the exFAT partition is listed, so no entry may report "mounted":false.
    EXPECT_EQ(Drives.Output.find("\"mounted\":false"), std::string::npos) << "the NTFS-typed partition is not listed";
    // The expected offset 1048576 is 2048 × 512, the first sector given to entry 1, which is the
    // exFAT partition.
    CommandResult Info = Cli({"info", "--json", "--volume", "1", Path});
    ASSERT_EQ(Info.ExitStatus, 0) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"offset\":1048576")) << Info.Output;
    EXPECT_TRUE(Has(Info.Output, "\"volume_type\":\"exFAT\"")) << Info.Output;
}
