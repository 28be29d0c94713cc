/*
 * Builds the fallback up-case map, expands a volume's compressed table into a full 65536-unit map,
 * and computes the checksum the table's entry is compared with.
 */
#include "exfat/ExFATUpCase.h"

#include "exfat/LittleEndian.h"

namespace stickmend {

ExFATUpCase::ExFATUpCase() : Map(65536) {
    for (uint32_t U = 0; U < 65536; ++U)
        Map[U] = uint16_t(U);
    for (uint32_t U = 'a'; U <= 'z'; ++U)
        Map[U] = uint16_t(U - 0x20);
    // Latin-1 lower case from 0xE0 to 0xFE maps 0x20 down, for example 0xE9 to 0xC9, except 0xF7.
    for (uint32_t U = 0xE0; U <= 0xFE; ++U)
        if (U != 0xF7)
            Map[U] = uint16_t(U - 0x20);
}

bool ExFATUpCase::Load(const uint8_t* Data, size_t Length) {
    if (Length % 2 != 0 || Length == 0)
        return false;
    std::vector<uint16_t> Table(65536);
    uint32_t Next = 0;
    for (size_t I = 0; I < Length && Next < 65536; I += 2) {
        const uint16_t Unit = exfat::Load16(Data + I);
        // A 0xFFFF followed by a count maps that many units to themselves; a 0xFFFF that is the
        // last unit is stored as itself.
        if (Unit == 0xFFFF && I + 2 < Length) {
            const uint32_t Run = exfat::Load16(Data + I + 2);
            I += 2;
            if (Next + Run > 65536)
                return false;
            for (uint32_t K = 0; K < Run; ++K, ++Next)
                Table[Next] = uint16_t(Next);
            continue;
        }
        Table[Next++] = Unit;
    }
    for (; Next < 65536; ++Next)
        Table[Next] = uint16_t(Next);
    Map = std::move(Table);
    return true;
}

uint32_t ExFATUpCase::Checksum(const uint8_t* Data, size_t Length) {
    uint32_t Sum = 0;
    for (size_t I = 0; I < Length; ++I)
        Sum = ((Sum & 1) ? 0x80000000u : 0u) + (Sum >> 1) + Data[I];
    return Sum;
}

} // namespace stickmend
