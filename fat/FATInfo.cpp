// How a mounted FAT volume describes itself to the command line's info: its boot sector's
// geometry, the clusters walks keep to, the FAT copy read and the boot sector mounted.
#include "fat/TFATdrive.h"

#include <string>
#include <vector>

namespace stickmend {

namespace {

// The usable cluster count, with the reason when the boot sector counts more.
std::string UsableText(const TFATdrive& D) {
    std::string Text = std::to_string(D.UsableClusters);
    if (D.UsableClusters < D.ClusterCount)
        Text += std::string(" (the boot sector counts ") + std::to_string(D.ClusterCount) + "; " +
                (D.FATClusters <= D.SourceClusters ? "the FAT has entries for only " + std::to_string(D.FATClusters)
                                                   : "the source holds only " + std::to_string(D.SourceClusters)) +
                ")";
    return Text;
}

} // namespace

std::vector<TCustomDrive::Fact> TFATdrive::Describe() const {
    using K = Fact::Kind;
    auto Num = [](const char* Label, const char* Key, uint64_t N) {
        return Fact{Label, Key, K::Number, std::to_string(N), std::to_string(N)};
    };
    // Sector numbers and counts are given in the volume's own sectors (BytesPerSector), as its
    // boot sector counts them; the drive counts in 512-byte units.
    const uint32_t Scale = SectorScale ? SectorScale : 1;
    auto Own = [&Num, Scale](const char* Label, const char* Key, uint64_t N) { return Num(Label, Key, N / Scale); };
    const std::string Type = VolumeTypeName(this->Type());
    const bool Unused = (StateFlags & 4) != 0;
    std::vector<Fact> Out = {
        {"fat type", "fat_type", K::Text, Type.empty() ? "unknown" : Type, Type.empty() ? "unknown" : Type},
        Num("bytes per sector", "bytes_per_sector", BytesPerSector()),
        Own("sectors per cluster", "sectors_per_cluster", SectorsPerCluster()),
        Num("bytes per cluster", "bytes_per_cluster", BytesPerCluster),
        Num("cluster count", "cluster_count", ClusterCount),
        // The clusters walks and the scan keep to: fewer than the cluster count when the boot
        // sector counts more than the FAT has entries for or the source holds.
        {"usable clusters", "usable_clusters", K::Number, std::to_string(UsableClusters), UsableText(*this)},
        Num("fat clusters", "fat_clusters", FATClusters),
        Num("source clusters", "source_clusters", SourceClusters),
        Own("total sectors", "total_sectors", TotalSectors),
        Own("reserved sectors", "reserved_sectors", ReservedSectors()),
        Num("number of fats", "fats", NumberOfFATs()),
        Own("sectors per fat", "sectors_per_fat", uint32_t(FATSize)),
        Own("first data sector", "first_data_sector", FirstDataSector),
    };
    if (this->Type() == VolumeType::FAT32)
        Out.push_back(Num("root cluster", "root_cluster", RootCluster));
    else
        Out.push_back(Own("root sector", "root_sector", uint32_t(RootSector)));
    Out.push_back({"fat copy", "fat_copy", K::Number, std::to_string(FATCopy),
                   FATCopy == 0 ? "0 (consecutive clusters)" : std::to_string(FATCopy)});
    Out.push_back({"fat looks unused", "fat_unused", K::Flag, Unused ? "true" : "false", Unused ? "yes" : "no"});
    Out.push_back({"label", "label", K::Text, VolumeLabel, VolumeLabel});
    // Which boot sector the volume was mounted from: its own, or the FAT32 backup when its own
    // fails the mount checks.
    const std::string Boot = BootFromBackup() ? "backup" : "primary";
    Out.push_back({"boot sector", "boot_sector", K::Text, Boot,
                   BootFromBackup() ? "backup at sector " + std::to_string(BootRecordSector / Scale) : Boot});
    Out.push_back(Own("boot sector at", "boot_sector_at", BootRecordSector));
    return Out;
}

} // namespace stickmend
