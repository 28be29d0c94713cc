#include "devices/FoundVolumeTable.h"

#include <algorithm>

namespace stickmend {

FoundVolumeTable& FoundVolumeTable::Instance() {
    static FoundVolumeTable Table;
    return Table;
}

uint8_t FoundVolumeTable::PartitionType(VolumeType Type) {
    switch (Type) {
    case VolumeType::FAT12:
        return 0x01;
    case VolumeType::FAT16:
        return 0x0E;
    case VolumeType::ExFAT:
        return 0x07;
    default:
        return 0x0C;
    }
}

void FoundVolumeTable::Set(const std::string& Path, const std::vector<FoundVolume>& Volumes) {
    if (Volumes.empty()) {
        Sources.erase(Path);
        return;
    }
    std::vector<SourceVolume>& Kept = Sources[Path];
    Kept.clear();
    for (const FoundVolume& V : Volumes)
        if (V.FirstSector + V.SectorCount <= UINT32_MAX) {
            SourceVolume& Found = Kept.emplace_back(static_cast<uint32_t>(V.FirstSector), V.SectorCount,
                                                    PartitionType(V.Type));
            Found.FoundFileSystem = VolumeTypeName(V.Type);
            Found.FoundLabel = V.Label;
        }
}

const std::vector<SourceVolume>* FoundVolumeTable::For(const std::string& Path) const {
    auto It = Sources.find(Path);
    return It == Sources.end() ? nullptr : &It->second;
}

void FoundVolumeTable::Merge(const std::string& Path, std::vector<SourceVolume>& Volumes,
                             bool& Partitioned) const {
    const std::vector<SourceVolume>* Found = Path.empty() ? nullptr : For(Path);
    if (!Found)
        return;
    if (!Partitioned) {
        Volumes = *Found;
        Partitioned = true;
        return;
    }
    const std::vector<SourceVolume> Named = Volumes;
    for (const SourceVolume& V : *Found) {
        bool Known = std::any_of(Named.begin(), Named.end(), [&V](const SourceVolume& N) {
            return N.FirstSector == V.FirstSector && N.SectorCount != 0;
        });
        if (!Known)
            Volumes.push_back(V);
    }
}

} // namespace stickmend
