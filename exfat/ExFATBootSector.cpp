/*
 * Decodes a 512-byte exFAT boot sector into fields and judges whether they describe a readable
 * volume. The constructor loads every field little-endian without checking anything. Problem then
 * runs its checks in a fixed order and returns the first failure in words, so a sector with
 * several faults reports only one.
 */
#include "exfat/ExFATBootSector.h"

#include "exfat/LittleEndian.h"

#include <cstring>

namespace stickmend {

using exfat::Load16;
using exfat::Load32;
using exfat::Load64;

ExFATBootSector::ExFATBootSector(const uint8_t* S) {
    Signature = S[OffBootSignature] == 0x55 && S[OffBootSignature + 1] == 0xAA;
    NameMatches = NamesExFAT(S);
    PartitionOffset = Load64(S + OffPartitionOffset);
    VolumeLength = Load64(S + OffVolumeLength);
    FatOffset = Load32(S + OffFatOffset);
    FatLength = Load32(S + OffFatLength);
    ClusterHeapOffset = Load32(S + OffClusterHeapOffset);
    ClusterCount = Load32(S + OffClusterCount);
    RootCluster = Load32(S + OffFirstClusterOfRoot);
    SerialNumber = Load32(S + OffVolumeSerialNumber);
    Revision = Load16(S + OffFileSystemRevision);
    VolumeFlags = Load16(S + OffVolumeFlags);
    BytesPerSectorShift = S[OffBytesPerSectorShift];
    SectorsPerClusterShift = S[OffSectorsPerClusterShift];
    NumberOfFats = S[OffNumberOfFats];
    PercentInUse = S[OffPercentInUse];
}

bool ExFATBootSector::NamesExFAT(const uint8_t* Sector) {
    return std::memcmp(Sector + OffFileSystemName, "EXFAT   ", 8) == 0;
}

std::string ExFATBootSector::Problem() const {
    if (!NameMatches)
        return "the boot sector does not name the file system \"EXFAT\"";
    if (!Signature)
        return "the boot sector has no boot signature (55 AA)";
    if (BytesPerSectorShift < 9 || BytesPerSectorShift > 12)
        return "the sector size shift " + std::to_string(BytesPerSectorShift) + " is not 9 to 12";
    // Sector shift 9 with cluster shift 17 adds up to 26, a 64 MiB cluster, and fails.
    if (unsigned(BytesPerSectorShift) + SectorsPerClusterShift > MaxClusterShift)
        return "the cluster size shift " + std::to_string(SectorsPerClusterShift) +
               " makes clusters larger than 32 MiB";
    if (NumberOfFats != 1 && NumberOfFats != 2)
        return "the number of FATs " + std::to_string(NumberOfFats) + " is not 1 or 2";
    if (FatOffset < 24)
        return "the FAT starts inside the boot regions (sector " + std::to_string(FatOffset) + ")";
    if (FatLength == 0)
        return "the FAT has no sectors";
    // Clusters are numbered from 2, so the highest is ClusterCount + 1; this keeps it at or below
    // MaxClusterCount.
    if (ClusterCount == 0 || ClusterCount > MaxClusterCount - 1)
        return "the cluster count " + std::to_string(ClusterCount) + " is out of range";
    const uint64_t FatEnd = uint64_t(FatOffset) + uint64_t(FatLength) * NumberOfFats;
    if (FatEnd > ClusterHeapOffset)
        return "the FAT runs into the cluster heap";
    // Entries 0 and 1 are reserved, so the FAT needs ClusterCount + 2 four-byte entries. For
    // example, 1000 clusters need 4008 bytes, which 8 sectors of 512 bytes (4096) hold.
    if ((uint64_t(ClusterCount) + 2) * 4 > (uint64_t(FatLength) << BytesPerSectorShift))
        return "the FAT is too short for the cluster count";
    // Measured in sectors: the cluster count shifted by SectorsPerClusterShift gives the heap's
    // length in sectors.
    const uint64_t HeapEnd = uint64_t(ClusterHeapOffset) + (uint64_t(ClusterCount) << SectorsPerClusterShift);
    // The first bound keeps VolumeBytes, a shift by at most 12, from overflowing 64 bits.
    if (VolumeLength > (UINT64_MAX >> 12) || HeapEnd > VolumeLength)
        return "the cluster heap ends after the volume's last sector";
    // Cluster numbers run from 2 to ClusterCount + 1.
    if (RootCluster < 2 || uint64_t(RootCluster) > uint64_t(ClusterCount) + 1)
        return "the root folder's cluster " + std::to_string(RootCluster) + " is not a cluster of the volume";
    return {};
}

} // namespace stickmend
