#pragma once
#include "devices/SourceVolumes.h"
#include "devices/VolumeSearch.h"

#include <map>
#include <string>
#include <vector>

namespace stickmend {

// The volumes that a volume search found, per source path, for as long as the program runs.
// The volume table and device detection take them as if a partition table had named them:
// on a source without a partition table they replace the source read as a whole, on one
// with a table they follow the table's volumes (those that start where a table's volume
// starts are that volume). Volumes that start or end beyond the 32-bit sector numbers of the
// sector layer are left out.
class FoundVolumeTable {
public:
    static FoundVolumeTable& Instance();

    // Replaces what is known for Path (an empty list forgets it).
    void Set(const std::string& Path, const std::vector<FoundVolume>& Volumes);
    // The volumes found on Path, in source order; null when Path was never searched.
    const std::vector<SourceVolume>* For(const std::string& Path) const;
    void Clear() { Sources.clear(); }

    // Adds the found volumes of Path to a source's volumes as described above.
    void Merge(const std::string& Path, std::vector<SourceVolume>& Volumes, bool& Partitioned) const;
    // The partition type a table would give a volume of this type (FAT12 0x01, FAT16 LBA
    // 0x0E, FAT32 LBA 0x0C, exFAT 0x07).
    static uint8_t PartitionType(VolumeType Type);

private:
    std::map<std::string, std::vector<SourceVolume>> Sources;
};

} // namespace stickmend
