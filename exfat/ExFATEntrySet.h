#pragma once
#include "exfat/ExFATTimestamp.h"

#include <cstdint>
#include <string>

namespace stickmend {

// One file or folder as its directory entry set describes it: a file entry (0x85, or 0x05
// when deleted), a stream extension (0xC0 / 0x40) and file name entries (0xC1 / 0x41).
struct ExFATEntrySet {
    static constexpr uint16_t AttrReadOnly = 0x01;
    static constexpr uint16_t AttrHidden = 0x02;
    static constexpr uint16_t AttrSystem = 0x04;
    static constexpr uint16_t AttrDirectory = 0x10;
    static constexpr uint16_t AttrArchive = 0x20;
    static constexpr uint8_t FlagAllocationPossible = 0x01;
    static constexpr uint8_t FlagNoFatChain = 0x02;

    std::string Name;              // UTF-8, from the name entries (NameLength units)
    uint16_t Attributes = 0;
    ExFATTimestamp Created, Modified, Accessed;
    uint8_t Flags = 0;             // the stream's general secondary flags
    uint8_t NameLength = 0;        // UTF-16 units
    uint16_t NameHash = 0;         // as stored
    uint64_t ValidDataLength = 0;
    uint32_t FirstCluster = 0;
    uint64_t DataLength = 0;
    uint16_t StoredChecksum = 0;
    uint8_t SecondaryCount = 0;
    bool InUse = true;             // a live set (type bytes with bit 7 set)
    bool ChecksumOk = false;       // SetChecksum holds (for a deleted set: with the InUse bits set back)
    bool HashOk = false;           // NameHash matches the up-cased name
    bool Complete = false;         // a stream entry and every name entry were there
    size_t Offset = 0;             // byte offset of the file entry in the parsed buffer
    // Why the set is not to be trusted, in words; empty for a sound set.
    std::string Problem;

    bool IsDirectory() const { return (Attributes & AttrDirectory) != 0; }
    bool NoFatChain() const { return (Flags & FlagNoFatChain) != 0; }
    bool Sound() const { return Problem.empty(); }
};

} // namespace stickmend
