// Boot-sector fields after the published FAT format (BPB offsets); FAT type by cluster count.
#include "fat/FATBootSector.h"

#include "volume/LittleEndian.h"

namespace stickmend {

namespace {

bool PowerOfTwo(unsigned Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

bool HasJumpInstruction(const uint8_t* S) { return (S[0] == 0xEB && S[2] == 0x90) || S[0] == 0xE9; }

} // namespace

FATBootSector::FATBootSector(const uint8_t* S) {
    JumpInstruction = HasJumpInstruction(S + BS_jmpBoot);
    BytesPerSector = Load16(S + BPB_BytsPerSec);
    SectorsPerCluster = S[BPB_SecPerClus];
    ReservedSectors = Load16(S + BPB_RsvdSecCnt);
    NumberOfFATs = S[BPB_NumFATs];
    RootEntries = Load16(S + BPB_RootEntCnt);
    Media = S[BPB_Media];
    FATSize16 = Load16(S + BPB_FATSz16);
    FATSize = FATSize16 != 0 ? FATSize16 : Load32(S + BPB_FATSz32);
    const uint16_t TotalSectors16 = Load16(S + BPB_TotSec16);
    TotalSectors = TotalSectors16 != 0 ? TotalSectors16 : Load32(S + BPB_TotSec32);
    RootCluster = Load32(S + BPB_RootClus);
    BackupField = Load16(S + BPB_BkBootSec);
    if (BytesPerSector != 0)
        RootDirSectors = (uint32_t(RootEntries) * 32 + BytesPerSector - 1) / BytesPerSector;
    FirstDataSector = uint64_t(NumberOfFATs) * FATSize + ReservedSectors + RootDirSectors;
    if (SectorsPerCluster != 0 && TotalSectors > FirstDataSector)
        ClusterCount = static_cast<uint32_t>((TotalSectors - FirstDataSector) / SectorsPerCluster);
    if (ClusterCount != 0)
        FATType = FATTypeOfClusters(ClusterCount);
    const uint8_t* L = S + (FATType == 3 ? BS_VolLab32 : BS_VolLab16);
    size_t Length = 0;
    while (Length < 11 && L[Length] != 0)
        ++Length;
    Label.assign(reinterpret_cast<const char*>(L), Length);
}

uint8_t FATBootSector::FATTypeOfClusters(uint32_t Clusters) {
    return Clusters < 4085 ? 1 : Clusters < 65525 ? 2 : 3;
}

bool FATBootSector::ValidSectorsPerCluster(uint32_t Value) { return Value <= 128 && PowerOfTwo(Value); }

bool FATBootSector::StartsLikeBootSector(const uint8_t* S) {
    return HasJumpInstruction(S) && Load16(S + BPB_BytsPerSec) == SectorBytes;
}

bool FATBootSector::LooksLikeBootSector() const {
    return JumpInstruction && PowerOfTwo(BytesPerSector) && BytesPerSector >= 512 && BytesPerSector <= 4096 &&
           ValidSectorsPerCluster(SectorsPerCluster) && ReservedSectors >= 1 && NumberOfFATs >= 1 && NumberOfFATs <= 4 &&
           (Media == 0xF0 || Media >= 0xF8);
}

bool FATBootSector::PassesMountChecks() const {
    if (BytesPerSector != SectorBytes || !ValidSectorsPerCluster(SectorsPerCluster) || TotalSectors < FirstDataSector)
        return false;
    return FATType != 3 || (RootCluster >= 2 && uint64_t(RootCluster) <= uint64_t(ClusterCount) + 1);
}

bool FATBootSector::Plausible() const {
    if (!JumpInstruction || BytesPerSector != SectorBytes || !ValidSectorsPerCluster(SectorsPerCluster) ||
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

bool FATBootSector::NamesBackup() const {
    return BackupField != 0 && BackupField != 0xFFFF && BackupField < ReservedSectors;
}

uint32_t FATBootSector::BackupSector() const {
    if (FATType != 3)
        return 0;
    return NamesBackup() ? BackupField : DefaultBackupSector;
}

uint32_t FATBootSector::BackupSectorOfDamaged() const {
    return FATSize16 == 0 && NamesBackup() ? BackupField : DefaultBackupSector;
}

bool FATBootSector::FATStartMatches(const uint8_t* FATSector) const {
    if (FATSector[0] != Media)
        return false;
    return FATType == 1 ? (FATSector[1] & 0x0F) == 0x0F : FATSector[1] == 0xFF;
}

} // namespace stickmend
