// Boot-sector fields after the published FAT format (BPB offsets); FAT type by cluster count.
#include "fat/FATBootSector.h"

namespace stickmend {

namespace {

uint16_t Ld16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Ld32(const uint8_t* P) {
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
bool PowerOfTwo(unsigned Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

} // namespace

FATBootSector::FATBootSector(const uint8_t* S) {
    JumpInstruction = (S[0] == 0xEB && S[2] == 0x90) || S[0] == 0xE9;
    BytesPerSector = Ld16(S + 11);
    SectorsPerCluster = S[13];
    ReservedSectors = Ld16(S + 14);
    NumberOfFATs = S[16];
    RootEntries = Ld16(S + 17);
    Media = S[21];
    FATSize16 = Ld16(S + 22);
    FATSize = FATSize16 != 0 ? FATSize16 : Ld32(S + 36);
    TotalSectors = Ld16(S + 19) != 0 ? Ld16(S + 19) : Ld32(S + 32);
    RootCluster = Ld32(S + 44);
    BackupField = Ld16(S + 50);
    if (BytesPerSector != 0)
        RootDirSectors = (uint32_t(RootEntries) * 32 + BytesPerSector - 1) / BytesPerSector;
    FirstDataSector = uint64_t(NumberOfFATs) * FATSize + ReservedSectors + RootDirSectors;
    if (SectorsPerCluster != 0 && TotalSectors > FirstDataSector)
        ClusterCount = static_cast<uint32_t>((TotalSectors - FirstDataSector) / SectorsPerCluster);
    if (ClusterCount != 0)
        FATType = ClusterCount < 4085 ? 1 : ClusterCount < 65525 ? 2 : 3;
    const uint8_t* L = S + (FATType == 3 ? 71 : 43);
    size_t Length = 0;
    while (Length < 11 && L[Length] != 0)
        ++Length;
    Label.assign(reinterpret_cast<const char*>(L), Length);
}

bool FATBootSector::Plausible() const {
    if (!JumpInstruction || BytesPerSector != SectorBytes || !PowerOfTwo(SectorsPerCluster) ||
        ReservedSectors == 0 || NumberOfFATs == 0 || NumberOfFATs > 4 ||
        (Media != 0xF0 && Media < 0xF8) || FATSize == 0 || ClusterCount == 0)
        return false;
    // Entries of one FAT copy, entries 0 and 1 included.
    const uint64_t FatBytes = uint64_t(FATSize) * SectorBytes;
    const uint64_t Entries = FATType == 1 ? FatBytes * 2 / 3 : FATType == 2 ? FatBytes / 2 : FatBytes / 4;
    if (Entries < uint64_t(ClusterCount) + 2)
        return false;
    if (FATType == 3)
        return FATSize16 == 0 && RootEntries == 0 && RootCluster >= 2 &&
               uint64_t(RootCluster) <= uint64_t(ClusterCount) + 1;
    return FATSize16 != 0 && RootEntries != 0;
}

uint64_t FATBootSector::RootDirectorySector() const {
    if (FATType == 3)
        return FirstDataSector + uint64_t(RootCluster - 2) * SectorsPerCluster;
    return uint64_t(NumberOfFATs) * FATSize + ReservedSectors;
}

uint32_t FATBootSector::BackupSector() const {
    if (FATType != 3)
        return 0;
    if (BackupField != 0 && BackupField != 0xFFFF && BackupField < ReservedSectors)
        return BackupField;
    return DefaultBackupSector;
}

bool FATBootSector::FATStartMatches(const uint8_t* FATSector) const {
    if (FATSector[0] != Media)
        return false;
    return FATType == 1 ? (FATSector[1] & 0x0F) == 0x0F : FATSector[1] == 0xFF;
}

} // namespace stickmend
