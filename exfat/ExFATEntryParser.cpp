/*
 * Turns a buffer of 32-byte exFAT directory entries into entry sets plus the root folder's bitmap,
 * up-case and label entries. Parse steps entry by entry. At a file entry it hands over to ReadSet,
 * which gathers the secondaries that follow and checks count, checksum, stream, names, hash and
 * lengths. ReadSet returns how many entries to skip. Live sets are always kept with their first
 * problem noted; deleted ones only when sound. SetChecksum and NameHash are the rotating sums
 * ReadSet compares with stored values.
 */
#include "exfat/ExFATEntryParser.h"

#include "exfat/ExFATUpCase.h"
#include "exfat/LittleEndian.h"
#include "fat/DisplayName.h"

#include <vector>

namespace stickmend {

using exfat::Load16;
using exfat::Load32;
using exfat::Load64;

namespace {

// File entry fields.
constexpr size_t OffSecondaryCount = 1;
constexpr size_t OffSetChecksum = 2;
constexpr size_t OffAttributes = 4;
constexpr size_t OffCreated = 8;
constexpr size_t OffModified = 12;
constexpr size_t OffAccessed = 16;
constexpr size_t OffCreated10ms = 20;
constexpr size_t OffModified10ms = 21;
constexpr size_t OffCreatedUtc = 22;
constexpr size_t OffModifiedUtc = 23;
constexpr size_t OffAccessedUtc = 24;
// Stream extension fields.
constexpr size_t OffFlags = 1;
constexpr size_t OffNameLength = 3;
constexpr size_t OffNameHash = 4;
constexpr size_t OffValidDataLength = 8;
constexpr size_t OffFirstCluster = 20;
constexpr size_t OffDataLength = 24;
// File name entry: 15 UTF-16 units from byte 2.
constexpr size_t OffNameUnits = 2;
// Allocation bitmap and up-case table entries.
constexpr size_t OffBitmapFlags = 1;
constexpr size_t OffTableChecksum = 4;
// Volume label entry.
constexpr size_t OffLabelLength = 1;
constexpr size_t OffLabel = 2;
constexpr unsigned MaxLabelUnits = 11;

// A secondary entry has bit 6 of its type set (0x40-0x7F deleted, 0xC0-0xFF in use).
bool IsSecondary(uint8_t Type, bool Live) {
    // Live is matched too, so a live set never takes a deleted entry as its own, and a deleted set
    // never takes a live one.
    return (Type & 0x40) != 0 && ((Type & ExFATEntryParser::InUseBit) != 0) == Live;
}

ExFATTimestamp Stamp(const uint8_t* E, size_t Packed, size_t TenMs, size_t Utc) {
    ExFATTimestamp T;
    T.Packed = Load32(E + Packed);
    // Offset 0 is the type byte, never a time field, so 0 serves as "no 10 ms field"; the access
    // time has none.
    T.TenMs = TenMs ? E[TenMs] : 0;
    T.UtcOffset = E[Utc];
    return T;
}

// Reads the set whose file entry is entry I of Count. Returns the entries it takes (the file
// entry included); 0 when a deleted set is not accepted.
size_t ReadSet(const uint8_t* Buffer, size_t I, size_t Count, const ExFATUpCase& UpCase,
               ExFATEntrySet& Set) {
    const uint8_t* E = Buffer + I * ExFATEntryParser::EntryBytes;
    const bool Live = (E[0] & ExFATEntryParser::InUseBit) != 0;
    Set.InUse = Live;
    Set.Offset = I * ExFATEntryParser::EntryBytes;
    Set.SecondaryCount = E[OffSecondaryCount];
    Set.StoredChecksum = Load16(E + OffSetChecksum);
    Set.Attributes = Load16(E + OffAttributes);
    Set.Created = Stamp(E, OffCreated, OffCreated10ms, OffCreatedUtc);
    Set.Modified = Stamp(E, OffModified, OffModified10ms, OffModifiedUtc);
    Set.Accessed = Stamp(E, OffAccessed, 0, OffAccessedUtc);

    // The secondary entries that follow, as many as the count names and the buffer holds.
    size_t Wanted = Set.SecondaryCount;
    const bool CountValid = Wanted >= ExFATEntryParser::MinSecondaryCount &&
                            Wanted <= ExFATEntryParser::MaxSecondaryCount;
    if (!CountValid) {
        if (!Live)
            return 0;
        // A live set with a wrong count still takes up to 18 secondaries, so what can be read of
        // it is listed.
        Wanted = ExFATEntryParser::MaxSecondaryCount;
    }
    size_t Taken = 0;
    // Stops at the first entry that is not a matching secondary, or at the buffer's end.
    while (Taken < Wanted && I + 1 + Taken < Count &&
           IsSecondary(Buffer[(I + 1 + Taken) * ExFATEntryParser::EntryBytes], Live))
        ++Taken;
    if (!Live && Taken < Wanted)
        return 0;

    const uint8_t* Stream = nullptr;
    // OR-ing in bit 7 lets a deleted stream entry (0x40) match too. The stream must come right
    // after the file entry.
    if (Taken >= 1 && (E[ExFATEntryParser::EntryBytes] | ExFATEntryParser::InUseBit) == ExFATEntryParser::TypeStream)
        Stream = E + ExFATEntryParser::EntryBytes;
    std::vector<uint16_t> Units;
    if (Stream) {
        Set.Flags = Stream[OffFlags];
        Set.NameLength = Stream[OffNameLength];
        Set.NameHash = Load16(Stream + OffNameHash);
        Set.ValidDataLength = Load64(Stream + OffValidDataLength);
        Set.FirstCluster = Load32(Stream + OffFirstCluster);
        Set.DataLength = Load64(Stream + OffDataLength);
        // Names start at the third entry. A name of 20 units takes 15 from one entry and 5 from
        // the next; an entry that is not a name entry ends the gathering early.
        for (size_t K = 2; K <= Taken && Units.size() < Set.NameLength; ++K) {
            const uint8_t* N = E + K * ExFATEntryParser::EntryBytes;
            if ((N[0] | ExFATEntryParser::InUseBit) != ExFATEntryParser::TypeName)
                break;
            for (unsigned U = 0; U < ExFATEntryParser::NameUnitsPerEntry && Units.size() < Set.NameLength; ++U)
                Units.push_back(Load16(N + OffNameUnits + 2 * U));
        }
    }
    // Complete needs every expected piece: the full count taken, a stream, and exactly NameLength
    // units.
    Set.Complete = Stream && Set.NameLength > 0 && Units.size() == Set.NameLength && Taken == Wanted && CountValid;
    // For a deleted set the type bytes are taken with bit 7 set back, so the sum stored while it
    // was live can match.
    Set.ChecksumOk = ExFATEntryParser::SetChecksum(E, Taken + 1, !Live) == Set.StoredChecksum;
    Set.HashOk = !Units.empty() && ExFATEntryParser::NameHash(Units.data(), Units.size(), UpCase) == Set.NameHash;
    Set.Name = Utf16ToUtf8(Units.data(), Units.size(), SIZE_MAX);

    // Only the first failing check is recorded, in the order count, checksum, stream, names, hash,
    // then lengths.
    if (!CountValid)
        Set.Problem = "the entry set's secondary count " + std::to_string(Set.SecondaryCount) + " is out of range";
    else if (!Set.ChecksumOk)
        Set.Problem = "the entry set's checksum does not match";
    else if (!Stream)
        Set.Problem = "the entry set has no stream extension entry";
    else if (!Set.Complete)
        Set.Problem = "the entry set lacks name entries";
    else if (!Set.HashOk)
        Set.Problem = "the name does not match its hash";
    else if (Set.ValidDataLength > Set.DataLength)
        Set.Problem = "the valid data length exceeds the data length";
    // A deleted set with any problem is rejected by returning 0, so Parse moves on by a single
    // entry.
    if (!Live && !Set.Sound())
        return 0;
    return Taken + 1;
}

} // namespace

uint16_t ExFATEntryParser::SetChecksum(const uint8_t* Entries, size_t Count, bool SetInUse) {
    uint16_t Sum = 0;
    for (size_t I = 0; I < Count * EntryBytes; ++I) {
        if (I == OffSetChecksum || I == OffSetChecksum + 1)
            continue;
        uint8_t B = Entries[I];
        // Only the type bytes, at offsets 0, 32, 64 and so on, get bit 7.
        if (SetInUse && I % EntryBytes == 0)
            B |= InUseBit;
        // The 16-bit sum is rotated right by one, then the byte is added.
        Sum = uint16_t(((Sum & 1) ? 0x8000u : 0u) + (Sum >> 1) + B);
    }
    return Sum;
}

uint16_t ExFATEntryParser::NameHash(const uint16_t* Units, size_t Count, const ExFATUpCase& UpCase) {
    uint16_t Hash = 0;
    for (size_t I = 0; I < Count; ++I) {
        // Each unit is up-cased first, so names differing only in case hash alike. Its low byte is
        // added before its high byte.
        const uint16_t U = UpCase.Upper(Units[I]);
        Hash = uint16_t(((Hash & 1) ? 0x8000u : 0u) + (Hash >> 1) + (U & 0xFF));
        Hash = uint16_t(((Hash & 1) ? 0x8000u : 0u) + (Hash >> 1) + (U >> 8));
    }
    return Hash;
}

ExFATDirectoryEntries ExFATEntryParser::Parse(const uint8_t* Buffer, size_t Length, const ExFATUpCase& UpCase,
                                              bool WithDeleted, bool StopAtEnd) {
    ExFATDirectoryEntries Out;
    // A partial entry at the end is dropped: for example, 100 bytes give 3 entries.
    const size_t Count = Length / EntryBytes;
    for (size_t I = 0; I < Count;) {
        const uint8_t* E = Buffer + I * EntryBytes;
        const uint8_t Type = E[0];
        if (Type == TypeEnd) {
            Out.EndSeen = true;
            // Without StopAtEnd, an end entry is stepped over, so a raw cluster is scanned whole.
            if (StopAtEnd)
                break;
            ++I;
            continue;
        }
        // Counts every entry other than an end entry that is looked at, recognised or not.
        ++Out.EntriesRead;
        // Only the first bitmap whose flags bit 0 is clear is taken. Its first cluster and length
        // sit at the same offsets, 20 and 24, as the stream's.
        if (Type == TypeBitmap && !Out.Bitmap.Present && (E[OffBitmapFlags] & 1) == 0) {
            Out.Bitmap = {Load32(E + OffFirstCluster), Load64(E + OffDataLength), 0, true};
        } else if (Type == TypeUpCase && !Out.UpCase.Present) {
            Out.UpCase = {Load32(E + OffFirstCluster), Load64(E + OffDataLength), Load32(E + OffTableChecksum), true};
        } else if (Type == TypeLabel && !Out.HasLabel) {
            uint16_t Units[MaxLabelUnits];
            // The length is clamped to 11 units, the most the entry holds.
            const unsigned N = E[OffLabelLength] < MaxLabelUnits ? E[OffLabelLength] : MaxLabelUnits;
            for (unsigned U = 0; U < N; ++U)
                Units[U] = Load16(E + OffLabel + 2 * U);
            Out.Label = Utf16ToUtf8(Units, N, SIZE_MAX);
            Out.HasLabel = true;
        } else if ((Type | InUseBit) == TypeFile && ((Type & InUseBit) || WithDeleted)) {
            ExFATEntrySet Set;
            if (const size_t Taken = ReadSet(Buffer, I, Count, UpCase, Set)) {
                Out.Sets.push_back(std::move(Set));
                // The file entry was counted already; its secondaries are added here and skipped
                // over.
                Out.EntriesRead += Taken - 1;
                I += Taken;
                continue;
            }
        }
        // Unrecognised entries, and file entries ReadSet refused, advance by one, so a refused
        // set's secondaries are each looked at on their own.
        ++I;
    }
    return Out;
}

} // namespace stickmend
