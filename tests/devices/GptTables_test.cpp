// GUID partition tables: cards partitioned by sgdisk and sfdisk with FAT volumes made by
// mkfs.fat, damaged headers and arrays, 4096-byte logical sectors on a loop device, and
// hostile tables made in memory.
#include "devices/SourceVolumes.h"
#include "devices/TPartitionWalk.h"
#include "devices/VolumeSearch.h"
#include "sector/FileByteSource.h"
#include "sector/MemoryByteSource.h"
#include "tests/devices/DetectionImages.h"
#include "tests/devices/GptImages.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

using Volume = std::tuple<uint32_t, uint32_t, std::string>; // first sector, count, name

// Volumes expected from both cards, in entry order. The Linux data partition has no file system
// and drops out.
const std::vector<Volume> CardExpected = {
    {2048, 32768, "Photos"}, {38912, 8192, "EFI system"}, {47104, 81920, "Vidéos 2024"}};

// Any tool name other than "sgdisk" selects sfdisk.
bool MakeCard(const std::string& Path, const std::string& Tool, const std::string& Scratch) {
    return MakeGptCard(Path, Tool == "sgdisk" ? GptTool::Sgdisk : GptTool::Sfdisk, Scratch);
}

// Overwrites bytes in place. Opening with in and out keeps the file's length and the rest of its
// bytes, where out alone would truncate it.
void Patch(const std::string& Path, uint64_t Offset, const std::vector<uint8_t>& Bytes) {
    std::fstream F(Path, std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(static_cast<std::streamoff>(Offset));
    F.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Reads one byte, so that a single bit of an existing field can be flipped.
uint8_t ByteAt(const std::string& Path, uint64_t Offset) {
    std::ifstream F(Path, std::ios::binary);
    F.seekg(static_cast<std::streamoff>(Offset));
    return static_cast<uint8_t>(F.get());
}

// The result of a walk: one tuple and one table name per volume, plus whether a partition table
// was seen.
struct Walked {
    std::vector<Volume> Volumes;
    std::vector<std::string> Tables;
    bool Partitioned = false;
};

// FindSourceVolumes must succeed. Volumes keep the order in which they were found, which is entry
// order on a GPT.
Walked WalkSource(ByteSource& Source) {
    Walked W;
    std::vector<SourceVolume> Found;
    EXPECT_TRUE(FindSourceVolumes(Source, Found, W.Partitioned));
    for (const SourceVolume& V : Found) {
        W.Volumes.emplace_back(V.FirstSector, V.SectorCount, V.PartitionName);
        W.Tables.push_back(V.PartitionTable);
    }
    return W;
}

Walked WalkFile(const std::string& Path) {
    auto File = FileByteSource::Open(Path);
    // A file that cannot be opened fails the test and returns an empty walk, so the comparisons
    // after it fail rather than crash.
    if (!File) {
        ADD_FAILURE() << Path;
        return {};
    }
    return WalkSource(*File);
}

class GptCard : public ::testing::Test {
protected:
    // Both cards are made once per suite, index 0 by sgdisk and index 1 by sfdisk. SetUp skips
    // every test if either failed.
    static void SetUpTestSuite() {
        Scratch = new TempDir;
        for (const char* Tool : {"sgdisk", "sfdisk"}) {
            const std::string Path = Scratch->File(std::string(Tool) + ".img");
            Made[Tool == std::string("sgdisk") ? 0 : 1] = MakeCard(Path, Tool, Scratch->Path().string());
        }
    }
    static void TearDownTestSuite() {
        delete Scratch;
        Scratch = nullptr;
    }
    void SetUp() override {
        if (!Made[0] || !Made[1])
            GTEST_SKIP() << "sgdisk, sfdisk or mkfs.fat could not make the GPT cards";
    }
    void TearDown() override { ResetSectorTables(); }
    // A fresh copy of the sgdisk card to damage.
    std::string Copy(const std::string& Name) {
        // Every damage case copies onto the same file name, so each starts from an intact card.
        const std::string Path = Scratch->File(Name);
        EXPECT_TRUE(RunShell("cp '" + Scratch->File("sgdisk.img") + "' '" + Path + "'"));
        return Path;
    }
    static TempDir* Scratch;
    static bool Made[2];
};
TempDir* GptCard::Scratch = nullptr;
bool GptCard::Made[2] = {false, false};

// Both tools must yield the same three volumes, each named by its GPT entry.
TEST_F(GptCard, VolumesInEntryOrderWithTheirNames) {
    for (const char* Tool : {"sgdisk", "sfdisk"}) {
        SCOPED_TRACE(Tool);
        Walked W = WalkFile(Scratch->File(std::string(Tool) + ".img"));
        EXPECT_TRUE(W.Partitioned);
        EXPECT_EQ(CardExpected, W.Volumes);
        EXPECT_EQ(std::vector<std::string>(3, "GPT"), W.Tables);
    }
}

// Each volume of the card opens through its drive letter and through --volume N, and the
// lists name its partition.
TEST_F(GptCard, TheCommandsNameThePartitions) {
    const std::string Card = Scratch->File("sgdisk.img");
    // --all lists each volume twice: once through the disk's table at its real first sector, and
    // once through its letter at sector 0.
    CommandResult Json = Cli({"drives", "--all", "--json", Card});
    ASSERT_EQ(0, Json.ExitStatus) << Json.Output;
    for (size_t I = 0; I < GptCardVolumes.size(); ++I) {
        SCOPED_TRACE(GptCardVolumes[I].Label);
        const std::string Name = std::get<2>(CardExpected[I]);
        // Once through the disk's table, once through its letter.
        const std::string Disk = "\"partition_table\":\"GPT\",\"partition_name\":\"" + Name +
                                 "\",\"first_sector\":" + std::to_string(GptCardVolumes[I].Start) + ",";
        const std::string Letter = "\"partition_table\":\"GPT\",\"partition_name\":\"" + Name +
                                   "\",\"first_sector\":0,";
        EXPECT_TRUE(Has(Json.Output, Disk)) << Json.Output;
        EXPECT_TRUE(Has(Json.Output, Letter + "\"sectors\":")) << Json.Output;
        EXPECT_TRUE(Has(Json.Output, "\"label\":\"" + GptCardVolumes[I].Label + "\",\"mounted\":true")) << Json.Output;

        // --volume counts from 1 over the volumes only, so 2 is the EFI system partition and the
        // Linux one is skipped.
        CommandResult Info = Cli({"info", Card, "--volume", std::to_string(I + 1)});
        ASSERT_EQ(0, Info.ExitStatus) << Info.Output;
        EXPECT_TRUE(Has(Info.Output, "volume offset: " + std::to_string(uint64_t(GptCardVolumes[I].Start) * 512) + "\n"))
            << Info.Output;
        EXPECT_TRUE(Has(Info.Output, "partition table: GPT\npartition name: " + Name + "\n")) << Info.Output;
        CommandResult Ls = Cli({"ls", Card, "--volume", std::to_string(I + 1)});
        EXPECT_EQ(0, Ls.ExitStatus) << Ls.Output;
        EXPECT_TRUE(Has(Ls.Output, GptCardVolumes[I].Label + ".TXT")) << Ls.Output;
    }
    // The Linux data partition holds no volume, so its name never appears.
    EXPECT_FALSE(Has(Json.Output, "Linux data")) << Json.Output;

    // The text rows end with the partition name after the label.
    CommandResult Text = Cli({"drives", Card});
    ASSERT_EQ(0, Text.ExitStatus) << Text.Output;
    EXPECT_TRUE(Has(Text.Output, " LABEL       PARTITION\n")) << Text.Output;
    EXPECT_TRUE(Has(Text.Output, " FAT16 CAMERA      Photos\n")) << Text.Output;
    EXPECT_TRUE(Has(Text.Output, " FAT32 VIDEOS      Vidéos 2024\n")) << Text.Output;
    // An intact primary header leaves no backup notice.
    EXPECT_FALSE(Has(Text.Output, "backup")) << Text.Output;
}

// A damaged primary header or entry array gives way to the backup header at the last LBA;
// without a valid header anywhere the protective MBR holds no volume, and the volume search
// still finds them.
TEST_F(GptCard, DamagedTables) {
    // The backup header sits in the card's last sector, 147455.
    const uint64_t LastLba = GptCardSectors - 1;
    // The backup array's 128 entries of 128 bytes fill the 32 sectors just before it, from byte
    // (147455 − 32) × 512.
    const uint64_t BackupArray = (LastLba - 32) * 512;
    // Byte 512 is LBA 1, the primary header: +16 is its CRC field and +24 its own-LBA field. 1024
    // + 56 is entry 0's name field in the primary array at LBA 2, where the 'P' of Photos becomes
    // 'Q'.
    struct Case {
        const char* Name;
        std::function<void(const std::string&)> Damage;
        bool Backup;  // read from the backup header
        bool Volumes; // the table names the volumes
    } Cases[] = {
        {"zeroed primary header", [](const std::string& P) { Patch(P, 512, std::vector<uint8_t>(512)); }, true, true},
        {"primary header CRC wrong",
         [](const std::string& P) { Patch(P, 512 + 16, {uint8_t(ByteAt(P, 512 + 16) ^ 1)}); }, true, true},
        // A name changed in the primary array: had the primary been used, the name would show.
        {"primary array CRC wrong",
         [](const std::string& P) { Patch(P, 1024 + 56, {'Q'}); }, true, true},
        {"primary header's own LBA changed", [](const std::string& P) { Patch(P, 512 + 24, {7}); }, true, true},
        {"backup header damaged only",
         [LastLba](const std::string& P) { Patch(P, LastLba * 512, std::vector<uint8_t>(512)); }, false, true},
        {"protective MBR only",
         [LastLba](const std::string& P) {
             // Both headers are zeroed, leaving only the protective MBR.
             Patch(P, 512, std::vector<uint8_t>(512));
             Patch(P, LastLba * 512, std::vector<uint8_t>(512));
         },
         false, false},
        {"both arrays damaged",
         [BackupArray](const std::string& P) {
             // Entry 0's name is changed in both arrays, so both array CRCs fail and neither
             // header can be used.
             Patch(P, 1024 + 56, {'Q'});
             Patch(P, BackupArray + 56, {'Q'});
         },
         false, false},
    };
    // Each case damages a fresh copy and captures the log while walking it.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Copy("damaged.img");
        C.Damage(Path);
        LogCapture Logged;
        Walked W = WalkFile(Path);
        // Even with no usable table, the protective MBR marks the disk as partitioned.
        EXPECT_TRUE(W.Partitioned);
        if (!C.Volumes) {
            EXPECT_TRUE(W.Volumes.empty());
            EXPECT_TRUE(Logged.Contains("protective MBR without a GUID partition table")) << Logged.Lines.size();
            // The volume search finds the three volumes where the table is gone.
            auto File = FileByteSource::Open(Path);
            ASSERT_TRUE(File);
            VolumeSearch Search(*File);
            ASSERT_TRUE(Search.Run());
            std::vector<uint64_t> Starts;
            for (const FoundVolume& F : Search.Volumes())
                Starts.push_back(F.FirstSector);
            EXPECT_EQ((std::vector<uint64_t>{2048, 38912, 47104}), Starts);
            // The command refuses the volume with exit status 2 and says why.
            CommandResult Cli1 = Cli({"info", Path, "--volume", "1"});
            EXPECT_EQ(2, Cli1.ExitStatus) << Cli1.Output;
            EXPECT_TRUE(Has(Cli1.Output, "has a partition table without FAT partitions")) << Cli1.Output;
            continue;
        }
        EXPECT_EQ(CardExpected, W.Volumes);
        const std::string Table = C.Backup ? "GPT backup header" : "GPT";
        EXPECT_EQ(std::vector<std::string>(3, Table), W.Tables);
        // The log names the backup header exactly when it was used.
        EXPECT_EQ(C.Backup, Logged.Contains("the backup header at LBA " + std::to_string(LastLba) + " is used"));
        if (!C.Backup)
            continue;
        // The drives list warns that the primary table was damaged.
        CommandResult Drives = Cli({"drives", Path});
        EXPECT_EQ(0, Drives.ExitStatus) << Drives.Output;
        EXPECT_TRUE(Has(Drives.Output, ": the GPT's primary header or entry array is damaged; its partitions were "
                                       "read from the GPT backup header\n"))
            << Drives.Output;
        CommandResult Json = Cli({"drives", "--json", Path});
        EXPECT_TRUE(Has(Json.Output, "\"partition_table\":\"GPT backup header\",\"partition_name\":\"Photos\""))
            << Json.Output;
        CommandResult Info = Cli({"info", Path, "--volume", "2"});
        EXPECT_EQ(0, Info.ExitStatus) << Info.Output;
        EXPECT_TRUE(Has(Info.Output, "partition table: GPT backup header\npartition name: EFI system\n"))
            << Info.Output;
    }
}

// 4096-byte logical sectors: the table's LBAs count 4096-byte sectors, the volumes are given
// in 512-byte ones. The table is written by sgdisk on a loop device with 4096-byte sectors;
// the volume is formatted with 512-byte sectors, which the engine reads.
TEST(GptFourKn, PartitionLbasInFourKiBUnits) {
    // losetup needs root; without it the test is skipped, not failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for losetup";
    TempDir Dir;
    const std::string Backing = Dir.File("4kn.img");
    ASSERT_TRUE(RunShell("truncate -s 64M '" + Backing + "'"));
    auto Attach = [&Backing]() {
        std::string Device;
        // Binds the image to a free loop device with 4096-byte logical sectors and reads back its
        // path. The result is empty if losetup fails.
        FILE* Pipe = popen(("losetup --find --show --sector-size 4096 '" + Backing + "' 2>/dev/null").c_str(), "r");
        if (!Pipe)
            return Device;
        char Line[256] = {};
        if (fgets(Line, sizeof Line, Pipe))
            Device = Line;
        pclose(Pipe);
        // The trailing newline and spaces are cut from the device path.
        while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
            Device.pop_back();
        return Device;
    };
    std::string Device = Attach();
    if (Device.empty())
        GTEST_SKIP() << "losetup --sector-size 4096 is not available";
    // These are 4096-byte LBAs: sector 256 is byte 1 MiB, which is 512-byte sector 2048. The
    // partition's 4351 − 256 + 1 = 4096 sectors equal 32768 512-byte ones.
    CommandResult Gpt = RunCommand({"sgdisk", "-n", "1:256:4351", "-t", "1:0700", "-c", "1:Card4K", Device});
    // Buffers are flushed before detaching, so the table reaches the backing file that the later
    // checks read.
    RunShell("blockdev --flushbufs '" + Device + "'");
    RunShell("losetup -d '" + Device + "'");
    // The exit status is checked only after detaching, so a failure does not leave the device
    // bound.
    ASSERT_EQ(0, Gpt.ExitStatus) << Gpt.Output;
    // The volume is written at the file's 512-byte offsets, matching the expected 2048 and 32768.
    ASSERT_TRUE(FormatVolume(Backing, {"FOURK", 2048, 32768, 16}));

    const std::vector<Volume> Expected = {{2048, 32768, "Card4K"}};
    // An image file says nothing of its sector size: both are tried.
    Walked W = WalkFile(Backing);
    EXPECT_EQ(Expected, W.Volumes);
    EXPECT_EQ(std::vector<std::string>{"GPT"}, W.Tables);
    CommandResult Ls = Cli({"ls", Backing, "--volume", "1"});
    EXPECT_EQ(0, Ls.ExitStatus) << Ls.Output;
    EXPECT_TRUE(Has(Ls.Output, "FOURK.TXT")) << Ls.Output;

    // The block device reports its 4096-byte sectors.
    Device = Attach();
    ASSERT_FALSE(Device.empty());
    {
        auto Block = FileByteSource::Open(Device);
        ASSERT_TRUE(Block);
        // Opened as a block device, the source takes its sector size from the device.
        EXPECT_EQ(4096u, Block->SectorSize());
        W = WalkSource(*Block);
        EXPECT_EQ(Expected, W.Volumes);
    }
    RunShell("losetup -d '" + Device + "'");

    // Its backup header sits in the last 4096-byte sector.
    Patch(Backing, 4096, std::vector<uint8_t>(4096));
    LogCapture Logged;
    W = WalkFile(Backing);
    EXPECT_EQ(Expected, W.Volumes);
    EXPECT_EQ(std::vector<std::string>{"GPT backup header"}, W.Tables);
    EXPECT_TRUE(Logged.Contains("the backup header at LBA " + std::to_string(64 * 256 - 1) + " is used"));
}

// Tables made in memory: a valid one and hostile variants of its header and entries.
class HostileGpt : public ::testing::Test {
protected:
    // 2 MiB in 512-byte sectors.
    static constexpr uint64_t Sectors = 4096; // 2 MiB
    static constexpr uint32_t EntryBytes = 128;
    // Not const: a test may raise it before adding partitions, which moves the backup array.
    uint32_t Entries = 128;
    // The backup array ends just before the last LBA. With 128 entries it takes 128 × 128 / 512 =
    // 32 sectors, starting at 4096 − 1 − 32 = 4063.
    uint64_t BackupArray() const { return Sectors - 1 - uint64_t(Entries) * EntryBytes / 512; }

    // Little-endian writes, as GPT fields are stored.
    static void Put32(uint8_t* P, uint32_t V) {
        for (int I = 0; I < 4; ++I)
            P[I] = static_cast<uint8_t>(V >> (8 * I));
    }
    static void Put64(uint8_t* P, uint64_t V) {
        Put32(P, static_cast<uint32_t>(V));
        Put32(P + 4, static_cast<uint32_t>(V >> 32));
    }
    // zlib's CRC-32, the checksum GPT uses for headers and entry arrays.
    static uint32_t Crc(const uint8_t* P, size_t N) {
        return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), P, static_cast<uInt>(N)));
    }

    // The image starts all zeros, so unset fields and the high bytes of name characters stay zero.
    std::vector<uint8_t> Image = std::vector<uint8_t>(Sectors * 512);

    uint8_t* Entry(uint64_t ArrayLba, uint32_t I) { return Image.data() + ArrayLba * 512 + I * EntryBytes; }
    uint8_t* Header(uint64_t Lba) { return Image.data() + Lba * 512; }

    // Entry I of both arrays: a basic data partition of Count sectors at First, named Name.
    void AddPartition(uint32_t I, uint64_t First, uint64_t Last, const char* Name) {
        for (uint64_t ArrayLba : {uint64_t(2), BackupArray()}) {
            uint8_t* E = Entry(ArrayLba, I);
            std::memcpy(E, TPartitionWalk::BasicDataGuid.data(), 16);
            E[16] = static_cast<uint8_t>(I + 1);
            Put64(E + 32, First);
            Put64(E + 40, Last);
            for (size_t C = 0; Name[C]; ++C)
                E[56 + 2 * C] = static_cast<uint8_t>(Name[C]);
        }
    }
    // The protective MBR, both headers and their CRCs; Mutate changes a header before its CRC
    // is taken (Which: 1 primary, 2 backup).
    void Seal(const std::function<void(uint8_t*, int Which)>& Mutate = nullptr) {
        // A protective MBR entry of type 0xEE covering sector 1 to the end.
        PutEntry(Image, 0, 0, 0xEE, 1, static_cast<uint32_t>(Sectors - 1));
        for (int Which : {1, 2}) {
            // The primary header is at LBA 1 with its array at LBA 2; the backup header is at the
            // last LBA with its array just before it. Each header names the other as its
            // alternate.
            const uint64_t My = Which == 1 ? 1 : Sectors - 1, ArrayLba = Which == 1 ? 2 : BackupArray();
            uint8_t* H = Header(My);
            // The header is rebuilt from zero on every call, so a mutation from an earlier Seal
            // does not carry over.
            std::memset(H, 0, 512);
            std::memcpy(H, "EFI PART", 8);
            Put32(H + 8, 0x00010000);
            Put32(H + 12, 92);
            Put64(H + 24, My);
            Put64(H + 32, Which == 1 ? Sectors - 1 : 1);
            Put64(H + 40, 34);
            Put64(H + 48, Sectors - 34);
            Put64(H + 72, ArrayLba);
            Put32(H + 80, Entries);
            Put32(H + 84, EntryBytes);
            // The array CRC covers the entries as they stand now, so partitions added after a Seal
            // need another Seal.
            Put32(H + 88, Crc(Entry(ArrayLba, 0), Entries * EntryBytes));
            // Mutate runs after the array CRC but before the header CRC. A hostile header
            // therefore still carries a valid CRC and must be rejected by its field checks.
            if (Mutate)
                Mutate(H, Which);
            // The header CRC covers the 92-byte header while its own CRC field is still zero.
            Put32(H + 16, Crc(H, std::min<uint32_t>(92, 512)));
        }
    }
    Walked Walk() {
        MemoryByteSource Source(Image);
        return WalkSource(Source);
    }
};

TEST_F(HostileGpt, HeaderFieldsOutOfRange) {
    AddPartition(0, 100, 199, "one");
    AddPartition(1, 300, 399, "two");
    const std::vector<Volume> Both = {{100, 100, "one"}, {300, 100, "two"}};
    // (1 << 20) / 128 + 1 = 8193 entries is one entry more than a 1 MiB array holds. An array LBA
    // near 2^64 wraps when its length is added. Sectors − 2 leaves no room for 32 sectors of
    // array.
    struct Case {
        const char* Name;
        std::function<void(uint8_t*)> Mutate;
    } Cases[] = {
        {"entry count beyond any array", [](uint8_t* H) { Put32(H + 80, 0xFFFFFFFFu); }},
        {"entry count just over the limit", [](uint8_t* H) { Put32(H + 80, (1u << 20) / 128 + 1); }},
        {"entry size 0", [](uint8_t* H) { Put32(H + 84, 0); }},
        {"entry size below 128", [](uint8_t* H) { Put32(H + 84, 120); }},
        {"entry size not a multiple of 8", [](uint8_t* H) { Put32(H + 84, 129); }},
        {"entry size huge", [](uint8_t* H) { Put32(H + 84, 0x80000000u); }},
        {"array past the disk", [](uint8_t* H) { Put64(H + 72, Sectors - 2); }},
        {"array LBA at the end of the numbers", [](uint8_t* H) { Put64(H + 72, ~uint64_t(0) - 3); }},
        {"array at LBA 0", [](uint8_t* H) { Put64(H + 72, 0); }},
        {"header size beyond its sector", [](uint8_t* H) { Put32(H + 12, 0xFFFF); }},
        {"header size too small", [](uint8_t* H) { Put32(H + 12, 8); }},
        {"header names another LBA as its own", [](uint8_t* H) { Put64(H + 24, 5); }},
        {"usable range reversed", [](uint8_t* H) { Put64(H + 40, Sectors - 20); }},
        {"usable range past the disk", [](uint8_t* H) { Put64(H + 48, Sectors); }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // In the primary header only: the backup serves.
        Seal([&C](uint8_t* H, int Which) {
            if (Which == 1)
                C.Mutate(H);
        });
        Walked W = Walk();
        EXPECT_EQ(Both, W.Volumes);
        EXPECT_EQ(std::vector<std::string>(2, "GPT backup header"), W.Tables);
        // In both: no volume, and the walk ends.
        Seal([&C](uint8_t* H, int) { C.Mutate(H); });
        W = Walk();
        EXPECT_TRUE(W.Volumes.empty());
        EXPECT_TRUE(W.Partitioned);
    }
}

TEST_F(HostileGpt, EntriesOutOfRange) {
    AddPartition(0, 100, 199, "fine");
    AddPartition(1, 500, 400, "reversed");                       // ends before it starts
    AddPartition(2, 0xFFFFFFFFull, 0x100000010ull, "far");       // beyond 32-bit sectors
    AddPartition(3, 0, ~uint64_t(0), "everything");              // its size overflows
    AddPartition(4, 5000, 5999, "past the disk");                // taken as it stands
    Seal();
    // A name of 36 characters fills its field without a NUL.
    const char* Long = "abcdefghijklmnopqrstuvwxyz0123456789";
    // 36 characters × 2 bytes = 72 bytes, the whole name field from byte 56 to 127.
    AddPartition(5, 1000, 1099, Long);
    // This Seal recomputes both array CRCs so that they cover entry 5.
    Seal();
    Walked W = Walk();
    // Only the reversed, beyond-32-bit and overflowing entries drop out. 5000..5999 gives 1000
    // sectors even though the disk has only 4096.
    EXPECT_EQ((std::vector<Volume>{{100, 100, "fine"}, {5000, 1000, "past the disk"}, {1000, 100, Long}}), W.Volumes);
}

TEST_F(HostileGpt, VolumesPerTableAreLimited) {
    // 200 entries, all naming the same basic data partition.
    Entries = 200;
    for (uint32_t I = 0; I < Entries; ++I)
        AddPartition(I, 100, 199, "same");
    Seal();
    // Identical entries are not merged; the walk stops at MaxLinks volumes.
    EXPECT_EQ(TPartitionWalk::MaxLinks, Walk().Volumes.size());
}

TEST_F(HostileGpt, WhichPartitionsHoldVolumes) {
    // The first three GUID fields are stored little-endian, so the bytes AF 3D C6 0F print as
    // 0FC63DAF.
    std::array<uint8_t, 16> Linux = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                     0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
    EXPECT_EQ("0FC63DAF-8483-4772-8E79-3D69D8477DE4", TPartitionWalk::GuidText(Linux));
    EXPECT_EQ("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", TPartitionWalk::GuidText(TPartitionWalk::BasicDataGuid));
    std::vector<uint8_t> Fat(512), Blank(512), Ntfs(512), ExFat(512);
    // Just enough of a FAT boot sector: jump bytes at offsets 0 and 2, 512 bytes per sector (byte
    // 12 = 2), 4 sectors per cluster, 1 reserved sector, 2 FATs and media byte 0xF8.
    Fat[0] = 0xEB, Fat[2] = 0x90, Fat[12] = 2, Fat[13] = 4, Fat[14] = 1, Fat[16] = 2, Fat[21] = 0xF8;
    std::memcpy(Ntfs.data() + 3, "NTFS    ", 8);
    std::memcpy(ExFat.data() + 3, "EXFAT   ", 8);
    struct Case {
        const char* Name;
        bool Basic;
        const uint8_t* First;
        bool Volume;
    } Cases[] = {
        {"basic data, FAT", true, Fat.data(), true},
        {"basic data, blank (a damaged FAT)", true, Blank.data(), true},
        {"basic data, unreadable", true, nullptr, true},
        {"basic data, NTFS", true, Ntfs.data(), false},
        {"basic data, exFAT", true, ExFat.data(), true},
        {"Linux type, exFAT", false, ExFat.data(), true},
        {"Linux type, FAT", false, Fat.data(), true},
        {"Linux type, blank", false, Blank.data(), false},
        {"Linux type, unreadable", false, nullptr, false},
    };
    // A basic data partition is a volume unless its boot sector names NTFS. Any other type needs a
    // FAT or exFAT boot sector, so blank or unreadable ones drop out.
    for (const Case& C : Cases)
        EXPECT_EQ(C.Volume, TPartitionWalk::LooksLikeVolume(C.Basic ? TPartitionWalk::BasicDataGuid : Linux, C.First))
            << C.Name;
}

} // namespace

namespace {

// A GPT card made by sgdisk whose second partition (another type than basic data) holds an
// exFAT volume made by mkfs.exfat: both volumes are listed, typed and named.
TEST(GptExFAT, AnExFATPartitionJoinsTheVolumes) {
    TempDir Scratch;
    const std::string Card = Scratch.File("card.img"), Volume = Scratch.File("exfat.img");
    const std::string Fat = Scratch.File("fat.img");
    // Partition 2 starts where partition 1 ends, 2048 + 32768 = 34816, which is where the exFAT
    // volume is copied.
    const std::string Make =
        "truncate -s 48M '" + Card + "' && sgdisk -n 1:2048:+16M -t 1:0700 -c 1:PHOTOS -n 2:0:+16M -t 2:8300 -c 2:VIDEOS '" +
        Card + "' && truncate -s 16M '" + Fat + "' '" + Volume + "' && mkfs.fat -F 16 -n FATPART '" + Fat +
        "' && mkfs.exfat -L EXPART '" + Volume + "' && dd if='" + Fat + "' of='" + Card +
        "' bs=512 seek=2048 conv=notrunc && dd if='" + Volume + "' of='" + Card +
        "' bs=512 seek=34816 conv=notrunc";
    // Any failing step skips the test; the output of all steps is discarded.
    if (std::system(("(" + Make + ") >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "sgdisk, mkfs.fat or mkfs.exfat could not make the card";
    CommandResult Json = Cli({"drives", "--all", "--json", Card});
    ASSERT_EQ(0, Json.ExitStatus) << Json.Output;
    EXPECT_TRUE(Has(Json.Output, "\"partition_name\":\"PHOTOS\",\"first_sector\":2048,")) << Json.Output;
    EXPECT_TRUE(Has(Json.Output, "\"partition_name\":\"VIDEOS\",\"first_sector\":34816,")) << Json.Output;
    EXPECT_TRUE(Has(Json.Output, "\"exFAT\"")) << Json.Output;
    EXPECT_TRUE(Has(Json.Output, "\"label\":\"EXPART\",\"mounted\":true")) << Json.Output;
    EXPECT_TRUE(Has(Json.Output, "\"label\":\"FATPART\",\"mounted\":true")) << Json.Output;
    // Resets the shared sector tables, since this test has no fixture TearDown to do it.
    ResetSectorTables();
}

} // namespace
