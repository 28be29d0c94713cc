#pragma once
// The 32-byte directory record and the long-name record of the FAT format (Microsoft, "FAT:
// General Overview of On-Disk Format"), read through named offsets.
#include "volume/LittleEndian.h"

#include <cstddef>
#include <cstdint>

namespace stickmend::dirrec {

constexpr size_t RecordSize = 32;

// Short entry.
constexpr size_t DIR_Name = 0;          // 8 + 3 bytes, blank-padded
constexpr size_t DIR_NameLength = 11;
constexpr size_t DIR_Attr = 11;         // 1
constexpr size_t DIR_NTRes = 12;        // 1, case bits of an 8.3 name without a long name
constexpr size_t DIR_FstClusHI = 20;    // 2
constexpr size_t DIR_WrtTime = 22;      // 2
constexpr size_t DIR_WrtDate = 24;      // 2
constexpr size_t DIR_FstClusLO = 26;    // 2
constexpr size_t DIR_FileSize = 28;     // 4

// Long-name record.
constexpr size_t LDIR_Ord = 0;          // sequence byte
constexpr size_t LDIR_Name1 = 1;        // 5 UTF-16 characters
constexpr size_t LDIR_Chksum = 13;      // checksum of the short entry's 11 name bytes
constexpr size_t LDIR_Name2 = 14;       // 6 characters
constexpr size_t LDIR_FstClusLO = 26;   // 2, always 0
constexpr size_t LDIR_Name3 = 28;       // 2 characters
constexpr unsigned LongNameChars = 13;  // characters per long-name record

constexpr uint8_t EndMarker = 0x00;     // first byte: no further entries
constexpr uint8_t DeletedMarker = 0xE5; // first byte: deleted entry
constexpr uint8_t EscapedE5 = 0x05;     // first byte of a live name that starts with 0xE5
constexpr uint8_t LowerCaseBase = 0x08;      // DIR_NTRes: base name shown in lower case
constexpr uint8_t LowerCaseExtension = 0x10; // DIR_NTRes: extension shown in lower case
constexpr uint8_t AttrVolumeLabel = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrLongName = 0x0F;  // exactly this value
constexpr uint8_t LastLongEntry = 0x40; // sequence bit of the record stored first

inline uint8_t Attributes(const uint8_t* R) { return R[DIR_Attr]; }
inline bool IsLongNameRecord(const uint8_t* R) { return R[DIR_Attr] == AttrLongName; }
inline bool IsDeleted(const uint8_t* R) { return R[0] == DeletedMarker; }
inline bool IsDirectory(const uint8_t* R) { return (R[DIR_Attr] & AttrDirectory) != 0; }
// The first cluster of a short entry on a volume of FATType (1 FAT12, 2 FAT16, 3 FAT32): the
// high word at offset 20 belongs to it on FAT32 only; FAT12 and FAT16 drivers leave that
// word to other uses (access rights, extended attributes), and it is not part of the number.
inline uint32_t FirstCluster(const uint8_t* R, uint8_t FATType) {
    const uint32_t High = FATType == 3 ? uint32_t(Load16(R + DIR_FstClusHI)) << 16 : 0u;
    return High | Load16(R + DIR_FstClusLO);
}
inline uint16_t WriteTime(const uint8_t* R) { return Load16(R + DIR_WrtTime); }
inline uint16_t WriteDate(const uint8_t* R) { return Load16(R + DIR_WrtDate); }
inline uint32_t FileSize(const uint8_t* R) { return Load32(R + DIR_FileSize); }

// The long-name checksum of an 11-byte short name whose first byte is taken as First.
inline uint8_t ShortNameChecksum(uint8_t First, const uint8_t* Name11) {
    uint8_t Sum = First;
    for (size_t I = 1; I < DIR_NameLength; ++I)
        Sum = static_cast<uint8_t>(((Sum & 1) << 7) + (Sum >> 1) + Name11[I]);
    return Sum;
}
inline uint8_t ShortNameChecksum(const uint8_t* Name11) { return ShortNameChecksum(Name11[0], Name11); }

} // namespace stickmend::dirrec
