#include "devices/TPartitionWalk.h"

#include "sector/Log.h"

#include <string>

namespace stickmend {

namespace {

uint32_t Load32(const uint8_t* P) {
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

} // namespace

TPartitionWalk::TPartitionWalk(SectorReader Read, PartitionHandler OnFATPartition)
    : Read(std::move(Read)), OnFATPartition(std::move(OnFATPartition)) {}

bool TPartitionWalk::IsFATType(uint8_t Type) {
    switch (Type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

bool TPartitionWalk::IsExtendedType(uint8_t Type) { return Type == 0x05 || Type == 0x0F; }

void TPartitionWalk::Walk(uint32_t TableSector, uint32_t ExtendedBase) {
    TablesRead.clear();
    Links = 0;
    RepeatSeen = LimitHit = false;
    Scan(TableSector, ExtendedBase);
}

void TPartitionWalk::Scan(uint32_t TableSector, uint32_t ExtendedBase) {
    // A table read before means the chain leads back on itself: that branch ends here.
    if (!TablesRead.insert(TableSector).second) {
        RepeatSeen = true;
        Log("partition table at sector " + std::to_string(TableSector) +
                " was read before; the extended chain ends there", 1);
        return;
    }
    uint8_t Table[512];
    if (!Read(TableSector, Table))
        return;
    for (unsigned I = 0; I < 4; ++I) {
        const uint8_t* Entry = Table + EntryOffset + I * EntrySize;
        if (IsFATType(Entry[EntryType]) || Entry[EntryType] == ExFATType)
            OnFATPartition(TableSector + Load32(Entry + EntryFirst), Load32(Entry + EntryCount),
                           Entry[EntryType]);
    }
    for (unsigned I = 0; I < 4; ++I) {
        const uint8_t* Entry = Table + EntryOffset + I * EntrySize;
        if (!IsExtendedType(Entry[EntryType]))
            continue;
        if (Links >= MaxLinks) {
            LimitHit = true;
            Log("more than " + std::to_string(MaxLinks) +
                    " extended partition links; the chain ends there", 1);
            return;
        }
        ++Links;
        uint32_t S = Load32(Entry + EntryFirst);
        if (ExtendedBase == 0)
            Scan(S, S);
        else
            Scan(ExtendedBase + S, ExtendedBase);
    }
}

} // namespace stickmend
