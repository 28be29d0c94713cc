#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

class TCustomDrive;
class TDevice;

// The FAT volumes found on the devices, owned, in the order found: devices in device-list
// order and on each device its partitions in walk order (a table's own FAT entries before
// anything reached through its extended entries).
class TDriveList {
public:
    TDriveList() = default;
    ~TDriveList();
    TDriveList(const TDriveList&) = delete;
    TDriveList& operator=(const TDriveList&) = delete;

    void Clear();
    int Count() const { return static_cast<int>(Items_.size()); }
    TCustomDrive* Items(int Index) const;
    // Whether the drive at Index mounted when it was found; a drive that did not (an empty
    // partition, a damaged boot sector) stays in the list.
    bool Mounted(int Index) const;
    // The partition the drive at Index was found through: its name (GPT entries) and its
    // table ("MBR", "GPT", "GPT backup header"); empty for a device read as a whole and for
    // a volume a search found.
    const std::string& PartitionName(int Index) const;
    const std::string& PartitionTable(int Index) const;

    // Appends the drives found on one device: its FAT partitions when it has a partition
    // table, else the device read as a whole; on a physical disk, then the volumes a volume
    // search found there that its table does not name. A device whose sector 0 cannot be
    // read yields nothing; devices other than plain removable media ask the read-error
    // prompt first.
    void DetectDrives(TDevice& Device);
    // Appends the FAT partitions of the table at TableSector and of the extended boot records
    // its extended entries lead to (ExtendedBase 0 for a master boot record). Each drive is
    // mounted at once; a failed mount keeps the drive in the list.
    void ScanPartitionTable(TDevice& Device, uint32_t TableSector, uint32_t ExtendedBase);

private:
    struct PartitionOf {
        std::string Name, Table;
    };
    void AddDrive(TDevice& Device, uint32_t FirstSector, uint32_t SectorCount, PartitionOf Partition = {});
    // After the drives of a physical disk (from index FirstOfDevice on): the volumes a search
    // found on it that no partition entry named (FoundVolumeTable).
    void AddFoundVolumes(TDevice& Device, size_t FirstOfDevice);
    std::vector<std::unique_ptr<TCustomDrive>> Items_;
    std::vector<bool> Mounted_; // by index, as Items_
    std::vector<PartitionOf> Partitions_; // by index, as Items_
};

} // namespace stickmend
