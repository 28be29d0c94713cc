// The file reader: chain cursor, its read and seek, and the stream over it, on images of the
// fixture builder held in memory (so that sectors can be made unreadable).
#include "fat/ChainCursor.h"
#include "fat/TFATStream.h"
#include "fat/TFATdrive.h"
#include "tests/fat/MemoryVolume.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <memory>
#include <string>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Distinct bytes for each 512-byte sector: the sector's ordinal in the file, then a counter.
std::string Pattern(size_t Bytes, uint8_t Seed = 1) {
    std::string S(Bytes, '\0');
    for (size_t I = 0; I < Bytes; ++I)
        S[I] = static_cast<char>((I / 512) * 7 + I * 13 + Seed);
    return S;
}

class ChainReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSectorTables(); }
    void TearDown() override {
        Volume.reset();
        ResetSectorTables();
    }
    TFATdrive& Mount(const FatImageBuilder& B) {
        Volume = std::make_unique<MemoryVolume>(B.Bytes());
        EXPECT_TRUE(Volume->Mounted);
        return Volume->Drive;
    }
    // Reads the whole file in calls of Step bytes; stops after Limit calls.
    static std::string ReadAll(TFATdrive& D, uint32_t First, uint32_t Size, uint8_t Choice,
                               uint32_t Step = 65536, int Limit = 100000) {
        ChainCursor C;
        D.OpenChain(First, Size, C);
        std::string Out;
        std::string Buf(Step, '\0');
        for (int I = 0; I < Limit; ++I) {
            uint32_t Got = 0;
            if (!D.ReadChain(C, Step, Got, Choice, Buf.data()))
                break;
            Out.append(Buf.data(), Got);
            if (Got == 0)
                break;
        }
        return Out;
    }

    ScriptedMessageBox Boxes;
    std::unique_ptr<MemoryVolume> Volume;
};

TEST_F(ChainReaderTest, OpenChainSetsTheCursor) {
    FatImageBuilder B(16, 5000);
    TFATdrive& D = Mount(B);
    ChainCursor C{9, 9, 9, 9};
    EXPECT_TRUE(D.OpenChain(40, 1234, C));
    EXPECT_EQ(C.StartCluster, 40u);
    EXPECT_EQ(C.Cluster, 40u);
    EXPECT_EQ(C.Position, 0u);
    EXPECT_EQ(C.Size, 1234u);
}

// A fragmented live file follows its chain in a FAT copy; the same file with consecutive
// clusters reads n, n + 1, n + 2; every call size gives the same bytes (whole-sector runs and
// single sectors alike).
TEST_F(ChainReaderTest, FollowsTheChainOrTakesConsecutiveClusters) {
    FatImageBuilder B(16, 5000, 2); // 1 KiB clusters
    const std::string A = Pattern(1024, 1), Bc = Pattern(1024, 2), Cc = Pattern(1024, 3);
    const std::string Between1 = Pattern(1024, 4), Between2 = Pattern(1024, 5);
    B.WriteData(10, A);
    B.WriteData(11, Between1);
    B.WriteData(12, Between2);
    B.WriteData(30, Bc);
    B.WriteData(20, Cc);
    B.SetChain({10, 30, 20});
    TFATdrive& D = Mount(B);
    const uint32_t Size = 3000;
    const std::string Expected = (A + Bc + Cc).substr(0, Size);
    for (uint32_t Step : {1u, 7u, 511u, 512u, 513u, 1024u, 2048u, 65536u}) {
        SCOPED_TRACE(Step);
        EXPECT_EQ(ReadAll(D, 10, Size, 1, Step), Expected);
        EXPECT_EQ(ReadAll(D, 10, Size, 0, Step), (A + Between1 + Between2).substr(0, Size));
    }
    // The second FAT copy may differ: choice 2 follows it.
    B.SetChain({10, 11, 12}, 1);
    Mount(B);
    EXPECT_EQ(ReadAll(Volume->Drive, 10, Size, 2), (A + Between1 + Between2).substr(0, Size));
    EXPECT_EQ(ReadAll(Volume->Drive, 10, Size, 1), Expected);
}

// A deleted file (chain freed) is read from its first cluster on as consecutive clusters,
// whatever the FAT holds there.
TEST_F(ChainReaderTest, DeletedFileReadsConsecutiveClustersWhateverTheFatHolds) {
    FatImageBuilder B(12, 2000);
    const std::string Data = Pattern(1000);
    B.WriteData(50, Data);
    B.SetChain({51, 90}); // the next cluster now belongs to another file
    TFATdrive& D = Mount(B);
    EXPECT_EQ(ReadAll(D, 50, 1000, 0), Data);
}

// A chain that ends before the size (or was freed, read through a FAT copy) goes on with the
// clusters after its last one; where no cluster follows, the last is read again.
TEST_F(ChainReaderTest, ShortChainGoesOnWithTheClustersAfterIt) {
    FatImageBuilder B(16, 5000);
    const std::string C1 = Pattern(512, 1), C2 = Pattern(512, 2), C3 = Pattern(512, 3);
    B.WriteData(100, C1 + C2);
    B.WriteData(201, C3);
    B.SetChain({100, 200});
    TFATdrive& D = Mount(B);
    // 100 -> 200 ends; the rest comes from 201, 202 (zeros).
    EXPECT_EQ(ReadAll(D, 100, 512 * 4 + 10, 1), C1 + std::string(512, '\0') + C3 + std::string(522, '\0'));
    // Freed chain: the first cluster's entry is 0, the reading goes on at 301.
    B.WriteData(300, C1 + C2);
    Mount(B);
    EXPECT_EQ(ReadAll(Volume->Drive, 300, 1536, 1), C1 + C2 + std::string(512, '\0'));
    // At the volume's last cluster nothing follows: it is read again.
    const uint32_t Last = 5001;
    B.WriteData(Last, C2);
    Mount(B);
    EXPECT_EQ(ReadAll(Volume->Drive, Last, 1536, 1), C2 + C2 + C2);
}

// A chain that comes back to a cluster it has been through ends there: the clusters before
// the loop are read once and the file goes on with the clusters after the last of them, as a
// chain that ends early does.
TEST_F(ChainReaderTest, LoopingChainEndsWhereItComesBack) {
    FatImageBuilder B(12, 100);
    const std::string C5 = Pattern(512, 5), C6 = Pattern(512, 6), C7 = Pattern(512, 7);
    B.WriteData(5, C5 + C6 + C7);
    B.SetChain({5, 6, 5});
    B.SetChain({20, 20});
    B.WriteData(20, C7 + C5);
    TFATdrive& D = Mount(B);
    const uint32_t Size = 512 * 300; // three times the volume's clusters
    std::string Got = ReadAll(D, 5, Size, 1);
    // No file is larger than the data area: the size is cut there; the chain ends where it
    // comes back to cluster 5, and the rest is read from cluster 7 on, the last cluster again
    // at the volume's end.
    ASSERT_EQ(Got.size(), D.DataSectors * 512u);
    EXPECT_EQ(C5 + C6 + C7, Got.substr(0, 1536));
    EXPECT_EQ(C7 + C5, Got.substr(15 * 512, 1024));
    EXPECT_EQ(ReadAll(D, 20, 1536, 1), C7 + C5 + std::string(512, '\0'));
}

// The last read of a file whose size is a multiple of the call size delivers 0 bytes and
// succeeds; a cursor beyond the size fails.
TEST_F(ChainReaderTest, EndOfFileAndBeyond) {
    FatImageBuilder B(32, 70000, 1);
    const std::string Data = Pattern(131072);
    uint32_t First = B.AllocateClusters(256);
    B.WriteData(First, Data);
    std::vector<uint32_t> Chain;
    for (uint32_t I = 0; I < 256; ++I)
        Chain.push_back(First + I);
    B.SetChain(Chain);
    TFATdrive& D = Mount(B);
    ChainCursor C;
    D.OpenChain(First, 131072, C);
    std::string Buf(65536, '\0');
    uint32_t Got = 0;
    ASSERT_TRUE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Got, 65536u);
    EXPECT_EQ(Buf, Data.substr(0, 65536));
    ASSERT_TRUE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Buf, Data.substr(65536));
    ASSERT_TRUE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Got, 0u);
    C.Position = C.Size + 1;
    EXPECT_FALSE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Got, 0u);
}

// An unreadable sector (Abort) ends the chunk after that sector without failing the read: the
// sector is delivered as zeros, the read-error prompt is asked about that sector only, and
// the file ends there (nothing further is read).
TEST_F(ChainReaderTest, UnreadableSectorEndsTheChunkEarly) {
    FatImageBuilder B(16, 5000, 4);
    const std::string Data = Pattern(8192);
    B.WriteData(40, Data);
    B.SetChain({40, 41, 42, 43});
    const uint32_t Bad = B.ClusterSector(41) + 2; // the file's 7th sector
    TFATdrive& D = Mount(B);
    Volume->Memory->BadSectors.insert(Bad);
    Boxes.Answers = {MessageResult::Abort};
    ChainCursor C;
    D.OpenChain(40, 8192, C);
    std::string Buf(65536, '\0');
    uint32_t Got = 0;
    ASSERT_TRUE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Got, 7u * 512);
    EXPECT_EQ(Buf.substr(0, 6 * 512), Data.substr(0, 6 * 512));
    EXPECT_EQ(Buf.substr(6 * 512, 512), std::string(512, '\0'));
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(C.Position, 7u * 512);
    EXPECT_TRUE(C.Ended);
    EXPECT_EQ(C.UnreadSectors, 1u);
    ASSERT_TRUE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Got, 0u);
    EXPECT_EQ(Boxes.Shown.size(), 1u);

    // Ignore: the sector reads as zeros and the chunk goes on.
    Boxes.Answers = {MessageResult::Ignore};
    D.DataBufferSector = 0;
    D.OpenChain(40, 8192, C);
    ASSERT_TRUE(D.ReadChain(C, 65536, Got, 1, Buf.data()));
    EXPECT_EQ(Got, 8192u);
    EXPECT_FALSE(C.Ended);
    EXPECT_EQ(C.UnreadSectors, 1u);
    EXPECT_EQ(Buf.substr(6 * 512, 512), std::string(512, '\0'));
    EXPECT_EQ(Buf.substr(7 * 512, 8192 - 7 * 512), Data.substr(7 * 512));
}

TEST_F(ChainReaderTest, SeekChain) {
    FatImageBuilder B(16, 5000, 2);
    const std::string Data = Pattern(4096);
    B.WriteData(10, Data.substr(0, 1024));
    B.WriteData(30, Data.substr(1024, 1024));
    B.WriteData(20, Data.substr(2048, 2048));
    B.SetChain({10, 30, 20, 21});
    TFATdrive& D = Mount(B);
    ChainCursor C;
    D.OpenChain(10, 4000, C);
    ASSERT_TRUE(D.SeekChain(C, 2500, 1));
    EXPECT_EQ(C.Cluster, 20u);
    EXPECT_EQ(C.Position, 2500u);
    std::string Buf(100, '\0');
    uint32_t Got = 0;
    ASSERT_TRUE(D.ReadChain(C, 100, Got, 1, Buf.data()));
    EXPECT_EQ(Buf, Data.substr(2500, 100));
    // Consecutive clusters: position 1500 lies in cluster 11.
    ASSERT_TRUE(D.SeekChain(C, 1500, 0));
    EXPECT_EQ(C.Cluster, 11u);
    // At or beyond the size, or without a first cluster: refused, the cursor stays.
    ChainCursor Before = C;
    EXPECT_FALSE(D.SeekChain(C, 4000, 1));
    EXPECT_EQ(C.Position, Before.Position);
    EXPECT_EQ(C.Cluster, Before.Cluster);
    ChainCursor Empty;
    D.OpenChain(0, 100, Empty);
    EXPECT_FALSE(D.SeekChain(Empty, 10, 1));
    // A chain that ends before the position goes on with the clusters after its last one
    // (position 9000 lies in the ninth cluster: 21 is the fourth, so 26), as the reader does;
    // past the volume: refused.
    D.OpenChain(10, 100000, C);
    ASSERT_TRUE(D.SeekChain(C, 9000, 1));
    EXPECT_EQ(C.Cluster, 26u);
    EXPECT_FALSE(D.SeekChain(C, 5000 * 1024 + 10, 1));
    EXPECT_EQ(C.Position, 9000u);
}

TEST_F(ChainReaderTest, StreamReadsSeeksAndFeedsAnIstream) {
    FatImageBuilder B(16, 5000);
    const std::string Data = Pattern(3000);
    B.WriteData(60, Data.substr(0, 1536));
    B.WriteData(80, Data.substr(1536));
    B.SetChain({60, 61, 62, 80, 81, 82});
    TFATdrive& D = Mount(B);

    TFATStream S(&D, 1, 3000, 60);
    EXPECT_EQ(S.Position, 0);
    EXPECT_EQ(S.GetSize(), 3000);
    char Buf[200];
    EXPECT_EQ(S.Read(Buf, 100), 100);
    EXPECT_EQ(std::string(Buf, 100), Data.substr(0, 100));
    EXPECT_EQ(S.Seek(0, 1), 100); // the position follows the bytes read
    EXPECT_EQ(S.Seek(1500, 0), 1500);
    EXPECT_EQ(S.Read(Buf, 200), 200);
    EXPECT_EQ(std::string(Buf, 200), Data.substr(1500, 200));
    EXPECT_EQ(S.Seek(-10, 2), 2990);
    EXPECT_EQ(S.Read(Buf, 200), 10);
    EXPECT_EQ(std::string(Buf, 10), Data.substr(2990));
    EXPECT_EQ(S.Read(Buf, 200), 0);

    S.Seek(0, 0);
    std::istream In(&S);
    std::string All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(All, Data);
    In.clear();
    In.seekg(2000);
    std::string Part(50, '\0');
    In.read(Part.data(), 50);
    EXPECT_EQ(Part, Data.substr(2000, 50));
    EXPECT_EQ(static_cast<long>(In.tellg()), 2050);
    // Writing is refused.
    std::ostream Out(&S);
    Out << "x";
    EXPECT_TRUE(Out.fail());
}

} // namespace
