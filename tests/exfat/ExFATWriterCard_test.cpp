// A camera card laid out by the test-only entry-set writer (no mount needed): contiguous,
// chained and fragmented files with long and CJK names, deletes that keep the FAT entries
// (as the Linux kernel does) and that zero them, a deleted folder and a damaged set; the
// tree's statuses and every saved file byte for byte.
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ExFATImage.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// Deterministic bytes: the seed is spread by a multiply, then each byte is bits 16 to 23 of the
// next linear congruential step, so the expected data can be rebuilt for comparison.
std::string Bytes(size_t N, uint32_t Seed) {
    std::string S(N, '\0');
    uint32_t X = Seed * 2654435761u + 7;
    for (auto& C : S) {
        X = X * 1103515245u + 12345u;
        C = char(X >> 16);
    }
    return S;
}

// Opens an image the way a drive is mounted: added to the disk table and read through a TDevice of
// 512-byte sectors.
struct Opened {
    TDevice Device;
    TExFATdrive Drive;
    explicit Opened(const std::string& Path) {
        const int N = DiskTable::Instance().AddImage(Path);
        Device.Kind = 0;
        Device.DriveNumber = uint8_t(128 + N);
        Device.BytesPerSector = 512;
        // Whole sectors only; the 16384 KiB image gives 32768.
        Device.TotalSectors = uint32_t(fs::file_size(Path) / 512);
        Drive.Device = &Device;
        Drive.SectorCount = Device.TotalSectors;
        // A failed mount is recorded with its reason and the test goes on.
        EXPECT_TRUE(Drive.Mount(true)) << Drive.MountError;
    }
};

// Reads the folder on first use only, with Deleted for both of ReadDirectory's arguments; later
// calls reuse that list, so the first call's Deleted choice holds for the folder.
TNode* ChildNamed(TCustomDirectory& Dir, const std::string& Name, bool Deleted) {
    auto& Ex = static_cast<TExFATDirectory&>(Dir);
    if (!Ex.Children)
        Ex.ReadDirectory(Deleted, Deleted);
    for (auto& C : *Ex.Children) {
        const std::string N = C->IsDirectory() ? static_cast<TCustomDirectory&>(*C).Name
                                               : static_cast<TCustomFile&>(*C).Name;
        if (N == Name)
            return C.get();
    }
    return nullptr;
}

// Saves with Replace set and the automatic choice of plan, then returns the file read back from
// Folder, which is empty when no file was written.
std::string Saved(TExFATdrive& Drive, TExFATFile& File, const std::string& Folder) {
    bool Replace = true;
    TStatusDialog Progress;
    EXPECT_TRUE(Drive.SaveFile(File, Folder + "/", Replace, &Progress, uint8_t(ExFATReadPlan::Choice::Automatic)));
    std::ifstream In(Folder + "/" + File.Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

} // namespace

TEST(ExFATWriterCard, EveryFileOfTheCardComesBackAsWritten) {
    ResetSectorTables();
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TempDir Dir;
    ExFATFormat F;
    // 16 MiB in 4096-byte clusters.
    F.SizeKiB = 16384;
    F.ClusterSize = 4096;
    F.Label = "CAMERA";
    ExFATImage Img(Dir.File("card.img"), F);
    ExFATOptions Chained, Fragmented;
    Chained.Layout = ExFATLayout::Chained;
    Fragmented.Layout = ExFATLayout::Fragmented;
    // Each folder and file is placed by the first cluster of its parent folder.
    const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM");
    const ExFATEntry Canon = Img.AddFolder(Dcim.FirstCluster, "100CANON");
    const std::string A = Bytes(70000, 1), B = Bytes(50000, 2), C = Bytes(33333, 3), D = Bytes(20000, 4),
                      E = Bytes(41000, 5), G = Bytes(9000, 6), H = Bytes(12000, 7);
    Img.AddFile(Canon.FirstCluster, "IMG_0001.JPG", A);
    // A name of 26 characters needs two name entries of 15 characters each, so this set has four
    // entries.
    Img.AddFile(Canon.FirstCluster, "運動会の写真とビデオ、二〇二四年秋の長い名前.MP4", B, Fragmented);
    Img.AddFile(Canon.FirstCluster, "chained.bin", C, Chained);
    const ExFATEntry GoneKept = Img.AddFile(Canon.FirstCluster, "gone-kept.jpg", D, Fragmented);
    const ExFATEntry GoneZero = Img.AddFile(Canon.FirstCluster, "gone-zeroed.jpg", E);
    const std::string K = Bytes(26000, 8);
    // K is 26000 bytes, seven clusters, chained and later deleted with its FAT entries zeroed.
    const ExFATEntry GoneChained = Img.AddFile(Canon.FirstCluster, "gone-chained-zeroed.bin", K, Chained);
    const ExFATEntry Old = Img.AddFolder(Dcim.FirstCluster, "OLDSHOTS");
    Img.AddFile(Old.FirstCluster, "old1.jpg", G);
    Img.AddFile(Old.FirstCluster, "old2.jpg", H, Chained);
    const ExFATEntry Broken = Img.AddFile(Canon.FirstCluster, "broken.txt", "some text");
    Img.Delete(GoneKept);          // FAT entries kept: the fragmented chain is followed
    Img.Delete(GoneZero, true);    // FAT entries zeroed: contiguous, read as it lies
    Img.Delete(GoneChained, true); // chained, FAT entries zeroed: read over the free clusters
    Img.Delete(Old);               // a deleted folder and its files
    // A byte of the set changed after it was written: its checksum fails.
    const uint8_t Flip = Img.Read(Broken.EntryOffsets[1] + 24, 1)[0] ^ 0x01;
    Img.Write(Broken.EntryOffsets[1] + 24, &Flip, 1);

    Opened O(Img.Path());
    // Collects any message box shown; none may be shown by the end.
    ScriptedMessageBox Boxes;
    const std::string Out = Dir.File("out");
    fs::create_directories(Out);
    auto* LiveCanon = static_cast<TCustomDirectory*>(
        ChildNamed(*static_cast<TCustomDirectory*>(ChildNamed(*O.Drive.AllFiles, "DCIM", false)), "100CANON", false));
    ASSERT_TRUE(LiveCanon);
    for (const auto& [Name, Data] : std::vector<std::pair<std::string, std::string>>{
             {"IMG_0001.JPG", A}, {"運動会の写真とビデオ、二〇二四年秋の長い名前.MP4", B}, {"chained.bin", C}}) {
        auto* File = dynamic_cast<TExFATFile*>(ChildNamed(*LiveCanon, Name, false));
        ASSERT_TRUE(File) << Name;
        // 0 is the status of a sound live file.
        EXPECT_EQ(File->Status, 0) << Name << ": " << File->StatusReason;
        EXPECT_EQ(Saved(O.Drive, *File, Out), Data) << Name;
    }
    auto* Bad = dynamic_cast<TExFATFile*>(ChildNamed(*LiveCanon, "broken.txt", false));
    ASSERT_TRUE(Bad);
    // A damaged set is still listed, with status 2 and the checksum reason.
    EXPECT_EQ(Bad->Status, 2);
    EXPECT_EQ(Bad->StatusReason, "the entry set's checksum does not match");

    // The deleted view reaches deleted files through the folders holding them, each read with
    // Deleted true.
    auto* DelDcim = static_cast<TCustomDirectory*>(ChildNamed(*O.Drive.DeletedFiles, "DCIM", true));
    ASSERT_TRUE(DelDcim);
    auto* DelCanon = static_cast<TCustomDirectory*>(ChildNamed(*DelDcim, "100CANON", true));
    ASSERT_TRUE(DelCanon);
    for (const auto& [Name, Data] :
         std::vector<std::pair<std::string, std::string>>{{"gone-kept.jpg", D}, {"gone-zeroed.jpg", E}, {"gone-chained-zeroed.bin", K}}) {
        auto* File = dynamic_cast<TExFATFile*>(ChildNamed(*DelCanon, Name, true));
        ASSERT_TRUE(File) << Name;
        // Kind 1 marks a deleted entry and status 1 a good one; each file is saved whether its FAT
        // entries were kept or zeroed, contiguous or chained.
        EXPECT_EQ(File->Kind, 1);
        EXPECT_EQ(File->Status, 1) << Name << ": " << File->StatusReason;
        EXPECT_EQ(Saved(O.Drive, *File, Out), Data) << Name;
    }
    EXPECT_EQ(ChildNamed(*DelCanon, "IMG_0001.JPG", true), nullptr) << "the deleted view holds deleted files only";
    // A deleted folder: its files are listed and saved through it.
    auto* OldDir = dynamic_cast<TExFATDirectory*>(ChildNamed(*DelDcim, "OLDSHOTS", true));
    ASSERT_TRUE(OldDir);
    EXPECT_EQ(OldDir->Kind, 1);
    for (const auto& [Name, Data] : std::vector<std::pair<std::string, std::string>>{{"old1.jpg", G}, {"old2.jpg", H}}) {
        auto* File = dynamic_cast<TExFATFile*>(ChildNamed(*OldDir, Name, true));
        ASSERT_TRUE(File) << Name;
        EXPECT_EQ(File->Status, 1) << Name << ": " << File->StatusReason;
        EXPECT_EQ(Saved(O.Drive, *File, Out), Data) << Name;
    }
    // front() is only reached when the list is not empty.
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front();
}
