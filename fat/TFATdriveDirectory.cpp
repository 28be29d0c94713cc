// Reading directory entries: the records at a directory cursor, with their long names.
#include "fat/DirectoryRecord.h"
#include "fat/DisplayName.h"
#include "fat/TFATdrive.h"

#include <cstring>

namespace stickmend {

using namespace dirrec;

namespace {

// Longest run collected (a long name has at most 255 characters: 20 records of 13), and
// longest name kept in bytes: every character of the run in UTF-8 (at most 3 bytes per
// UTF-16 unit; a surrogate pair is 4 bytes for 2 units), so no long name is ever cut.
constexpr unsigned MaxRunRecords = TFATdrive::LongNameRun::MaxRecords;
constexpr size_t MaxNameBytes = size_t(MaxRunRecords) * LongNameChars * 3;

bool IsRunRecord(const uint8_t* R) { return IsLongNameRecord(R) && Load16(R + LDIR_FstClusLO) == 0; }

// Whether a collected long-name run belongs to the short entry Record that follows it.
bool RunBelongsTo(const TFATdrive::LongNameRun& Run, const uint8_t* Record) {
    if (IsDeleted(Record)) {
        // The entry's first byte is lost to the marker. The checksum takes every value for
        // some first byte (each step of it is a bijection of the running sum), so a deleted
        // entry keeps the run whose records agree on their checksum.
        return true;
    }
    if (ShortNameChecksum(Record + DIR_Name) != Run.Checksum)
        return false;
    // A live run counts down from the first record's number to 1, one record per number.
    unsigned First = Run.Sequence[0] & ~LastLongEntry;
    if (First != Run.Records)
        return false;
    for (unsigned K = 1; K < Run.Records; ++K)
        if (Run.Sequence[K] != First - K)
            return false;
    return true;
}

} // namespace

bool TFATdrive::ReadLongName(uint32_t& Cluster, int32_t& Sector, std::string& Name, uint8_t* Record,
                             uint16_t& Index, LongNameRun* Run) {
    // A deleted record's sequence byte 0xE5 carries the bit 0x40 and starts a run too.
    if (!IsRunRecord(Record) || (Record[LDIR_Ord] & LastLongEntry) == 0)
        return false;
    LongNameRun Info;
    Info.Checksum = Record[LDIR_Chksum];
    // The run is stored last part first: the first record read holds the end of the name.
    uint16_t Chars[MaxRunRecords * LongNameChars];
    unsigned Position = MaxRunRecords * LongNameChars;
    unsigned Count = 0;
    unsigned Left = MaxRunRecords;
    bool OK = true;
    while (IsRunRecord(Record) && Left > 0 && Record[LDIR_Chksum] == Info.Checksum) {
        Position -= LongNameChars;
        Count += LongNameChars;
        uint16_t* P = Chars + Position;
        for (unsigned I = 0; I < 5; ++I)
            *P++ = Load16(Record + LDIR_Name1 + 2 * I);
        for (unsigned I = 0; I < 6; ++I)
            *P++ = Load16(Record + LDIR_Name2 + 2 * I);
        for (unsigned I = 0; I < 2; ++I)
            *P++ = Load16(Record + LDIR_Name3 + 2 * I);
        Info.Sequence[Info.Records++] = Record[LDIR_Ord];
        --Left;
        // After the last record the next one is read as well, so that the entry the run
        // belongs to is the one judged (and a run that goes on is known to be too long).
        OK = GetNextRecord(Cluster, Sector, Record, Index);
        if (!OK)
            break;
    }
    if (!OK)
        return false;
    Info.Overflow = Left == 0 && IsRunRecord(Record) && Record[LDIR_Chksum] == Info.Checksum;
    Name = Utf16ToUtf8(Chars + Position, Count, MaxNameBytes);
    if (Run)
        *Run = Info;
    return true;
}

bool TFATdrive::GetNextEntry(uint32_t& Cluster, int32_t& Sector, bool WithDeleted, std::string& Name,
                             uint8_t* Record, uint16_t& Index) {
    enum class Verdict { Take, Skip, End };
    auto Judge = [WithDeleted](const uint8_t* R) {
        if (R[0] == EndMarker)
            return Verdict::End;
        if (IsDeleted(R) && !WithDeleted)
            return Verdict::Skip;
        return Verdict::Take;
    };
    if (!GetNextRecord(Cluster, Sector, Record, Index))
        return false;
    // Every pass either returns or moves the cursor on by at least one record.
    for (;;) {
        Verdict V = Judge(Record);
        if (V == Verdict::End)
            return false;
        if (V == Verdict::Skip) {
            if (!GetNextRecord(Cluster, Sector, Record, Index))
                return false;
            continue;
        }
        if (!IsLongNameRecord(Record)) {
            Name = TFATAnalyser::ShortName(Record);
            return true;
        }
        std::string LongName;
        LongNameRun Run;
        if (!ReadLongName(Cluster, Sector, LongName, Record, Index, &Run)) {
            // Not the start of a run (a stray record), or the cursor ended inside one.
            Name = TFATAnalyser::ShortName(Record);
            return true;
        }
        if (Run.Overflow) {
            // Longer than 20 records: no long name is that long; the rest of the run is
            // passed over and its entry shows its short name.
            while (IsRunRecord(Record) && Record[LDIR_Chksum] == Run.Checksum)
                if (!GetNextRecord(Cluster, Sector, Record, Index))
                    return false;
            continue;
        }
        // A run followed by another run, the directory's end or a skipped record has no entry
        // of its own: what follows is judged afresh.
        if (Judge(Record) != Verdict::Take || IsLongNameRecord(Record))
            continue;
        // A run that does not belong to the entry after it is dropped.
        Name = !LongName.empty() && RunBelongsTo(Run, Record) ? LongName : TFATAnalyser::ShortName(Record);
        return true;
    }
}

} // namespace stickmend
