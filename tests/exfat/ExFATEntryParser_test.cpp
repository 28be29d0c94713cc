// Entry sets taken apart from hand-built entries: names (long, CJK, surrogate pairs), sizes,
// flags and timestamps; live sets that fail a check are listed with the reason; deleted sets
// only when their checksum and name hash hold.
#include "exfat/ExFATEntryParser.h"
#include "exfat/ExFATUpCase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stickmend;

namespace {

// Defaults give a live set with attributes 0x20, flags 0x01, first cluster 5 and both lengths
// 1000; each test overrides only the fields it checks.
struct SetSpec {
    std::u16string Name;
    uint16_t Attributes = 0x20;
    uint8_t Flags = 0x01;
    uint32_t FirstCluster = 5;
    uint64_t DataLength = 1000;
    uint64_t ValidDataLength = 1000;
    uint32_t Modified = 0;
    uint8_t Modified10ms = 0;
    uint8_t ModifiedUtc = 0;
};

// Little-endian stores, as on disk; Put16 writes 2 bytes, Put32 writes 4 and Put64 writes 8 at P.
void Put16(uint8_t* P, uint16_t V) { P[0] = uint8_t(V); P[1] = uint8_t(V >> 8); }
void Put32(uint8_t* P, uint32_t V) { for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I)); }
void Put64(uint8_t* P, uint64_t V) { for (int I = 0; I < 8; ++I) P[I] = uint8_t(V >> (8 * I)); }

// The entries of a live set, with its checksum and name hash right.
std::vector<uint8_t> BuildSet(const SetSpec& S, const ExFATUpCase& UpCase) {
    // Each name entry holds 15 UTF-16 units, so this rounds up: a 70-unit name gives (70+14)/15 =
    // 5 name entries and a set of 7 entries, 224 bytes.
    const size_t NameEntries = (S.Name.size() + 14) / 15;
    std::vector<uint8_t> E((2 + NameEntries) * 32, 0);
    E[0] = 0x85;
    // The secondary count covers the stream entry plus the name entries.
    E[1] = uint8_t(1 + NameEntries);
    Put16(&E[4], S.Attributes);
    Put32(&E[12], S.Modified);
    E[21] = S.Modified10ms;
    E[23] = S.ModifiedUtc;
    uint8_t* St = &E[32];
    St[0] = 0xC0;
    St[1] = S.Flags;
    St[3] = uint8_t(S.Name.size());
    std::vector<uint16_t> Units(S.Name.begin(), S.Name.end());
    // The hash is computed with the same up-case table the parser is later given, so a parser
    // using another table would see a mismatch.
    Put16(St + 4, ExFATEntryParser::NameHash(Units.data(), Units.size(), UpCase));
    Put64(St + 8, S.ValidDataLength);
    Put32(St + 20, S.FirstCluster);
    Put64(St + 24, S.DataLength);
    for (size_t K = 0; K < NameEntries; ++K) {
        uint8_t* N = &E[(2 + K) * 32];
        N[0] = 0xC1;
        // Units past the name's end in its last name entry stay zero.
        for (size_t U = 0; U < 15 && K * 15 + U < Units.size(); ++U)
            Put16(N + 2 + 2 * U, Units[K * 15 + U]);
    }
    // The checksum goes in last because it is computed over the entries filled in above; false is
    // passed here, where every type byte still has bit 7 set.
    Put16(&E[2], ExFATEntryParser::SetChecksum(E.data(), E.size() / 32, false));
    return E;
}

// What a delete does: bit 7 of every type byte cleared, the rest as it was.
void Delete(std::vector<uint8_t>& E, size_t From, size_t Entries) {
    // From is a byte offset; each step moves one 32-byte entry, turning 0x85, 0xC0 and 0xC1 into
    // 0x05, 0x40 and 0x41.
    for (size_t K = 0; K < Entries; ++K)
        E[From + K * 32] &= 0x7F;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> Parts) {
    std::vector<uint8_t> Out;
    for (const auto& P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    // Two zeroed entries have type 0x00, the end mark that the parser reports as EndSeen.
    Out.resize(Out.size() + 64, 0); // the end of the folder
    return Out;
}

} // namespace

TEST(ExFATEntryParser, NamesSizesAndFlags) {
    ExFATUpCase Up;
    SetSpec Long;
    // 70 units, so the name is reassembled from 5 name entries.
    Long.Name = u"A rather long name of a holiday picture taken at the seaside 2026.jpeg";
    // More than 32 bits hold, so the 64-bit length fields must be read in full.
    Long.DataLength = 3'000'000'000ull;
    Long.ValidDataLength = 2'000'000'000ull;
    Long.Flags = 0x03; // NoFatChain
    SetSpec Cjk;
    Cjk.Name = u"写真_東京タワー.JPG";
    Cjk.Attributes = 0x10;
    SetSpec Emoji;
    // Each emoji takes two UTF-16 units and must come out as one four-byte UTF-8 sequence, as the
    // expected name below shows.
    Emoji.Name = u"\U0001F4F7 camera \U0001F600.png"; // surrogate pairs
    const auto Buf = Join({BuildSet(Long, Up), BuildSet(Cjk, Up), BuildSet(Emoji, Up)});
    const ExFATDirectoryEntries D = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
    ASSERT_EQ(D.Sets.size(), 3u);
    EXPECT_TRUE(D.EndSeen);
    EXPECT_EQ(D.Sets[0].Name, "A rather long name of a holiday picture taken at the seaside 2026.jpeg");
    EXPECT_EQ(D.Sets[0].DataLength, 3'000'000'000ull);
    EXPECT_EQ(D.Sets[0].ValidDataLength, 2'000'000'000ull);
    EXPECT_TRUE(D.Sets[0].NoFatChain());
    EXPECT_EQ(D.Sets[1].Name, "写真_東京タワー.JPG");
    EXPECT_TRUE(D.Sets[1].IsDirectory());
    EXPECT_FALSE(D.Sets[1].NoFatChain());
    EXPECT_EQ(D.Sets[2].Name, "\xF0\x9F\x93\xB7 camera \xF0\x9F\x98\x80.png");
    for (const auto& S : D.Sets) {
        EXPECT_TRUE(S.Sound()) << S.Name << ": " << S.Problem;
        EXPECT_TRUE(S.InUse);
    }
}

TEST(ExFATEntryParser, TimestampsWithHundredthsAndUtcOffset) {
    ExFATUpCase Up;
    SetSpec S;
    S.Name = u"t.txt";
    // 2026-07-04 13:45:58, +1.23 s, UTC-05:30 (-22 quarter hours)
    S.Modified = (uint32_t(2026 - 1980) << 25) | (7u << 21) | (4u << 16) | (13u << 11) | (45u << 5) | 29u;
    // 123 hundredths add 1.23 s to the 58 s from the packed field (29 two-second units), giving
    // 59.230.
    S.Modified10ms = 123;
    // Bit 7 marks the offset as valid; the low 7 bits hold -22 quarter hours as 0x6A, read back as
    // UTC-05:30.
    S.ModifiedUtc = 0x80 | (uint8_t(-22) & 0x7F);
    const auto Buf = Join({BuildSet(S, Up)});
    const auto D = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
    ASSERT_EQ(D.Sets.size(), 1u);
    const ExFATTimestamp& T = D.Sets[0].Modified;
    EXPECT_EQ(T.Text(), "2026-07-04 13:45:59.230 UTC-05:30");
    timespec Ts{};
    ASSERT_TRUE(T.ToTimespec(Ts));
    EXPECT_EQ(Ts.tv_sec, 1783192559); // 13:45:59 at UTC-05:30 is 19:15:59 UTC
    EXPECT_EQ(Ts.tv_nsec, 230000000);
    ExFATTimestamp Bad;
    // Month 13 makes the packed date invalid, so no timespec is produced.
    Bad.Packed = (uint32_t(46) << 25) | (13u << 21) | (1u << 16);
    EXPECT_FALSE(Bad.Valid());
    EXPECT_FALSE(Bad.ToTimespec(Ts));
}

// A live set that fails a check stays in the list, marked with the reason.
TEST(ExFATEntryParser, LiveSetsThatFailAChecksAreListedAsBad) {
    ExFATUpCase Up;
    SetSpec S;
    S.Name = u"IMG_0001.JPG";
    struct Case {
        const char* What;
        size_t At;
        uint8_t Xor;
        const char* Problem;
    };
    // The offsets hit the stream entry's DataLength, the first unit of the first name entry and
    // the first cluster; each flipped bit leaves the stored checksum stale.
    const Case Cases[] = {
        {"a size byte", 32 + 24, 0x01, "checksum does not match"},
        {"a name unit", 64 + 2, 0x01, "checksum does not match"},
        {"the first cluster", 32 + 20, 0x40, "checksum does not match"},
    };
    for (const Case& C : Cases) {
        auto Set = BuildSet(S, Up);
        Set[C.At] ^= C.Xor;
        // A sound set follows so that the test also shows the parser moves on by the bad set's
        // count and reads the next one.
        const auto Buf = Join({Set, BuildSet(SetSpec{u"next.txt"}, Up)});
        const auto D = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
        ASSERT_EQ(D.Sets.size(), 2u) << C.What;
        EXPECT_FALSE(D.Sets[0].Sound()) << C.What;
        EXPECT_NE(D.Sets[0].Problem.find(C.Problem), std::string::npos) << C.What << ": " << D.Sets[0].Problem;
        EXPECT_TRUE(D.Sets[1].Sound()) << C.What << ": the set after it is read as it is";
        EXPECT_EQ(D.Sets[1].Name, "next.txt");
    }
    {   // a wrong name hash under a right checksum
        auto Set = BuildSet(S, Up);
        // Offset 32+4 is the stored name hash; recomputing the checksum afterwards leaves the hash
        // check as the only one that fails.
        Set[32 + 4] ^= 0x10;
        Put16(&Set[2], ExFATEntryParser::SetChecksum(Set.data(), Set.size() / 32, false));
        const auto Buf = Join({Set});
        const auto D = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
        ASSERT_EQ(D.Sets.size(), 1u);
        EXPECT_EQ(D.Sets[0].Problem, "the name does not match its hash");
    }
    {   // a set cut short: its last name entry overwritten by another type
        SetSpec L;
        // 38 units take 3 name entries, so the set spans bytes 0 to 159.
        L.Name = u"a name that takes two name entries.txt";
        auto Set = BuildSet(L, Up);
        // Byte 96 is the type byte of the second name entry; zeroing it makes an end mark, so only
        // the first name entry's 15 units, "a name that tak", survive.
        Set[96] = 0x00;
        const auto Buf = Join({Set});
        const auto D = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
        ASSERT_EQ(D.Sets.size(), 1u);
        EXPECT_FALSE(D.Sets[0].Sound());
        EXPECT_EQ(D.Sets[0].Name, "a name that tak");
    }
}

// Unlike a live set, a deleted set that fails its checksum or name hash is dropped rather than
// listed with a problem.
TEST(ExFATEntryParser, DeletedSetsOnlyWhenChecksumAndHashHold) {
    ExFATUpCase Up;
    SetSpec A;
    A.Name = u"deleted.mov";
    SetSpec B;
    B.Name = u"damaged.mov";
    SetSpec C;
    C.Name = u"hashless.mov";
    auto Sa = BuildSet(A, Up), Sb = BuildSet(B, Up), Sc = BuildSet(C, Up);
    Delete(Sa, 0, 3);
    Delete(Sb, 0, 3);
    Sb[32 + 24] ^= 1; // its size changed after the delete
    Delete(Sc, 0, 3);
    Sc[32 + 4] ^= 1;  // hash wrong, checksum made right again
    // The flag is true here, where the type bytes have bit 7 cleared, and false in BuildSet, where
    // it is set.
    Put16(&Sc[2], ExFATEntryParser::SetChecksum(Sc.data(), 3, true));
    const auto Buf = Join({Sa, Sb, Sc, BuildSet(SetSpec{u"live.txt"}, Up)});

    // With the fourth argument false, deleted sets are skipped altogether.
    const auto Live = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
    ASSERT_EQ(Live.Sets.size(), 1u);
    EXPECT_EQ(Live.Sets[0].Name, "live.txt");

    // With it true, only the deleted set whose checksum and hash both hold is kept, and it stays
    // ahead of the live set.
    const auto All = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, true);
    ASSERT_EQ(All.Sets.size(), 2u);
    EXPECT_EQ(All.Sets[0].Name, "deleted.mov");
    EXPECT_FALSE(All.Sets[0].InUse);
    EXPECT_TRUE(All.Sets[0].Sound());
    EXPECT_EQ(All.Sets[0].FirstCluster, 5u);
    EXPECT_EQ(All.Sets[1].Name, "live.txt");
}

TEST(ExFATEntryParser, RootEntriesAndARawClusterPastAnEndMark) {
    ExFATUpCase Up;
    std::vector<uint8_t> Root(32 * 3, 0);
    // Type 0x83 is the volume label: its character count at byte 1, then UTF-16 units from byte 2.
    Root[0] = 0x83;
    Root[1] = 4;
    const char16_t Label[] = u"CARD";
    for (int I = 0; I < 4; ++I)
        Put16(&Root[2 + 2 * I], uint16_t(Label[I]));
    // Type 0x81 is the allocation bitmap, with its first cluster at byte 20 and its length at byte
    // 24.
    Root[32] = 0x81;
    Put32(&Root[32 + 20], 2);
    Put64(&Root[32 + 24], 128);
    // Type 0x82 is the up-case table, with its checksum at byte 4; the parser only reports the
    // value as stored.
    Root[64] = 0x82;
    Put32(&Root[64 + 4], 0xE619D30D);
    Put32(&Root[64 + 20], 3);
    Put64(&Root[64 + 24], 5836);
    auto Buf = Join({Root});
    const auto After = BuildSet(SetSpec{u"after.txt"}, Up);
    // after.txt is placed past the end mark that Join added.
    Buf.insert(Buf.end(), After.begin(), After.end());

    const auto D = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false);
    EXPECT_EQ(D.Label, "CARD");
    EXPECT_TRUE(D.Bitmap.Present);
    EXPECT_EQ(D.Bitmap.FirstCluster, 2u);
    EXPECT_EQ(D.UpCase.TableChecksum, 0xE619D30Du);
    EXPECT_EQ(D.UpCase.DataLength, 5836u);
    EXPECT_TRUE(D.Sets.empty()) << "a folder ends at its end mark";
    // With the fifth argument false, parsing goes on past the end mark, as it would in a raw
    // cluster.
    const auto Raw = ExFATEntryParser::Parse(Buf.data(), Buf.size(), Up, false, false);
    ASSERT_EQ(Raw.Sets.size(), 1u);
    EXPECT_EQ(Raw.Sets[0].Name, "after.txt");
}

TEST(ExFATUpCase, CompressedTableAndNameHash) {
    // A table that maps a-c to A-C after 0x61 identity units, then leaves the rest alone.
    std::vector<uint8_t> T;
    auto Add = [&T](uint16_t U) { T.push_back(uint8_t(U)); T.push_back(uint8_t(U >> 8)); };
    // 0xFFFF followed by a count is a run of units that map to themselves: 0x61 units cover 0x00
    // to 0x60, and the next three units give the mappings for 0x61 to 0x63.
    Add(0xFFFF);
    Add(0x61);
    Add('A');
    Add('B');
    Add('C');
    ExFATUpCase Up;
    ASSERT_TRUE(Up.Load(T.data(), T.size()));
    EXPECT_EQ(Up.Upper('a'), 'A');
    EXPECT_EQ(Up.Upper('c'), 'C');
    EXPECT_EQ(Up.Upper('d'), 'd') << "units after the table map to themselves";
    EXPECT_EQ(Up.Upper(0x60), 0x60);
    const uint16_t Lower[] = {'a', 'b'}, Upper[] = {'A', 'B'};
    EXPECT_EQ(ExFATEntryParser::NameHash(Lower, 2, Up), ExFATEntryParser::NameHash(Upper, 2, Up));
    // A run past the last unit is no table.
    std::vector<uint8_t> Bad{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00};
    EXPECT_FALSE(Up.Load(Bad.data(), Bad.size()));
    // A Load that fails keeps the mapping from the previous successful Load.
    EXPECT_EQ(Up.Upper('a'), 'A') << "a refused table leaves the one before";
}
