// Boot-sector fields after the published FAT format (BPB offsets); FAT type by cluster count.
#include "fat/FATBootSector.h"

#include "volume/LittleEndian.h"

#include <algorithm>
#include <cstdint>

namespace stickmend {

namespace {

bool PowerOfTwo(unsigned Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

// This accepts a short jump (EB, any offset, then 90) or a near jump (E9).
bool HasJumpInstruction(const uint8_t* S) { return (S[0] == 0xEB && S[2] == 0x90) || S[0] == 0xE9; }

} // namespace

// Sector counts are multiplied by Scale, so they are kept in SectorBytes units rather than in the
// volume's own sector size. Scale keeps its default when BytesPerSector is not supported.
FATBootSector::FATBootSector(const uint8_t* S) {
    JumpInstruction = HasJumpInstruction(S + BS_jmpBoot);
    BytesPerSector = Load16(S + BPB_BytsPerSec);
    if (SupportedSectorSize(BytesPerSector))
        Scale = BytesPerSector / SectorBytes;
    SectorsPerClusterField = S[BPB_SecPerClus];
    SectorsPerCluster = uint32_t(SectorsPerClusterField) * Scale;
    ReservedSectors = uint32_t(Load16(S + BPB_RsvdSecCnt)) * Scale;
    NumberOfFATs = S[BPB_NumFATs];
    RootEntries = Load16(S + BPB_RootEntCnt);
    Media = S[BPB_Media];
    FATSize16 = Load16(S + BPB_FATSz16);
    FATSize = uint64_t(FATSize16 != 0 ? FATSize16 : Load32(S + BPB_FATSz32)) * Scale;
    const uint16_t TotalSectors16 = Load16(S + BPB_TotSec16);
    TotalSectors = uint64_t(TotalSectors16 != 0 ? TotalSectors16 : Load32(S + BPB_TotSec32)) * Scale;
    RootCluster = Load32(S + BPB_RootClus);
    BackupField = Load16(S + BPB_BkBootSec);
    // The root region fills whole sectors of the volume's own size.
    if (BytesPerSector != 0)
        RootDirSectors = (uint32_t(RootEntries) * 32 + BytesPerSector - 1) / BytesPerSector * Scale;
    FirstDataSector = uint64_t(NumberOfFATs) * FATSize + ReservedSectors + RootDirSectors;
    // When the data region is empty or the cluster size is zero, ClusterCount stays 0 and FATType
    // keeps its default.
    if (SectorsPerCluster != 0 && TotalSectors > FirstDataSector)
        ClusterCount = static_cast<uint32_t>(std::min<uint64_t>((TotalSectors - FirstDataSector) / SectorsPerCluster, UINT32_MAX));
    if (ClusterCount != 0)
        FATType = FATTypeOfClusters(ClusterCount);
    // FAT32 keeps the label at a different offset. The label ends at the first zero byte or after
    // 11 bytes, and trailing spaces are kept.
    const uint8_t* L = S + (FATType == 3 ? BS_VolLab32 : BS_VolLab16);
    size_t Length = 0;
    while (Length < 11 && L[Length] != 0)
        ++Length;
    Label.assign(reinterpret_cast<const char*>(L), Length);
}

uint8_t FATBootSector::FATTypeOfClusters(uint32_t Clusters) {
    // 4084 clusters give FAT12, 4085 give FAT16, and 65525 give FAT32.
    return Clusters < 4085 ? 1 : Clusters < 65525 ? 2 : 3;
}

bool FATBootSector::ValidSectorsPerCluster(uint32_t Value) { return Value <= 128 && PowerOfTwo(Value); }

bool FATBootSector::SupportedSectorSize(uint32_t Bytes) { return PowerOfTwo(Bytes) && Bytes >= 512 && Bytes <= 4096; }

bool FATBootSector::StartsLikeBootSector(const uint8_t* S) {
    return HasJumpInstruction(S) && SupportedSectorSize(Load16(S + BPB_BytsPerSec));
}

bool FATBootSector::ValidClusterSize() const {
    return SupportedSectorSize(BytesPerSector) && ValidSectorsPerCluster(SectorsPerClusterField);
}

bool FATBootSector::LooksLikeBootSector() const {
    // The media byte must be 0xF0 or in the range 0xF8 to 0xFF.
    return JumpInstruction && ValidClusterSize() && ReservedSectors >= 1 && NumberOfFATs >= 1 && NumberOfFATs <= 4 &&
           (Media == 0xF0 || Media >= 0xF8);
}

bool FATBootSector::PassesMountChecks() const {
    if (!ValidClusterSize() || TotalSectors < FirstDataSector)
        return false;
    // On FAT32 the root must be a data cluster, numbered from 2 to ClusterCount + 1.
    return FATType != 3 || (RootCluster >= 2 && uint64_t(RootCluster) <= uint64_t(ClusterCount) + 1);
}

bool FATBootSector::Plausible() const {
    if (!JumpInstruction || !ValidClusterSize() ||
        ReservedSectors == 0 || NumberOfFATs == 0 || NumberOfFATs > 4 ||
        (Media != 0xF0 && Media < 0xF8) || FATSize == 0 || ClusterCount == 0)
        return false;
    // Entries of one FAT copy, entries 0 and 1 included.
    const uint64_t FatBytes = uint64_t(FATSize) * SectorBytes;
    // FAT12 packs two entries into three bytes, so 1536 FAT bytes hold 1024 FAT12 entries, 768
    // FAT16 entries or 384 FAT32 entries.
    const uint64_t Entries = FATType == 1 ? FatBytes * 2 / 3 : FATType == 2 ? FatBytes / 2 : FatBytes / 4;
    if (Entries < uint64_t(ClusterCount) + 2)
        return false;
    if (FATType == 3)
        return FATSize16 == 0 && RootEntries == 0 && RootCluster >= 2 &&
               uint64_t(RootCluster) <= uint64_t(ClusterCount) + 1;
    // FAT12 and FAT16 need a 16-bit FAT size and a fixed root region.
    return FATSize16 != 0 && RootEntries != 0;
}

uint64_t FATBootSector::RootDirectorySector() const {
    if (FATType == 3)
        return FirstDataSector + uint64_t(RootCluster - 2) * SectorsPerCluster;
    // The fixed root region follows the reserved sectors and every FAT copy.
    return uint64_t(NumberOfFATs) * FATSize + ReservedSectors;
}

bool FATBootSector::NamesBackup() const {
    // The backup has to be a nonzero sector inside the reserved region; 0xFFFF counts as no
    // backup.
    return BackupField != 0 && BackupField != 0xFFFF && uint64_t(BackupField) * Scale < ReservedSectors;
}

uint32_t FATBootSector::BackupSector() const {
    if (FATType != 3)
        return 0;
    return (NamesBackup() ? BackupField : DefaultBackupSector) * Scale;
}

uint32_t FATBootSector::BackupSectorOfDamaged() const {
    // FAT32 is recognised by the zero 16-bit FAT size instead of FATType, because FATType depends
    // on a cluster count that damage can distort.
    return (FATSize16 == 0 && NamesBackup() ? BackupField : DefaultBackupSector) * Scale;
}

bool FATBootSector::FATStartMatches(const uint8_t* FATSector) const {
    if (FATSector[0] != Media)
        return false;
    // The first FAT byte repeats the media byte; the next byte is all ones, but on FAT12 only its
    // low four bits belong to entry 0.
    return FATType == 1 ? (FATSector[1] & 0x0F) == 0x0F : FATSector[1] == 0xFF;
}

} // namespace stickmend
