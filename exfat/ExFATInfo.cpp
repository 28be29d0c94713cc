// How a mounted exFAT volume describes itself to the command line's info: its boot sector's
// geometry, the clusters in use, the label and the boot region mounted.
#include "exfat/TExFATdrive.h"

#include <cstdio>
#include <string>
#include <vector>

namespace stickmend {

// Builds the info list from the mounted volume, or an empty list when none is mounted. Through
// Num, a number's display text and its value are the same decimal string.
std::vector<TCustomDrive::Fact> TExFATdrive::Describe() const {
    if (!Volume)
        return {};
    using K = Fact::Kind;
    auto Num = [](const char* Label, const char* Key, uint64_t N) {
        return Fact{Label, Key, K::Number, std::to_string(N), std::to_string(N)};
    };
    const ExFATVolume& X = *Volume;
    const ExFATBootSector& B = X.Boot();
    const uint64_t Used = X.UsedClusters();
    char Serial[16];
    // The serial is printed as two 16-bit hex halves, e.g. 0x1234ABCD gives "1234-ABCD"; the
    // 16-byte buffer holds those 9 characters and the terminator.
    std::snprintf(Serial, sizeof Serial, "%04X-%04X", B.SerialNumber >> 16, B.SerialNumber & 0xFFFF);
    char Revision[16];
    // The high byte is the major revision and the low byte is two minor digits: 0x0100 prints
    // "1.00".
    std::snprintf(Revision, sizeof Revision, "%u.%02u", B.Revision >> 8, B.Revision & 0xFF);
    const std::string Boot = X.BootRegion.FromBackup ? "backup" : "main";
    // "clusters in use" is a number only when the volume has an allocation bitmap; otherwise it is
    // an Unknown fact with an empty value and an explanatory text.
    return {
        Num("bytes per sector", "bytes_per_sector", B.BytesPerSector()),
        Num("sectors per cluster", "sectors_per_cluster", 1u << B.SectorsPerClusterShift),
        Num("bytes per cluster", "bytes_per_cluster", B.BytesPerCluster()),
        Num("cluster count", "cluster_count", B.ClusterCount),
        Num("usable clusters", "usable_clusters", X.UsableClusters),
        X.HasBitmap ? Num("clusters in use", "used_clusters", Used)
                    : Fact{"clusters in use", "used_clusters", K::Unknown, "", "unknown (no allocation bitmap)"},
        Num("total sectors", "total_sectors", B.VolumeLength),
        Num("fat offset", "fat_offset", B.FatOffset),
        Num("sectors per fat", "sectors_per_fat", B.FatLength),
        Num("number of fats", "fats", B.NumberOfFats),
        Num("cluster heap offset", "cluster_heap_offset", B.ClusterHeapOffset),
        Num("root cluster", "root_cluster", B.RootCluster),
        {"serial number", "serial_number", K::Text, Serial, Serial},
        {"revision", "revision", K::Text, Revision, Revision},
        {"label", "label", K::Text, X.Label, X.Label},
        {"boot region", "boot_region", K::Text, Boot, Boot},
        {"boot checksum", "boot_checksum_ok", K::Flag, X.BootRegion.ChecksumOk ? "true" : "false",
         X.BootRegion.ChecksumOk ? "matches" : "does not match"},
    };
}

uint64_t TExFATdrive::VolumeBytes() const {
    // The volume length in sectors times bytes per sector, multiplied in 64 bits; 0 when nothing
    // is mounted.
    return Volume ? Volume->Boot().VolumeLength * uint64_t(Volume->Boot().BytesPerSector()) : 0;
}

// Falls back to 512 bytes when no volume is mounted.
uint32_t TExFATdrive::VolumeSectorBytes() const { return Volume ? Volume->Boot().BytesPerSector() : 512; }

TCustomDrive::ClusterSpan TExFATdrive::Clusters() const {
    if (!Volume)
        return {};
    // With no volume the span is empty; otherwise the counted and usable cluster numbers each fill
    // two of its fields.
    const uint64_t Counted = Volume->Boot().ClusterCount;
    // The FAT of an exFAT volume has an entry for every cluster the boot sector counts.
    return {Counted, Volume->UsableClusters, Counted, Volume->UsableClusters};
}

} // namespace stickmend
