#pragma once
#include "exfat/ExFATDirectoryEntries.h"

#include <cstddef>
#include <cstdint>

namespace stickmend {

class ExFATUpCase;

// Takes apart the 32-byte directory entries of a buffer: a whole folder's clusters read in
// order, or one raw cluster (the lost-data scan), which needs nothing of the volume but its
// up-case table.
class ExFATEntryParser {
public:
    static constexpr size_t EntryBytes = 32;
    static constexpr uint8_t TypeEnd = 0x00;
    static constexpr uint8_t TypeBitmap = 0x81;
    static constexpr uint8_t TypeUpCase = 0x82;
    static constexpr uint8_t TypeLabel = 0x83;
    static constexpr uint8_t TypeFile = 0x85;
    static constexpr uint8_t TypeStream = 0xC0;
    static constexpr uint8_t TypeName = 0xC1;
    static constexpr uint8_t InUseBit = 0x80;
    static constexpr unsigned NameUnitsPerEntry = 15;
    // A set has a stream and at least one name entry, and at most 17 more entries.
    static constexpr uint8_t MinSecondaryCount = 2;
    static constexpr uint8_t MaxSecondaryCount = 18;

    // Parses Length bytes (whole entries; a partial entry at the end is left). Live sets are
    // all listed: a set whose checksum fails, which misses its stream or name entries, or
    // whose NameHash does not match is listed with Problem set, never dropped. With
    // WithDeleted, deleted sets are listed too, but only when the checksum holds with the
    // InUse bits set back and the NameHash matches: bytes that merely look like a set stay out.
    // StopAtEnd: the parse ends at the first end-of-directory entry (a folder); without it
    // (a raw cluster) it goes on over the whole buffer.
    static ExFATDirectoryEntries Parse(const uint8_t* Buffer, size_t Length, const ExFATUpCase& UpCase,
                                       bool WithDeleted, bool StopAtEnd = true);

    // The SetChecksum over Count entries from Entries (the first entry's checksum field
    // left out); with SetInUse, every entry's type byte is taken with bit 7 set.
    static uint16_t SetChecksum(const uint8_t* Entries, size_t Count, bool SetInUse);
    // The NameHash of Units UTF-16 units, up-cased by UpCase.
    static uint16_t NameHash(const uint16_t* Units, size_t Count, const ExFATUpCase& UpCase);
};

} // namespace stickmend
