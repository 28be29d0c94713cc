/*
 * Checks the shared four-slot sector cache and the read-ahead probe of TDevice against fake disks
 * and volumes. Each CacheCase row gives the slots before a read, the request, the slots after, and
 * every read that reached the disk. RunCacheCase loads those slots into the shared table, runs the
 * request through one of the two read methods, and then compares the data, disk reads, prompts and
 * slots. The disk table, the slots, the reader handles, the global cache switch and the tick
 * source are all process-wide. The fixtures therefore reset them before and after each test, so no
 * case sees another's state.
 */
#include "sector/DiskTable.h"
#include "ui/MessageBox.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/TickClock.h"
#include "sector/VolumeTable.h"
#include "tests/sector/SectorFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Owner of a slot in a case row. This is the device under test; Other is a second device used only
// as a foreign owner.
enum class Who { None, This, Other };

// Preloaded or expected state of one cache slot. First and Last are inclusive sector numbers, so
// 10..73 is 64 sectors. Score runs from 0 to 15 in the tables.
struct Slot {
    Who Owner = Who::None;
    uint8_t Score = 0;
    uint32_t First = 0;
    uint32_t Last = 0;
};

using Slots4 = std::array<Slot, 4>;

// A read the fake image received, converted to 512-byte sectors as a start and a count.
struct ReadRange {
    uint64_t Sector;
    uint64_t Count;
    bool operator==(const ReadRange&) const = default;
};

// Lets gtest print ReadRange values when the expected and actual read lists differ.
std::ostream& operator<<(std::ostream& Out, const ReadRange& R) {
    return Out << "(" << R.Sector << "," << R.Count << ")";
}

// One row of the cache table. The fields after Reads are optional, but aggregate initialisation
// fills them in order, so a row that sets Bad must also spell out Result, ReadAhead, Global and
// DeviceSwitch. Prompt is the flag passed to the read. Answers are the scripted replies, and
// Prompts is how many message texts must have been shown.
struct CacheCase {
    const char* Name;
    Slots4 Before;
    uint32_t Sector;
    uint16_t Count;
    Slots4 After;
    std::vector<ReadRange> Reads; // reads that reached the disk, in 512-byte sectors
    bool Result = true;
    uint32_t ReadAhead = 64;
    bool Global = true;
    bool DeviceSwitch = true;
    std::set<uint64_t> Bad = {};
    bool Prompt = false;
    std::vector<MessageResult> Answers = {};
    size_t Prompts = 0;
};

// Sectors Total..399 exist on the image but lie past the device's end. Reads there must bypass the
// cache and still succeed.
constexpr uint32_t Total = 300; // the device's TotalSectors; the image holds 400 sectors

const Slot Empty{};
// Mine marks a slot of the device under test, and RunCacheCase copies real image bytes into it.
// Theirs gives a foreign slot the dummy range 0..9, which is never compared.
Slot Mine(uint8_t Score, uint32_t First, uint32_t Last) { return {Who::This, Score, First, Last}; }
Slot Theirs(uint8_t Score) { return {Who::Other, Score, 0, 9}; }

// Worked numbers. A miss at 10 with read-ahead 64 fills 10..73. The partial hit at 100 for 64
// sectors takes 100..120 (21 sectors) from the slot and 121..163 (43) from a new fill of 121..184.
// With read-ahead 20 that fill is 121..140, and 141..163 (23 sectors) goes straight to the disk.
// At 290 the fill stops at 299 because Total is 300. In the failed-fill rows, bad sector 100 lies
// inside the fill 50..113 but outside the request 50..53. In the successful victim rows the new
// slot gets 15 and every other slot drops by two, floored at zero.
const CacheCase Cases[] = {
    {"global switch off: straight to the reader, slots untouched",
     {Mine(9, 0, 63), Empty, Empty, Empty}, 10, 4,
     {Mine(9, 0, 63), Empty, Empty, Empty}, {{10, 4}}, true, 64, false},
    {"device switch off", {Mine(9, 0, 63), Empty, Empty, Empty}, 10, 4,
     {Mine(9, 0, 63), Empty, Empty, Empty}, {{10, 4}}, true, 64, true, false},
    {"read-ahead 0", {Mine(9, 0, 63), Empty, Empty, Empty}, 10, 4,
     {Mine(9, 0, 63), Empty, Empty, Empty}, {{10, 4}}, true, 0},
    {"start at TotalSectors bypasses the cache", {Mine(9, 0, 63), Empty, Empty, Empty}, Total, 2,
     {Mine(9, 0, 63), Empty, Empty, Empty}, {{Total, 2}}},
    {"miss fills slot 0 from the requested sector", {}, 10, 4,
     {Mine(15, 10, 73), Empty, Empty, Empty}, {{10, 64}}},
    {"whole hit: no read, score up", {Mine(9, 0, 63), Empty, Empty, Empty}, 5, 4,
     {Mine(10, 0, 63), Empty, Empty, Empty}, {}},
    {"hit at 15 stays 15, the others age", {Mine(15, 0, 63), Theirs(1), Theirs(0), Empty}, 60, 4,
     {Mine(15, 0, 63), Theirs(0), Theirs(0), Empty}, {}},
    {"overlapping runs: the lower slot serves, the higher one is passed by",
     {Theirs(5), Mine(14, 0, 63), Mine(7, 0, 63), Theirs(2)}, 5, 4,
     {Theirs(4), Mine(15, 0, 63), Mine(6, 0, 63), Theirs(1)}, {}},
    {"partial hit 100..120 from a slot, the rest from a new fill at 121",
     {Mine(10, 80, 120), Empty, Empty, Empty}, 100, 64,
     {Mine(10, 80, 120), Mine(15, 121, 184), Empty, Empty}, {{121, 64}}},
    {"partial hit, read-ahead shorter than the rest: the remainder is read directly",
     {Mine(10, 80, 120), Empty, Empty, Empty}, 100, 64,
     {Mine(10, 80, 120), Mine(15, 121, 140), Empty, Empty}, {{121, 20}, {141, 23}}, true, 20},
    {"fill shortened to the device's last sector", {}, 290, 2,
     {Mine(15, 290, 299), Empty, Empty, Empty}, {{290, 10}}},
    {"partial hit up to the last sector: no fill, the rest is read directly",
     {Mine(10, 280, 299), Empty, Empty, Empty}, 295, 10,
     {Mine(11, 280, 299), Empty, Empty, Empty}, {{300, 5}}},
    {"victim: scores 3 1 1 7 choose slot 1", {Theirs(3), Theirs(1), Theirs(1), Theirs(7)}, 50, 1,
     {Theirs(1), Mine(15, 50, 113), Theirs(0), Theirs(5)}, {{50, 64}}},
    {"a slot at 15 is not chosen while another is below",
     {Theirs(15), Theirs(15), Theirs(15), Theirs(14)}, 50, 1,
     {Theirs(13), Theirs(13), Theirs(13), Mine(15, 50, 113)}, {{50, 64}}},
    {"all at 15: slot 0", {Theirs(15), Theirs(15), Theirs(15), Theirs(15)}, 50, 1,
     {Mine(15, 50, 113), Theirs(13), Theirs(13), Theirs(13)}, {{50, 64}}},
    {"failed fill: the victim is emptied and the request read directly",
     {Theirs(0), Theirs(5), Empty, Empty}, 50, 4,
     {Empty, Theirs(4), Empty, Empty}, {{50, 64}, {50, 4}}, true, 64, true, true, {100}},
    {"failed fill with prompt: Abort to the fill, the request still reads", {}, 50, 4,
     {}, {{50, 64}, {50, 4}}, true, 64, true, true, {100}, true, {MessageResult::Abort}, 1},
    {"Ignore in the fill: the zeroed run is not kept, the request reads its real data", {}, 50, 4,
     {}, {{50, 64}, {50, 4}}, true, 64, true, true, {100}, true, {MessageResult::Ignore}, 1},
    {"bad sector inside the request: fill and direct read fail", {}, 50, 4,
     {}, {{50, 64}, {50, 4}}, false, 64, true, true, {51}},
    {"partial hit, then a failed fill: the rest is read directly",
     {Mine(10, 80, 120), Empty, Empty, Empty}, 100, 64,
     {Mine(11, 80, 120), Empty, Empty, Empty}, {{121, 64}, {121, 43}}, true, 64, true, true, {180}},
};

// SetUp clears what an earlier test may have left and routes message boxes to the scripted prompt.
// TearDown switches the global cache off and detaches the prompt, which outlives neither the
// fixture nor the test.
class DeviceCacheTest : public ::testing::TestWithParam<CacheCase> {
protected:
    void SetUp() override {
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        ResetCacheSlots();
        SetMessageBox(&Prompt);
    }
    void TearDown() override {
        GlobalCacheEnabled = false;
        SetMessageBox(nullptr);
        ResetCacheSlots();
        CloseSectorReaders();
        DiskTable::Instance().Clear();
    }
    ScriptedPrompt Prompt;
};

// Runs one case through ReadSectors, or through ReadSectorsInPlace, which must read, look up
// and score exactly alike and differ only in not copying a request one slot serves whole.
void RunCacheCase(const CacheCase& C, bool InPlace, ScriptedPrompt& Prompt) {
    SharedImage Disk{Pattern(400)};
    // A read whose range covers one of these sectors fails. The bad-sector rows rely on this to
    // make a fill fail while the smaller request still reads.
    Disk.Memory->BadSectors = C.Bad;
    // Other never reads anything. Its address only gives foreign slots an owner distinct from
    // Device.
    TDevice Device, Other;
    Device.Kind = 0;
    Device.DriveNumber = AddFakeDisk(Disk);
    Device.BytesPerSector = 512;
    Device.TotalSectors = Total;
    Device.ReadAhead = C.ReadAhead;
    // The per-device switch. The cache is used only when both it and GlobalCacheEnabled are on, as
    // the first two rows show.
    Device.SetCacheEnabled(C.DeviceSwitch);
    Other.Kind = 0;
    Other.DriveNumber = 200;
    Other.BytesPerSector = 512;
    GlobalCacheEnabled = C.Global;
    Prompt.Answers = C.Answers;
    Prompt.Texts.clear();

    CacheSlot* Slots = CacheSlots();
    for (int I = 0; I < 4; ++I) {
        const Slot& S = C.Before[I];
        // Maps each row's Who to the device address the shared slot table stores.
        Slots[I].Owner = S.Owner == Who::This ? &Device : S.Owner == Who::Other ? &Other : nullptr;
        Slots[I].Score = S.Score;
        Slots[I].FirstSector = S.First;
        Slots[I].LastSector = S.Last;
        // Only this device's slots get real bytes. A hit on a preloaded slot then returns the
        // image's data, and the after-check of slot contents holds from the start.
        if (S.Owner == Who::This)
            std::memcpy(Slots[I].Data, Disk.Memory->Bytes.data() + size_t(S.First) * 512,
                        size_t(S.Last - S.First + 1) * 512);
    }

    // 0xEE marks bytes nobody wrote, so a missing or short copy fails the comparison below.
    std::vector<uint8_t> Out(size_t(C.Count) * 512, 0xEE);
    const uint8_t* Data = nullptr;
    // ReadSectorsInPlace sets Data either to Out or to a pointer into a cache slot.
    if (InPlace)
        EXPECT_EQ(C.Result, Device.ReadSectorsInPlace(static_cast<int32_t>(C.Sector), C.Count,
                                                      Out.data(), C.Prompt, Data));
    else
        EXPECT_EQ(C.Result, Device.ReadSectors(static_cast<int32_t>(C.Sector), C.Count, Out.data(), C.Prompt));
    if (!InPlace)
        Data = Out.data();
    // Data is compared only for successful reads; after a failure the buffer is left unchecked.
    if (C.Result) {
        EXPECT_EQ(0, std::memcmp(Data, Disk.Memory->Bytes.data() + size_t(C.Sector) * 512,
                                 Out.size()));
    }
    if (InPlace) {
        // One slot serves the whole request when the cache is in play and no read other than
        // one fill from the requested sector on reached the disk.
        bool FromSlot = C.Result && C.Global && C.DeviceSwitch && C.ReadAhead > 0 &&
                        C.Sector < Total &&
                        (C.Reads.empty() || (C.Reads.size() == 1 && C.Reads[0].Sector == C.Sector));
        EXPECT_EQ(FromSlot, Data != Out.data());
        if (FromSlot) {
            bool InASlot = false;
            // The returned pointer and the whole request length must fit inside one slot's
            // CacheSlotBytes buffer.
            for (int I = 0; I < 4; ++I)
                InASlot = InASlot || (Data >= Slots[I].Data && Data + Out.size() <= Slots[I].Data + CacheSlotBytes);
            EXPECT_TRUE(InASlot);
            EXPECT_EQ(std::vector<uint8_t>(Out.size(), 0xEE), Out); // nothing copied
        }
    }

    std::vector<ReadRange> Reads;
    // ReadsIn(512) turns the image's byte offsets and lengths into sector units, matching Reads in
    // the rows.
    for (const ReadRecord& R : Disk.ReadsIn(512))
        Reads.push_back({R.Offset, R.Length});
    EXPECT_EQ(C.Reads, Reads);
    // Each shown message adds one text, so this counts the prompts the read raised.
    EXPECT_EQ(C.Prompts, Prompt.Texts.size());
    for (int I = 0; I < 4; ++I) {
        SCOPED_TRACE(I);
        const Slot& S = C.After[I];
        const TDevice* Owner =
            S.Owner == Who::This ? &Device : S.Owner == Who::Other ? &Other : nullptr;
        EXPECT_EQ(Owner, Slots[I].Owner);
        EXPECT_EQ(S.Score, Slots[I].Score);
        // Range and bytes are checked only for this device's slots. Foreign slots are checked for
        // owner and score alone.
        if (S.Owner == Who::This) {
            EXPECT_EQ(S.First, Slots[I].FirstSector);
            EXPECT_EQ(S.Last, Slots[I].LastSector);
            // Invariant: a slot holds exactly its owner's sectors.
            EXPECT_EQ(0, std::memcmp(Slots[I].Data, Disk.Memory->Bytes.data() + size_t(S.First) * 512,
                                     size_t(S.Last - S.First + 1) * 512));
        }
    }
    // Detaches every slot before Device and Other go out of scope. Their destructors then find no
    // slot of theirs to free, and the fixture's reset sees no dangling owners.
    Slots[0].Owner = Slots[1].Owner = Slots[2].Owner = Slots[3].Owner = nullptr;
}

// Runs the row through the copying method. The sibling test runs the same row in place.
TEST_P(DeviceCacheTest, ReadSectors) {
    const CacheCase& C = GetParam();
    SCOPED_TRACE(C.Name);
    RunCacheCase(C, false, Prompt);
}

TEST_P(DeviceCacheTest, ReadSectorsInPlace) {
    const CacheCase& C = GetParam();
    SCOPED_TRACE(C.Name);
    RunCacheCase(C, true, Prompt);
}

// Names instances by index, because the row names hold spaces and punctuation that gtest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceCacheTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<CacheCase>& Info) {
                             return "Case" + std::to_string(Info.index);
                         });

// Like the cache fixture, but it also clears the volume table and removes any injected tick source
// after the test.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        VolumeTable::Instance().Clear();
        ResetCacheSlots();
    }
    void TearDown() override {
        GlobalCacheEnabled = false;
        SetTickSource(nullptr);
        ResetCacheSlots();
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        VolumeTable::Instance().Clear();
    }
};

// A new device has the cache off, no read-ahead, no size and no description until configured.
TEST_F(DeviceTest, CreateLeavesTheCacheOffAndNoReadAhead) {
    TDevice Device;
    EXPECT_FALSE(Device.CacheEnabled);
    EXPECT_EQ(0u, Device.ReadAhead);
    EXPECT_EQ(0u, Device.TotalSectors);
    EXPECT_TRUE(Device.Description.empty());
}

// With read-ahead 16, each fill covers 16 sectors, so sector 16 opens a new slot for each device.
// Slots are taken in order 0..3 as long as one is empty.
TEST_F(DeviceTest, TwoDevicesShareTheSlotsAndADestroyedOneFreesItsSlotsFirst) {
    SharedImage DiskA{Pattern(400)}, DiskB{Pattern(400)};
    GlobalCacheEnabled = true;
    TDevice A;
    auto B = std::make_unique<TDevice>();
    for (TDevice* D : {&A, B.get()}) {
        D->Kind = 0;
        D->BytesPerSector = 512;
        D->TotalSectors = 400;
        D->ReadAhead = 16;
        D->SetCacheEnabled(true);
    }
    A.DriveNumber = AddFakeDisk(DiskA);
    B->DriveNumber = AddFakeDisk(DiskB);
    std::vector<uint8_t> Out(512);
    // A and B alternate over runs of their own.
    ASSERT_TRUE(A.ReadSectors(0, 1, Out.data(), false));   // A fills slot 0
    ASSERT_TRUE(B->ReadSectors(0, 1, Out.data(), false));  // B fills slot 1
    ASSERT_TRUE(A.ReadSectors(16, 1, Out.data(), false));  // A fills slot 2
    ASSERT_TRUE(B->ReadSectors(16, 1, Out.data(), false)); // B fills slot 3
    // Owners alternate between the devices because each read missed and took the next empty slot.
    CacheSlot* Slots = CacheSlots();
    EXPECT_EQ(&A, Slots[0].Owner);
    EXPECT_EQ(B.get(), Slots[1].Owner);
    EXPECT_EQ(&A, Slots[2].Owner);
    EXPECT_EQ(B.get(), Slots[3].Owner);
    // Every sector comes from its own device.
    ASSERT_TRUE(B->ReadSectors(5, 1, Out.data(), false));
    EXPECT_EQ(0, std::memcmp(Out.data(), DiskB.Memory->Bytes.data() + 5 * 512, 512));
    ASSERT_TRUE(A.ReadSectors(20, 1, Out.data(), false));
    EXPECT_EQ(0, std::memcmp(Out.data(), DiskA.Memory->Bytes.data() + 20 * 512, 512));
    // Sector 5 hits B's slot 1 and sector 20 hits A's slot 2, so each image still shows only its
    // two fills.
    EXPECT_EQ(2u, DiskA.Reads.size());
    EXPECT_EQ(2u, DiskB.Reads.size());

    // Destroying B sets owner and score to zero for its slots 1 and 3 only. A's slots 0 and 2 are
    // untouched.
    B.reset();
    EXPECT_EQ(nullptr, Slots[1].Owner);
    EXPECT_EQ(0, Slots[1].Score);
    EXPECT_EQ(nullptr, Slots[3].Owner);
    EXPECT_EQ(0, Slots[3].Score);
    EXPECT_EQ(0u, Slots[1].FirstSector); // the freed slots keep their now meaningless range
    EXPECT_EQ(16u, Slots[3].FirstSector);
    // A's next miss takes the freed slot 1, not one of its own.
    ASSERT_TRUE(A.ReadSectors(100, 1, Out.data(), false));
    EXPECT_EQ(&A, Slots[1].Owner);
    EXPECT_EQ(100u, Slots[1].FirstSector);
    // A's own slots keep their owner, because the miss preferred the freed slot.
    EXPECT_EQ(&A, Slots[0].Owner);
    EXPECT_EQ(&A, Slots[2].Owner);
}

// The fill at 0 with read-ahead 32 covers 0..31. Switching the cache off leaves that slot owned,
// so after switching it on again, sector 31 is a hit and the disk sees one read in all.
TEST_F(DeviceTest, SetCacheEnabledKeepsTheSlots) {
    SharedImage Disk{Pattern(400)};
    GlobalCacheEnabled = true;
    TDevice Device;
    Device.Kind = 0;
    Device.DriveNumber = AddFakeDisk(Disk);
    Device.BytesPerSector = 512;
    Device.TotalSectors = 400;
    Device.ReadAhead = 32;
    Device.SetCacheEnabled(true);
    std::vector<uint8_t> Out(512);
    ASSERT_TRUE(Device.ReadSectors(0, 1, Out.data(), false));
    Device.SetCacheEnabled(false);
    EXPECT_EQ(&Device, CacheSlots()[0].Owner);
    Device.SetCacheEnabled(true);
    ASSERT_TRUE(Device.ReadSectors(31, 1, Out.data(), false));
    EXPECT_EQ(1u, Disk.Reads.size());
}

// Kind 0 reads a fake disk. The same device set to kind 2 fails the identical read.
TEST_F(DeviceTest, KindsOtherThanDiskAndVolumeFailEveryRead) {
    SharedImage Disk{Pattern(16)};
    TDevice Device;
    Device.DriveNumber = AddFakeDisk(Disk);
    Device.BytesPerSector = 512;
    Device.TotalSectors = 16;
    std::vector<uint8_t> Out(512);
    Device.Kind = 0;
    EXPECT_TRUE(Device.ReadSectors(0, 1, Out.data(), false));
    Device.Kind = 2;
    EXPECT_FALSE(Device.ReadSectors(0, 1, Out.data(), false));
}

// Pattern counts 512-byte units, so 64 × 4 units make 64 volume sectors of 2048 bytes. With
// read-ahead 16, the fill at 10 covers 10..25, so the second read of 24..25 is a hit and the
// volume sees one read.
TEST_F(DeviceTest, VolumeDevicesReadTheirLettersSectors) {
    SharedImage Volume{Pattern(64 * 4)};
    GlobalCacheEnabled = true;
    TDevice Device;
    Device.Kind = 1;
    Device.DriveNumber = AddFakeVolume(Volume, 2048);
    Device.BytesPerSector = 2048;
    Device.TotalSectors = 64;
    Device.ReadAhead = 16;
    Device.SetCacheEnabled(true);
    std::vector<uint8_t> Out(2 * 2048);
    ASSERT_TRUE(Device.ReadSectors(10, 2, Out.data(), true));
    EXPECT_EQ(0, std::memcmp(Out.data(), Volume.Memory->Bytes.data() + 10 * 2048, Out.size()));
    EXPECT_EQ(25u, CacheSlots()[0].LastSector);
    ASSERT_TRUE(Device.ReadSectors(24, 2, Out.data(), true));
    EXPECT_EQ(0, std::memcmp(Out.data(), Volume.Memory->Bytes.data() + 24 * 2048, Out.size()));
    EXPECT_EQ(1u, Volume.Reads.size());
}

// ---- MeasureReadAhead ------------------------------------------------------------------

struct ProbeCase {
    const char* Name;
    uint32_t TotalSectors;
    uint32_t ReadAhead;      // expected
    uint32_t MsPerRead = 1;  // the device's speed on the injected clock
    uint32_t MsPerTick = 0;  // the clock also moves on every look at it
    uint32_t StartTick = 1000;
    std::set<uint64_t> Bad = {};
    uint32_t BytesPerSector = 512;
};

// Worked numbers. The result is ten times the timed probes done by the time 100 ms have passed,
// except that a single probe gives 1; at 9 ms per read, 12 reads reach 108 ms and give 120. The
// cap equals 2 MiB: 4096 sectors of 512 bytes or 1024 of 2048. StartTick 0xFFFFFFC0 lies 64 ms
// before the 32-bit tick wraps, and the expected 1000 shows elapsed time is measured across the
// wrap.
const ProbeCase ProbeCases[] = {
    {"2047 sectors: never cached", 2047, 0},
    {"100 reads in 100 ms", 2048, 1000},
    {"12 reads in 100 ms", 2048, 120, 9},
    {"one read in 100 ms", 2048, 1, 100},
    {"the clock passes 100 ms before the first timed probe", 2048, 1, 0, 150},
    {"fast 512-byte device: stops at TotalSectors, capped at 4096", 2048, 4096, 0},
    {"410 reads: capped at 4096", 100000, 4096, 0, 0, 1000, {}, 512},
    // The clock never moves: the probe ends once 10 x the count passes the cap, so a bad
    // sector further on is not reached (and the image's end at 5000 sectors neither).
    {"fast device: the probe ends at the cap", 100000, 4096, 0, 0, 1000, {1000}, 512},
    {"fast device: a bad sector before the cap still fails", 100000, 0, 0, 0, 1000, {409}, 512},
    {"fast 2048-byte volume: capped at 1024", 3000, 1024, 0, 0, 1000, {}, 2048},
    {"sector 0 unreadable", 4096, 0, 1, 0, 1000, {0}},
    {"a probe fails inside the timed loop", 4096, 0, 1, 0, 1000, {5}},
    {"the clock wraps during the probe", 2048, 1000, 1, 0, 0xFFFFFFC0u},
    {"a slow read carries the clock past its wrap", 2048, 1, 300, 0, 0xFFFFFE00u},
};

// Reuses DeviceTest's setup and teardown for each ProbeCase row.
class ReadAheadTest : public DeviceTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ReadAheadTest, MeasureReadAhead) {
    const ProbeCase& C = GetParam();
    SCOPED_TRACE(C.Name);
    uint32_t Bps = C.BytesPerSector;
    // "410 reads" runs against a device that answers 410 probes within 100 ms: the
    // clock moves 1 ms every 4.1 reads, approximated by the tick stepping below.
    size_t Sectors = C.TotalSectors < 5000 ? C.TotalSectors : 5000;
    SharedImage Image{Pattern(size_t(Sectors) * Bps / 512)};
    Image.Memory->BadSectors = C.Bad;
    uint32_t Now = C.StartTick;
    unsigned Probes = 0;
    // Each device read counts as a probe and moves the fake clock by the row's read time.
    Image.OnRead = [&] {
        Now += C.MsPerRead;
        ++Probes;
    };
    std::string Name = C.Name;
    // The "410 reads" row is picked out by its name prefix and gets its own clock, below.
    bool Capped410 = Name.rfind("410", 0) == 0;
    // Returns the tick the probe sees. Every query advances the clock by MsPerTick, which lets the
    // clock move without any read.
    SetTickSource([&]() -> uint32_t {
        if (Capped410) // 100 ms pass after 410 timed probes
            return Probes >= 411 ? C.StartTick + 100 : C.StartTick;
        uint32_t T = Now;
        Now += C.MsPerTick;
        return T;
    });
    TDevice Device;
    if (Bps == 512) {
        Device.Kind = 0;
        Device.DriveNumber = AddFakeDisk(Image);
    } else {
        Device.Kind = 1;
        Device.DriveNumber = AddFakeVolume(Image, Bps);
    }
    Device.BytesPerSector = static_cast<uint16_t>(Bps);
    Device.TotalSectors = C.TotalSectors;
    // Starting with read-ahead 77 and the cache on shows that the probe overwrites both: the value
    // with its result, and the switch with off.
    Device.ReadAhead = 77;
    Device.SetCacheEnabled(true);
    GlobalCacheEnabled = true;
    Device.MeasureReadAhead();
    EXPECT_EQ(C.ReadAhead, Device.ReadAhead);
    EXPECT_FALSE(Device.CacheEnabled);
    // Below 2048 sectors the probe gives 0 without touching the device.
    if (C.TotalSectors < 2048) {
        EXPECT_EQ(0u, Probes);
    }
    if (Name.rfind("fast device: the probe ends at the cap", 0) == 0) {
        EXPECT_EQ(411u, Probes); // sector 0, then the timed probes of sectors 0 to 409
    }
    // Every probe reached the device: no slot was filled.
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(nullptr, CacheSlots()[I].Owner);
    // The probes read sectors 0, 0, 1, 2, ... one at a time.
    std::vector<ReadRecord> Reads = Image.ReadsIn(Bps);
    for (size_t I = 0; I < Reads.size(); ++I) {
        EXPECT_EQ(I == 0 ? 0u : I - 1, Reads[I].Offset) << I;
        EXPECT_EQ(1u, Reads[I].Length) << I;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAheadTest, ::testing::ValuesIn(ProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& Info) {
                             return "Case" + std::to_string(Info.index);
                         });

// Probes also counts the untimed read of sector 0. The clock therefore jumps 100 ms after exactly
// Reads timed probes, so 2 gives 20, 12 gives 120 and 300 gives 3000.
TEST_F(DeviceTest, ReadAheadGrowsTenfoldWithTheTimedProbes) {
    // I = 12 gives 120 and I = 1 gives 1: checked against the probe count directly.
    for (uint32_t Reads : {2u, 12u, 300u}) {
        SCOPED_TRACE(Reads);
        ResetCacheSlots();
        CloseSectorReaders();
        DiskTable::Instance().Clear();
        SharedImage Image{Pattern(4096)};
        unsigned Probes = 0;
        Image.OnRead = [&] { ++Probes; };
        SetTickSource([&]() -> uint32_t { return Probes > Reads ? 500u : 400u; });
        TDevice Device;
        Device.Kind = 0;
        Device.DriveNumber = AddFakeDisk(Image);
        Device.BytesPerSector = 512;
        Device.TotalSectors = 4096;
        Device.MeasureReadAhead();
        EXPECT_EQ(Reads == 300 ? 3000u : 10 * Reads, Device.ReadAhead);
    }
}

} // namespace
