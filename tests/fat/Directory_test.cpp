#include "fat/DirectoryRecord.h"
#include "fat/DisplayName.h"
#include "fat/TFATAnalyser.h"
#include "settings/TOptions.h"
#include "tests/fat/DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace stickmend;
using namespace stickmend::test;

namespace {

DirRecord LongRecord(uint8_t Sequence, uint8_t Checksum, const std::u16string& Chars13) {
    static const int Pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    DirRecord R;
    R.Bytes[0] = Sequence;
    R.Bytes[11] = AttrLongName;
    R.Bytes[13] = Checksum;
    for (int J = 0; J < 13; ++J) {
        uint16_t C = J < int(Chars13.size()) ? Chars13[J] : 0xFFFF;
        R.Bytes[Pos[J]] = uint8_t(C);
        R.Bytes[Pos[J] + 1] = uint8_t(C >> 8);
    }
    return R;
}

uint8_t ChecksumOf(const DirRecord& Short) { return FatImageBuilder::Checksum(Short.Bytes); }

} // namespace

// ---- names -------------------------------------------------------------------------------

TEST(ShortName, DropsBlanksKeepsTheBytesAndAppliesTheCaseBits) {
    struct Case {
        const char* Stored;
        uint8_t CaseBits; // byte 12: 0x08 base in lower case, 0x10 extension in lower case
        const char* Expected;
    } Cases[] = {
        {"README  TXT", 0x00, "README.TXT"},
        {"A B     TXT", 0x00, "AB.TXT"},
        {"NOEXT      ", 0x00, "NOEXT"},
        {".          ", 0x00, "."},
        {"..         ", 0x18, ".."},
        {"README  TXT", 0x18, "readme.txt"},
        {"README  TXT", 0x08, "readme.TXT"},
        {"README  MD ", 0x10, "README.md"},
        {"NOEXT      ", 0x18, "noext"},
        // Only ASCII letters change; digits, signs and bytes above 0x7F stay as stored.
        {"A1_~\x8E   Z9$", 0x18, "a1_~\x8E.z9$"},
        // Other bits of byte 12 mean nothing here.
        {"README  TXT", 0xE7, "README.TXT"},
        // The marker byte of a deleted entry stays, the rest follows the bits.
        {"\xE5" "EADME  TXT", 0x18, "\xE5" "eadme.txt"},
        // The stored escape 0x05 is kept in the name (DisplayName shows it as 0xE5).
        {"\x05" "BC     TXT", 0x00, "\x05" "BC.TXT"},
        {"\x05" "BC     TXT", 0x18, "\x05" "bc.txt"},
    };
    for (const Case& C : Cases) {
        uint8_t Record[32] = {};
        std::memcpy(Record, C.Stored, 11);
        Record[12] = C.CaseBits;
        EXPECT_EQ(C.Expected, TFATAnalyser::ShortName(Record)) << C.Stored << " " << int(C.CaseBits);
    }
}

TEST(DisplayName, ReplacesTheFirstMarkerByteThatIsNotPartOfAUtf8Character) {
    EXPECT_EQ("##BC.TXT", DisplayName("\xE5" "BC.TXT", "##"));
    EXPECT_EQ("#BC.TXT", DisplayName("\xE5" "BC.TXT", "#"));
    // Only the first stray 0xE5.
    EXPECT_EQ("#A\xE5", DisplayName("\xE5" "A\xE5", "#"));
    // 字 is E5 AD 97: a live long name is not mangled, a later stray marker is replaced.
    EXPECT_EQ("字.txt", DisplayName("字.txt", "##"));
    EXPECT_EQ("字##.txt", DisplayName("字\xE5.txt", "##"));
    // A truncated or overlong sequence is no character: its 0xE5 is the marker.
    EXPECT_EQ("##\xAD", DisplayName("\xE5\xAD", "##"));
    // E5 80 80 is a valid character (U+5000), so it stays.
    EXPECT_EQ("\xE5\x80\x80", DisplayName("\xE5\x80\x80", "##"));
    EXPECT_EQ("plain", DisplayName("plain", "##"));
    // A leading 0x05 is the stored form of a live name that starts with 0xE5: it shows as
    // that byte, never as the marker; a later stray 0xE5 is still the marker.
    EXPECT_EQ("\xE5" "BC.TXT", DisplayName("\x05" "BC.TXT", "##"));
    EXPECT_EQ("\xE5" "B##.TXT", DisplayName("\x05" "B\xE5.TXT", "##"));
    EXPECT_EQ("A\x05", DisplayName("A\x05", "##"));
    // The default settings show "##".
    EXPECT_EQ("##BC.TXT", DisplayName("\xE5" "BC.TXT"));
}

TEST(Utf16ToUtf8, SurrogatesAndTheByteLimit) {
    const uint16_t Pair[] = {'a', 0xD83D, 0xDE00, 'b'};
    EXPECT_EQ("a\xF0\x9F\x98\x80" "b", Utf16ToUtf8(Pair, 4, 511));
    const uint16_t Lone[] = {0xD83D, 'x', 0xDE00};
    EXPECT_EQ("\xEF\xBF\xBDx\xEF\xBF\xBD", Utf16ToUtf8(Lone, 3, 511));
    const uint16_t Terminated[] = {'a', 0, 0xFFFF, 0xFFFF};
    EXPECT_EQ("a", Utf16ToUtf8(Terminated, 4, 511));
    // 200 CJK characters are 600 bytes: cut at 170 characters (510 bytes), never inside one.
    std::vector<uint16_t> Cjk(200, 0x5B57);
    std::string Out = Utf16ToUtf8(Cjk.data(), Cjk.size(), 511);
    EXPECT_EQ(510u, Out.size());
}

TEST(BytesToDisplayText, KeepsUtf8AndReadsOtherBytesAsCodePage437) {
    EXPECT_EQ("中文.txt", BytesToDisplayText("中文.txt"));
    EXPECT_EQ("\xC3\xA5" "BC.TXT", BytesToDisplayText("\x86" "BC.TXT")); // 0x86 is å in 437
    EXPECT_EQ("\xCF\x83" "BC", BytesToDisplayText("\xE5" "BC"));          // 0xE5 is σ in 437
}

TEST(LongNameChecksum, EveryValueIsReachedBySomeFirstByte) {
    // Why a deleted entry cannot be told apart by the checksum of its run.
    const uint8_t* Name = reinterpret_cast<const uint8_t*>("\xE5" "OTO    JPG");
    bool Seen[256] = {};
    for (int B = 0; B < 256; ++B)
        Seen[dirrec::ShortNameChecksum(uint8_t(B), Name)] = true;
    for (bool S : Seen)
        EXPECT_TRUE(S);
}

// ---- long names in directories -----------------------------------------------------------

class LongNames : public ::testing::TestWithParam<int> {};

TEST_P(LongNames, AreAssembledOnEveryFatType) {
    FatImageBuilder B(GetParam(), GetParam() == 32 ? 70000 : GetParam() == 16 ? 5000 : 500);
    uint32_t Dir = B.AddDirectory(B.RootDir(), "NAMES", false, "", 3); // 48 records
    B.AddFile(Dir, "THIRTE~1.TXT", "x", false, "Thirteen.txt1"); // 13: one record, no terminator
    B.AddFile(Dir, "FOURTE~1.TXT", "x", false, "Fourteen.txt12"); // 14: two records
    B.AddFile(Dir, "CHINESE.TXT", "x", false, "中文.txt");
    B.AddFile(Dir, "SHORT.TXT", "x");
    std::string Long234(234, 'n'); // 18 records exactly, across a cluster boundary
    B.AddFile(Dir, "LONG234.TXT", "x", false, Long234);
    B.AddFile(B.RootDir(), "ROOT.TXT", "x", false, "Root file.txt");
    MountedBuilder M(B);
    EXPECT_EQ((std::vector<std::string>{"NAMES", "Root file.txt"}), ChildNames(M.All()));
    auto& Names = static_cast<TFATDirectory&>(*FindChild(M.All(), "NAMES"));
    EXPECT_EQ((std::vector<std::string>{"Thirteen.txt1", "Fourteen.txt12", "中文.txt", "SHORT.TXT", Long234}),
              ChildNames(Names));
}

INSTANTIATE_TEST_SUITE_P(FatTypes, LongNames, ::testing::Values(12, 16, 32));

// Names of 235 to 255 characters take 19 or 20 records; they are shown whole, live or
// deleted, also across a cluster boundary; so is a 255-character name of three-byte
// characters (765 bytes in UTF-8).
TEST(LongNameRuns, NamesUpTo255CharactersAreShownWhole) {
    FatImageBuilder B(16, 5000);
    uint32_t Dir = B.AddDirectory(B.RootDir(), "NAMES", false, "", 10); // 160 records
    const std::string L235(235, 'a'), L247(247, 'b'), L255 = std::string(251, 'c') + ".txt";
    const std::string L260(260, 'd'); // 20 full records, no terminator
    std::string Cjk255;
    for (int I = 0; I < 255; ++I)
        Cjk255 += "字";
    B.AddFile(Dir, "A235.TXT", "x", false, L235);
    B.AddFile(Dir, "B247.TXT", "x", false, L247); // its run crosses a cluster boundary
    B.AddFile(Dir, "C255.TXT", "x", false, L255);
    B.AddFile(Dir, "D260.TXT", "x", false, L260);
    B.AddFile(Dir, "CJK255.TXT", "x", false, Cjk255);
    B.AddFile(Dir, "GONE255.TXT", "x", true, L255);
    MountedBuilder M(B);
    ChildNames(M.All());
    auto& Names = static_cast<TFATDirectory&>(*FindChild(M.All(), "NAMES"));
    std::vector<std::string> Live = ChildNames(Names);
    ASSERT_EQ(5u, Live.size());
    EXPECT_EQ(L235, Live[0]);
    EXPECT_EQ(L247, Live[1]);
    EXPECT_EQ(L255, Live[2]);
    EXPECT_EQ(L260, Live[3]);
    EXPECT_EQ(Cjk255, Live[4]);
    Names.Clear();
    Names.Children.reset();
    EXPECT_EQ(std::vector<std::string>{L255}, ChildNames(Names, true, true));
}

TEST(LongNameRuns, ARunBelongsOnlyToTheEntryItWasMadeFor) {
    FatImageBuilder B(16, 5000);
    uint32_t Root = B.RootDir();
    // A stray run (made for another name) before a live entry: dropped.
    DirRecord Other = FatImageBuilder::ShortEntry("OTHER.TXT", AttrArchive, 0, 0);
    DirRecord Plain = FatImageBuilder::ShortEntry("PLAIN.TXT", AttrArchive, 0, 0);
    B.AddRecords(Root, FatImageBuilder::LongNameRun("Stray long name.txt", Other));
    B.AddRecord(Root, Plain);
    // Right checksum but the sequence numbers do not count down (2 then 2): dropped.
    DirRecord Seq = FatImageBuilder::ShortEntry("SEQ.TXT", AttrArchive, 0, 0);
    B.AddRecord(Root, LongRecord(0x42, ChecksumOf(Seq), u"bbbbbbbbbbbbb"));
    B.AddRecord(Root, LongRecord(0x02, ChecksumOf(Seq), u"aaaaaaaaaaaaa"));
    B.AddRecord(Root, Seq);
    // A deleted run before a live entry (the slot was reused): dropped.
    DirRecord Reused = FatImageBuilder::ShortEntry("REUSED.TXT", AttrArchive, 0, 0);
    B.AddRecords(Root, FatImageBuilder::LongNameRun("Old deleted name.txt", Reused, true));
    B.AddRecord(Root, Reused);
    // Two runs in a row: the first has no entry, the second is the entry's own.
    DirRecord Second = FatImageBuilder::ShortEntry("SECOND.TXT", AttrArchive, 0, 0);
    B.AddRecords(Root, FatImageBuilder::LongNameRun("first run.txt", Other));
    B.AddRecords(Root, FatImageBuilder::LongNameRun("Second file.txt", Second));
    B.AddRecord(Root, Second);
    // A run of 21 records is longer than any long name (255 characters, 20 records): the
    // short name shows.
    DirRecord Huge = FatImageBuilder::ShortEntry("HUGE.TXT", AttrArchive, 0, 0);
    B.AddRecords(Root, FatImageBuilder::LongNameRun(std::string(261, 'h'), Huge));
    B.AddRecord(Root, Huge);
    // An orphan middle record (no 0x40 bit) before an entry.
    DirRecord Orphan = FatImageBuilder::ShortEntry("ORPHAN.TXT", AttrArchive, 0, 0);
    B.AddRecord(Root, LongRecord(0x01, ChecksumOf(Orphan), u"orphan"));
    B.AddRecord(Root, Orphan);
    MountedBuilder M(B);
    EXPECT_EQ((std::vector<std::string>{"PLAIN.TXT", "SEQ.TXT", "REUSED.TXT", "Second file.txt", "HUGE.TXT",
                                        "ORPHAN.TXT"}),
              ChildNames(M.All()));
}

TEST(LongNameRuns, ADeletedFileKeepsItsLongNameAndShowsTheMarkerOtherwise) {
    FatImageBuilder B(12, 500);
    B.AddFile(B.RootDir(), "HOLIDA~1.JPG", "jpeg", true, "Holiday photo 2024.jpg");
    B.AddFile(B.RootDir(), "XBC.TXT", "bc", true);
    B.AddFile(B.RootDir(), "LIVE.TXT", "live", false, "Live file.txt");
    MountedBuilder M(B);
    std::vector<std::string> Names = ChildNames(M.Deleted(), true, true);
    ASSERT_EQ(2u, Names.size());
    EXPECT_EQ("Holiday photo 2024.jpg", Names[0]);
    EXPECT_EQ("\xE5" "BC.TXT", Names[1]);
    EXPECT_EQ("##BC.TXT", DisplayName(Names[1]));
    // Live view: only the live file, with its long name.
    EXPECT_EQ(std::vector<std::string>{"Live file.txt"}, ChildNames(M.All()));
}

// Short names as the kernel, mtools and fls show them: the case bits of byte 12 apply, to
// live and deleted entries alike, and a live name stored with the leading 0x05 shows the byte
// 0xE5 it stands for, not the deleted marker.
TEST(ShortNames, CaseBitsAndTheEscapedLeadingByteInADirectory) {
    FatImageBuilder B(12, 500);
    uint32_t Root = B.RootDir();
    auto WithCase = [](DirRecord R, uint8_t Bits) {
        R.Bytes[12] = Bits;
        return R;
    };
    B.AddRecord(Root, WithCase(FatImageBuilder::ShortEntry("README.TXT", AttrArchive, 0, 0), 0x18));
    B.AddRecord(Root, WithCase(FatImageBuilder::ShortEntry("LOWER.TXT", AttrArchive, 0, 0), 0x08));
    DirRecord Gone = WithCase(FatImageBuilder::ShortEntry("GONE.TXT", AttrArchive, 0, 0), 0x18);
    FatImageBuilder::MarkDeleted(Gone);
    B.AddRecord(Root, Gone);
    // A long name wins over the case bits of its entry.
    DirRecord Mixed = WithCase(FatImageBuilder::ShortEntry("MIXED.TXT", AttrArchive, 0, 0), 0x18);
    B.AddRecords(Root, FatImageBuilder::LongNameRun("Mixed.Txt", Mixed));
    B.AddRecord(Root, Mixed);
    B.AddRecord(Root, FatImageBuilder::ShortEntry("\x05" "X      TXT", AttrArchive, 0, 0));
    uint32_t Folder = B.AllocateClusters(1);
    B.SetChain({Folder});
    B.AddRecord(Root, FatImageBuilder::ShortEntry("\x05" "DIR       ", AttrDirectory, Folder, 0));
    B.AddRecord(Folder, FatImageBuilder::ShortEntry(".", AttrDirectory, Folder, 0));
    B.AddRecord(Folder, FatImageBuilder::ShortEntry("..", AttrDirectory, 0, 0));
    B.AddFile(Folder, "IN.TXT", "in");
    MountedBuilder M(B);

    EXPECT_EQ((std::vector<std::string>{"readme.txt", "lower.TXT", "Mixed.Txt", "\x05" "X.TXT", "\x05" "DIR"}),
              ChildNames(M.All()));
    std::vector<std::string> Shown;
    for (const std::string& N : ChildNames(M.All()))
        Shown.push_back(DisplayName(N, "##"));
    EXPECT_EQ((std::vector<std::string>{"readme.txt", "lower.TXT", "Mixed.Txt", "\xE5" "X.TXT", "\xE5" "DIR"}),
              Shown);
    // The escaped entries are live; the deleted one keeps its marker and its case.
    auto* X = static_cast<TFATFile*>(FindChild(M.All(), "\x05" "X.TXT"));
    ASSERT_NE(nullptr, X);
    EXPECT_EQ(0, X->Kind);
    auto* Dir = static_cast<TFATDirectory*>(FindChild(M.All(), "\x05" "DIR"));
    ASSERT_NE(nullptr, Dir);
    ChildNames(*Dir);
    auto* In = static_cast<TFATFile*>(FindChild(*Dir, "IN.TXT"));
    ASSERT_NE(nullptr, In);
    EXPECT_EQ("All Files\\" "\xE5" "DIR", In->GetPath(nullptr));
    std::vector<std::string> Deleted = ChildNames(M.Deleted(), true, true);
    ASSERT_EQ(2u, Deleted.size()); // the deleted file and the live folder
    EXPECT_EQ("\xE5" "one.txt", Deleted[0]);
    EXPECT_EQ("##one.txt", DisplayName(Deleted[0], "##"));
}

// ---- reading directories ------------------------------------------------------------------

TEST(ReadDirectory, DotEntriesNeverBecomeNodesAndDeletedFoldersNeedThem) {
    FatImageBuilder B(16, 5000);
    uint32_t Dcim = B.AddDirectory(B.RootDir(), "DCIM");
    B.AddFile(Dcim, "A.JPG", "a");
    B.AddDirectory(B.RootDir(), "XOLD", true); // deleted, its cluster still starts with . and ..
    // A deleted folder whose first cluster was overwritten.
    uint32_t Gone = B.AllocateClusters(1);
    B.WriteData(Gone, std::string(512, 'z'));
    DirRecord GoneEntry = FatImageBuilder::ShortEntry("GONE", AttrDirectory, Gone, 0);
    FatImageBuilder::MarkDeleted(GoneEntry);
    uint32_t Holder = B.AddDirectory(B.RootDir(), "HOLDER");
    B.AddRecord(Holder, GoneEntry);
    MountedBuilder M(B);

    EXPECT_EQ((std::vector<std::string>{"DCIM", "HOLDER"}), ChildNames(M.All()));
    auto& Dir = static_cast<TFATDirectory&>(*FindChild(M.All(), "DCIM"));
    EXPECT_EQ(std::vector<std::string>{"A.JPG"}, ChildNames(Dir));

    EXPECT_EQ((std::vector<std::string>{"DCIM", "\xE5" "OLD", "HOLDER"}), ChildNames(M.Deleted(), true, true));
    auto& Old = static_cast<TFATDirectory&>(*FindChild(M.Deleted(), "\xE5" "OLD"));
    EXPECT_EQ(1, Old.Kind);
    EXPECT_EQ(1, Old.Status); // its cluster is free
    EXPECT_EQ(0, static_cast<TFATDirectory&>(*FindChild(M.Deleted(), "DCIM")).Kind);

    // GONE is not listed, but its folder still shows an expansion mark in the deleted tree.
    auto& HolderDir = static_cast<TFATDirectory&>(*FindChild(M.Deleted(), "HOLDER"));
    EXPECT_TRUE(ChildNames(HolderDir, true, true).empty());
    EXPECT_TRUE(HolderDir.HasSubdirOnDisk(true));
    EXPECT_FALSE(HolderDir.HasSubdirOnDisk(false));
}

TEST(ReadDirectory, ModesAndTheGoodBadVerdict) {
    FatImageBuilder B(16, 5000);
    B.AddFile(B.RootDir(), "LIVE.TXT", "live");
    uint32_t Good = B.AddFile(B.RootDir(), "GOOD.TXT", "good", true);
    uint32_t Reused = B.AddFile(B.RootDir(), "REUSED.TXT", "reused", true);
    B.SetFAT(Reused, B.EndOfChain()); // handed out again
    B.AddFile(B.RootDir(), "EMPTY.TXT", "", true);
    DirRecord Outside = FatImageBuilder::ShortEntry("OUTSIDE.TXT", AttrArchive, 999999, 10);
    FatImageBuilder::MarkDeleted(Outside);
    B.AddRecord(B.RootDir(), Outside);
    B.AddRecord(B.RootDir(), FatImageBuilder::ShortEntry("LABEL      ", AttrVolumeLabel, 0, 0));
    MountedBuilder M(B);

    EXPECT_EQ(std::vector<std::string>{"LIVE.TXT"}, ChildNames(M.All()));
    TFATDirectory Both;
    M.All().AssignTo(Both);
    Both.ReadDirectory(false, false);
    EXPECT_EQ(1u, Both.Children->size());

    ChildNames(M.Deleted(), true, true);
    auto Status = [&](const char* Name) {
        auto* F = static_cast<TFATFile*>(FindChild(M.Deleted(), std::string("\xE5") + Name));
        return F ? int(F->Status) : -1;
    };
    EXPECT_EQ(4u, M.Deleted().Children->size());
    EXPECT_EQ(1, Status("OOD.TXT"));
    EXPECT_EQ(2, Status("EUSED.TXT"));
    EXPECT_EQ(2, Status("MPTY.TXT"));   // first cluster 0
    EXPECT_EQ(2, Status("UTSIDE.TXT")); // no cluster of the volume
    auto* G = static_cast<TFATFile*>(FindChild(M.Deleted(), "\xE5OOD.TXT"));
    EXPECT_EQ(Good, G->FirstCluster);
    EXPECT_EQ(4u, G->Size);
    EXPECT_EQ(1, G->Kind);

    TFATDirectory Every;
    M.All().AssignTo(Every);
    Every.ReadDirectory(true, false);
    EXPECT_EQ(5u, Every.Children->size());
}

TEST(ReadDirectory, EndsAtTheEndMarkerAndReadsTheSameTwice) {
    FatImageBuilder B(16, 5000);
    uint32_t Empty = B.AddDirectory(B.RootDir(), "EMPTY");
    (void)Empty;
    MountedBuilder M(B);
    TFATDirectory Root;
    M.All().AssignTo(Root);
    EXPECT_EQ(std::vector<std::string>{"EMPTY"}, ChildNames(Root));
    auto& Sub = static_cast<TFATDirectory&>(*FindChild(Root, "EMPTY"));
    EXPECT_TRUE(ChildNames(Sub).empty());
    Sub.Children.reset();
    EXPECT_TRUE(ChildNames(Sub).empty());
    EXPECT_FALSE(Sub.HasSubdirOnDisk(true));
}

TEST(ReadDirectory, AFullFixedRootEndsAtItsLastSector) {
    FatImageBuilder B(12, 500, 1, 2, 16); // root region: one sector, 16 records
    for (int I = 0; I < 16; ++I)
        B.AddFile(B.RootDir(), "F" + std::to_string(I) + ".TXT", "");
    // The first data sector looks like more entries: they are not part of the root.
    B.WriteSector(B.FirstDataSector(), FatImageBuilder::ShortEntry("NOTROOT.TXT", AttrArchive, 0, 0).Bytes, 32);
    MountedBuilder M(B);
    EXPECT_EQ(16u, ChildNames(M.All()).size());
}

TEST(ReadDirectory, AChainThatReachesAFreeEntryEndsThere) {
    FatImageBuilder B(16, 5000);
    uint32_t Dir = B.AddDirectory(B.RootDir(), "TWO", false, "", 2);
    for (int I = 0; I < 20; ++I) // 22 records with . and ..: the second cluster holds 6
        B.AddFile(Dir, "F" + std::to_string(I) + ".TXT", "");
    B.SetFAT(Dir, 0); // the chain no longer leads on
    MountedBuilder M(B, 1);
    ChildNames(M.All());
    auto& Two = static_cast<TFATDirectory&>(*FindChild(M.All(), "TWO"));
    EXPECT_EQ(14u, ChildNames(Two).size()); // 16 records of the first cluster, less . and ..
    // Consecutive clusters, as for a deleted folder, reach the second cluster.
    M.Drive->FATCopy = 0;
    Two.Children.reset();
    EXPECT_EQ(20u, ChildNames(Two).size());
}

TEST(ReadDirectory, AFolderEntryWithoutAClusterReadsNothing) {
    FatImageBuilder B(16, 5000);
    B.AddRecord(B.RootDir(), FatImageBuilder::ShortEntry("NOCLUS", AttrDirectory, 0, 0));
    MountedBuilder M(B);
    ChildNames(M.All());
    auto& NoClus = static_cast<TFATDirectory&>(*FindChild(M.All(), "NOCLUS"));
    EXPECT_TRUE(ChildNames(NoClus).empty());
    EXPECT_FALSE(NoClus.HasSubdirOnDisk(false));
}

// ---- walks and paths ----------------------------------------------------------------------

TEST(ForEachEntry, WalksInOrderReadsForTheWalkOnlyAndStopsWhenAsked) {
    FatImageBuilder B(32, 70000);
    uint32_t A = B.AddDirectory(B.RootDir(), "A");
    B.AddFile(A, "A1.TXT", "1");
    uint32_t Ab = B.AddDirectory(A, "AB");
    B.AddFile(Ab, "AB1.TXT", "1");
    B.AddFile(B.RootDir(), "R.TXT", "r");
    // A folder that points back at its parent: entered once only.
    B.AddRecord(Ab, FatImageBuilder::ShortEntry("LOOP", AttrDirectory, A, 0));
    MountedBuilder M(B);
    std::vector<std::string> Seen;
    EXPECT_TRUE(M.All().ForEachEntry(
        [&](TNode& N, intptr_t) {
            Seen.push_back(N.IsDirectory() ? static_cast<TCustomDirectory&>(N).GetPath(nullptr)
                                           : static_cast<TCustomFile&>(N).GetPath(nullptr) + "|" +
                                                 static_cast<TCustomFile&>(N).Name);
            return true;
        },
        false, 0, true, false));
    EXPECT_EQ((std::vector<std::string>{"All Files\\A", "All Files\\A|A1.TXT", "All Files\\A\\AB",
                                        "All Files\\A\\AB|AB1.TXT", "All Files\\A\\AB\\LOOP", "All Files|R.TXT"}),
              Seen);
    EXPECT_FALSE(M.All().Children); // read for the walk only

    int Calls = 0;
    EXPECT_FALSE(M.All().ForEachEntry([&](TNode&, intptr_t) { return ++Calls < 2; }, false, 0, true, false));
    EXPECT_EQ(2, Calls);
    EXPECT_FALSE(M.All().Children); // a stopped walk frees what it read too
}

TEST(ForEachEntry, FoldersNestedAsDeepAsTheVolumeAllowsDoNotExhaustTheStack) {
    const uint32_t Depth = 20000;
    MountedBuilder M(NestedFolders(Depth));
    size_t Count = 0;
    bool Result = false;
    // A walk that recursed per folder would need far more than this.
    RunOnSmallStack(256 * 1024, [&] {
        Result = M.All().ForEachEntry([&](TNode&, intptr_t) { return ++Count > 0; }, false, 0, true, false);
    });
    EXPECT_TRUE(Result);
    EXPECT_EQ(Depth, Count);
    EXPECT_FALSE(M.All().Children);
}

TEST(GetPath, FromTheCategoryOrBelowAnAncestor) {
    FatImageBuilder B(16, 5000);
    uint32_t Dcim = B.AddDirectory(B.RootDir(), "DCIM");
    B.AddFile(Dcim, "A.JPG", "a");
    B.AddFile(B.RootDir(), "TOP.TXT", "t");
    B.AddDirectory(B.RootDir(), "XOLD", true);
    MountedBuilder M(B);
    ChildNames(M.All());
    auto* Top = static_cast<TFATFile*>(FindChild(M.All(), "TOP.TXT"));
    EXPECT_EQ("All Files", Top->GetPath(nullptr));
    EXPECT_EQ("", Top->GetPath(&M.All()));
    EXPECT_EQ("", M.All().GetPath(&M.All()));
    EXPECT_EQ("All Files", M.All().GetPath(nullptr));
    auto& DcimDir = static_cast<TFATDirectory&>(*FindChild(M.All(), "DCIM"));
    ChildNames(DcimDir);
    auto* Jpg = static_cast<TFATFile*>(FindChild(DcimDir, "A.JPG"));
    EXPECT_EQ("All Files\\DCIM", Jpg->GetPath(nullptr));
    EXPECT_EQ("DCIM", Jpg->GetPath(&M.All()));
    EXPECT_EQ("", DcimDir.GetPath(&DcimDir));
    ChildNames(M.Deleted(), true, true);
    auto& Old = static_cast<TFATDirectory&>(*FindChild(M.Deleted(), "\xE5OLD"));
    EXPECT_EQ("Deleted Files\\##OLD", Old.GetPath(nullptr));
    EXPECT_TRUE(Jpg->Rename("B.JPG"));
    EXPECT_EQ("B.JPG", Jpg->Name);
    // Every level adds its separator, also below a folder whose name is empty.
    TFATDirectory Unnamed;
    Unnamed.Parent = &DcimDir;
    EXPECT_EQ("All Files\\DCIM\\", Unnamed.GetPath(nullptr));
}

TEST(AssignTo, CopiesTheFieldsButNeverTheChildren) {
    TFATDirectory D;
    D.Name = "X";
    D.FirstCluster = 7;
    D.FirstSector = 3;
    D.Kind = 1;
    D.Status = 2;
    D.Date = 11;
    D.Time = 12;
    D.Children = std::make_unique<NodeList>();
    D.Children->push_back(std::make_unique<TFATFile>());
    TFATDirectory Copy;
    D.AssignTo(Copy);
    EXPECT_EQ("X", Copy.Name);
    EXPECT_EQ(7u, Copy.FirstCluster);
    EXPECT_EQ(3, Copy.FirstSector);
    EXPECT_EQ(2, Copy.Status);
    EXPECT_EQ(11, Copy.Date);
    EXPECT_FALSE(Copy.Children);
    EXPECT_TRUE(D.HasSubdirectories() == false);
    D.Children->push_back(std::make_unique<TFATDirectory>());
    EXPECT_TRUE(D.HasSubdirectories());
    D.Clear();
    ASSERT_TRUE(D.Children);
    EXPECT_TRUE(D.Children->empty());

    TFATFile F;
    F.Name = "F";
    F.Size = 5;
    F.FirstCluster = 9;
    F.Attributes = 0x20;
    TFATFile FC;
    F.AssignTo(FC);
    EXPECT_EQ(5u, FC.Size);
    EXPECT_EQ(9u, FC.FirstCluster);
    EXPECT_EQ(0x20, FC.Attributes);
}

TEST(DisplayName, ReadsTheActiveSettingsAtEveryCall) {
    TOptions Options;
    SetActiveOptions(&Options);
    EXPECT_EQ("##BC.TXT", DisplayName("\xE5" "BC.TXT"));
    Options.DeletedUseMultiByte = false;
    EXPECT_EQ("#BC.TXT", DisplayName("\xE5" "BC.TXT"));
    Options.DeletedCharAnsi = "_";
    EXPECT_EQ("_BC.TXT", DisplayName("\xE5" "BC.TXT"));
    SetActiveOptions(nullptr);
    EXPECT_EQ("##BC.TXT", DisplayName("\xE5" "BC.TXT"));
}
