// The exFAT test images themselves: what the entry-set writer makes must be a volume that
// fsck.exfat accepts and that a real driver (exfat-fuse) reads back name for name and byte for
// byte; its deletes must look as drivers leave them. Every exFAT test builds on these.
#include "tests/fixtures/ExFATImage.h"
#include "tests/fixtures/ExFATMount.h"
#include "tests/fixtures/SampleFiles.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace stickmend::test;

namespace {

// Names that need more than one name entry, CJK, a surrogate pair and the longest name.
const std::string LongName = "Holiday at the seaside, day two (edited).jpg";
const std::string CjkName = "旅行の写真 2024年.jpg";
const std::string EmojiName = "party 🎉.png";
const std::string LongestName = std::string(251, 'n') + ".txt"; // 255 UTF-16 units

bool Tools() { return ToolAvailable("mkfs.exfat") && ToolAvailable("fsck.exfat"); }

// The 32-byte entries of a set as they are on disk.
std::vector<uint8_t> SetBytes(const ExFATImage& Img, const ExFATEntry& E) {
    std::vector<uint8_t> Set;
    for (uint64_t O : E.EntryOffsets) {
        std::vector<uint8_t> B = Img.Read(O, 32);
        Set.insert(Set.end(), B.begin(), B.end());
    }
    return Set;
}

struct CameraCard {
    TempDir Dir;
    std::string Path = Dir.File("card.img");
    ExFATFormat Format;
    std::unique_ptr<ExFATImage> Img;
    ExFATEntry Dcim, Contiguous, Chained, Fragmented, Cjk, Emoji, Longest, Empty, Crowded;
    std::map<std::string, std::string> Content; // path inside -> bytes

    explicit CameraCard(uint32_t ClusterSize = 4096) {
        Format.SizeKiB = ClusterSize >= 32768 ? 24576 : 8192; // room for a crowded folder of files
        Format.ClusterSize = ClusterSize;
        Format.Label = "CAMERA";
        Img = std::make_unique<ExFATImage>(Path, Format);
        Dcim = Img->AddFolder(Img->Root(), "DCIM");
        ExFATEntry Photo = Img->AddFolder(Dcim.FirstCluster, "100CANON");
        Contiguous = Put(Photo.FirstCluster, "DCIM/100CANON/", "IMG_0001.JPG", SampleJpeg({}, 11), {});
        ExFATOptions O;
        O.Layout = ExFATLayout::Chained;
        Chained = Put(Photo.FirstCluster, "DCIM/100CANON/", LongName, RandomBytes(3 * ClusterSize + 17, 2), O);
        O.Layout = ExFATLayout::Fragmented;
        Fragmented = Put(Photo.FirstCluster, "DCIM/100CANON/", CjkName, RandomBytes(5 * ClusterSize - 1, 3), O);
        Cjk = Fragmented;
        Emoji = Put(Img->Root(), "", EmojiName, SamplePng(2000), {});
        Longest = Put(Img->Root(), "", LongestName, "a short text\n", {});
        Empty = Put(Img->Root(), "", "empty.txt", "", {});
        // More sets than one cluster of the folder holds: the folder grows.
        Crowded = Img->AddFolder(Img->Root(), "Many files in one folder");
        for (int I = 0; I < int(ClusterSize / 32 / 3) + 4; ++I)
            Put(Crowded.FirstCluster, "Many files in one folder/", "note " + std::to_string(I) + ".txt",
                "note number " + std::to_string(I), {});
    }

    ExFATEntry Put(uint32_t Folder, const std::string& Prefix, const std::string& Name, const std::string& Data,
                   const ExFATOptions& O) {
        Content[Prefix + Name] = Data;
        return Img->AddFile(Folder, Name, Data, O);
    }
};

} // namespace

TEST(ExFATImage, WrittenCardPassesFsckWithEveryLayout) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    for (uint32_t ClusterSize : {512u, 4096u, 32768u}) {
        SCOPED_TRACE(ClusterSize);
        CameraCard Card(ClusterSize);
        EXPECT_EQ(Card.Img->ClusterSize(), ClusterSize);
        CommandResult R = FsckExfat(Card.Path);
        EXPECT_EQ(R.ExitStatus, 0) << R.Output;
        EXPECT_NE(R.Output.find("clean"), std::string::npos) << R.Output;
    }
}

TEST(ExFATImage, LayoutsAreAsAsked) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    CameraCard Card;
    ExFATImage& Img = *Card.Img;
    // Contiguous: NoFatChain, consecutive clusters.
    EXPECT_TRUE(Card.Contiguous.NoFatChain);
    EXPECT_EQ(SetBytes(Img, Card.Contiguous)[32 + 1], 0x03);
    for (size_t I = 1; I < Card.Contiguous.Clusters.size(); ++I)
        EXPECT_EQ(Card.Contiguous.Clusters[I], Card.Contiguous.Clusters[I - 1] + 1);
    // Chained and fragmented: the FAT links them, with gaps for the fragmented one.
    for (const ExFATEntry* E : {&Card.Chained, &Card.Fragmented}) {
        EXPECT_FALSE(E->NoFatChain);
        EXPECT_EQ(SetBytes(Img, *E)[32 + 1], 0x01);
        for (size_t I = 0; I + 1 < E->Clusters.size(); ++I)
            EXPECT_EQ(Img.FatEntry(E->Clusters[I]), E->Clusters[I + 1]);
        EXPECT_EQ(Img.FatEntry(E->Clusters.back()), 0xFFFFFFFFu);
    }
    ASSERT_EQ(Card.Fragmented.Clusters.size(), 5u);
    for (size_t I = 1; I < Card.Fragmented.Clusters.size(); ++I)
        EXPECT_GT(Card.Fragmented.Clusters[I], Card.Fragmented.Clusters[I - 1] + 1);
    // Name entries: 255 units take 17 of them; the set crosses no limit of 19 entries.
    EXPECT_EQ(Card.Longest.EntryOffsets.size(), 19u);
    EXPECT_EQ(SetBytes(Img, Card.Longest)[32 + 3], 255);
    // Every set's stored checksum is the one computed over it.
    for (const ExFATEntry* E : {&Card.Contiguous, &Card.Chained, &Card.Cjk, &Card.Emoji, &Card.Longest}) {
        std::vector<uint8_t> Set = SetBytes(Img, *E);
        EXPECT_EQ(Set[2] | (Set[3] << 8), ExFATImage::SetChecksum(Set.data(), E->EntryOffsets.size())) << E->Name;
    }
    // An empty file has no cluster.
    EXPECT_EQ(Card.Empty.FirstCluster, 0u);
    EXPECT_TRUE(Card.Empty.Clusters.empty());
    // The crowded folder grew by one cluster right after its first.
    std::vector<uint8_t> Stream = SetBytes(Img, Card.Crowded);
    uint64_t Length = 0;
    std::memcpy(&Length, &Stream[32 + 24], 8);
    EXPECT_EQ(Length, 2u * Img.ClusterSize());
}

TEST(ExFATImage, DeleteClearsInUseBitsAndBitmapAndKeepsOrZeroesTheFat) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    for (bool ZeroFat : {false, true}) {
        SCOPED_TRACE(ZeroFat);
        CameraCard Card;
        ExFATImage& Img = *Card.Img;
        std::vector<uint8_t> Before = SetBytes(Img, Card.Fragmented);
        Img.Delete(Card.Fragmented, ZeroFat);
        std::vector<uint8_t> After = SetBytes(Img, Card.Fragmented);
        EXPECT_EQ(After[0], 0x05);
        EXPECT_EQ(After[32], 0x40);
        EXPECT_EQ(After[64], 0x41);
        // Only the type bytes changed: with the InUse bits set back the checksum holds.
        for (size_t I = 0; I < After.size(); I += 32)
            After[I] |= 0x80;
        EXPECT_EQ(After, Before);
        for (size_t I = 0; I < Card.Fragmented.Clusters.size(); ++I) {
            uint32_t C = Card.Fragmented.Clusters[I];
            EXPECT_FALSE(Img.ClusterInUse(C));
            uint32_t Expected = ZeroFat ? 0 : I + 1 < Card.Fragmented.Clusters.size() ? Card.Fragmented.Clusters[I + 1] : 0xFFFFFFFF;
            EXPECT_EQ(Img.FatEntry(C), Expected);
        }
        // A folder goes with everything in it; the volume stays consistent.
        Img.Delete(Card.Dcim, ZeroFat);
        EXPECT_EQ(SetBytes(Img, Card.Contiguous)[0], 0x05);
        EXPECT_FALSE(Img.ClusterInUse(Card.Contiguous.FirstCluster));
        EXPECT_FALSE(Img.ClusterInUse(Card.Dcim.FirstCluster));
        EXPECT_EQ(SetBytes(Img, Card.Dcim)[0], 0x05);
        CommandResult R = FsckExfat(Card.Path);
        EXPECT_EQ(R.ExitStatus, 0) << R.Output;
    }
}

TEST(ExFATImage, QuickFormatLeavesTheHeapBeyondTheNewStructures) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    CameraCard Card;
    // Past the new format's bitmap, up-case table and root (the heap's first clusters).
    std::string Old = RandomBytes(65536, 12);
    ExFATEntry Late = Card.Img->AddFile(Card.Img->Root(), "late.bin", Old);
    uint64_t At = Card.Img->ClusterOffset(Late.FirstCluster);
    ASSERT_GT(At, Card.Img->HeapOffset() + 4 * 32768);
    Card.Img.reset();
    ExFATFormat Again = Card.Format;
    Again.ClusterSize = 32768;
    MkfsExfat(Card.Path, Again);
    ExFATImage Formatted(Card.Path);
    EXPECT_EQ(Formatted.ClusterSize(), 32768u);
    std::vector<uint8_t> Kept = Formatted.Read(At, Old.size());
    EXPECT_TRUE(std::string(Kept.begin(), Kept.end()) == Old);
}

TEST(ExFATImage, RefusesWhatItCannotWrite) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    TempDir Dir;
    ExFATFormat F;
    F.SizeKiB = 4096;
    ExFATImage Img(Dir.File("a.img"), F);
    EXPECT_THROW(Img.AddFile(Img.Root(), std::string(256, 'x'), "data"), std::runtime_error);
    EXPECT_THROW(Img.AddFile(Img.Root(), "", "data"), std::runtime_error);
    EXPECT_THROW(Img.AddFile(12345, "a.txt", "data"), std::runtime_error);
    EXPECT_THROW(Img.AddFile(Img.Root(), "big.bin", std::string(8 << 20, 'b')), std::runtime_error);
    ExFATOptions Taken;
    Taken.Clusters = {Img.Root()};
    EXPECT_THROW(Img.AddFile(Img.Root(), "b.txt", "data", Taken), std::runtime_error);
    EXPECT_THROW(ExFATImage(Dir.File("missing.img")), std::runtime_error);
}

// A real driver reads what the writer made: every name and every byte.
TEST(ExFATImage, ExfatFuseReadsEveryWrittenFile) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    if (std::string Why = ExFATMount::Unavailable(); !Why.empty())
        GTEST_SKIP() << Why;
    CameraCard Card;
    Card.Img.reset();
    ExFATMount M(Card.Path);
    for (const auto& [Inside, Data] : Card.Content)
        EXPECT_TRUE(M.ReadFile(Inside) == Data) << Inside;
}

// What a real driver writes, the writer's checksum and name hash agree with; and a delete through
// the driver leaves what the engine relies on (set intact but for the InUse bits, bitmap freed).
TEST(ExFATImage, DriverWrittenSetsMatchTheWritersHashesAndDeletesAsExpected) {
    if (!Tools())
        GTEST_SKIP() << "exfatprogs is not installed";
    if (std::string Why = ExFATMount::Unavailable(); !Why.empty())
        GTEST_SKIP() << Why;
    TempDir Dir;
    ExFATFormat F;
    F.SizeKiB = 8192;
    F.ClusterSize = 4096;
    std::string Path = Dir.File("fuse.img");
    MkfsExfat(Path, F);
    const std::vector<std::string> Names = {"Ärger über Öl.txt", CjkName, EmojiName, LongName};
    const std::string Data = RandomBytes(3 * 4096 + 5, 9);
    {
        ExFATMount M(Path);
        for (const auto& N : Names)
            M.PutFile(N, Data);
        M.Remove(Names[0]);
    }
    EXPECT_EQ(FsckExfat(Path).ExitStatus, 0);
    ExFATImage Img(Path);
    // Walk the root's first cluster for file sets, live or deleted.
    std::vector<uint8_t> Root = Img.Read(Img.ClusterOffset(Img.Root()), Img.ClusterSize());
    int Seen = 0;
    for (size_t I = 0; I + 64 <= Root.size(); I += 32) {
        if ((Root[I] & 0x7F) != 0x05)
            continue;
        uint32_t Count = 1 + Root[I + 1];
        std::vector<uint8_t> Set(Root.begin() + I, Root.begin() + I + 32 * Count);
        bool Deleted = Set[0] == 0x05;
        for (size_t K = 0; K < Set.size(); K += 32)
            Set[K] |= 0x80;
        EXPECT_EQ(Set[2] | (Set[3] << 8), ExFATImage::SetChecksum(Set.data(), Count));
        std::string Name;
        for (const auto& N : Names) // the name by its stored hash and length
            if ((Set[32 + 4] | (Set[32 + 5] << 8)) == Img.NameHash(N))
                Name = N;
        ASSERT_FALSE(Name.empty()) << "a set whose hash matches no name";
        EXPECT_EQ(Deleted, Name == Names[0]) << Name;
        uint32_t First = 0;
        std::memcpy(&First, &Set[32 + 20], 4);
        EXPECT_EQ(Img.ClusterInUse(First), !Deleted) << Name;
        std::vector<uint8_t> Bytes = Img.Read(Img.ClusterOffset(First), 4096);
        EXPECT_TRUE(std::string(Bytes.begin(), Bytes.end()) == Data.substr(0, 4096)) << Name;
        ++Seen;
    }
    EXPECT_EQ(Seen, 4);
}
