#include "devices/TDriveList.h"

#include "devices/FoundVolumeTable.h"
#include "devices/TPartitionWalk.h"
#include "sector/DiskTable.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"
#include "sector/TDevice.h"

#include <climits>
#include <vector>

namespace stickmend {

namespace {

// One sector of the device, never less than the 512 bytes a partition table needs.
std::vector<uint8_t> SectorBuffer(const TDevice& Device) {
    return std::vector<uint8_t>(Device.BytesPerSector > 512 ? Device.BytesPerSector : 512);
}

} // namespace

TDriveList::~TDriveList() { Clear(); }

void TDriveList::Clear() {
    Items_.clear();
    Mounted_.clear();
    Partitions_.clear();
}

const std::string& TDriveList::PartitionName(int Index) const {
    static const std::string None;
    return Index >= 0 && Index < Count() ? Partitions_[static_cast<size_t>(Index)].Name : None;
}

const std::string& TDriveList::PartitionTable(int Index) const {
    static const std::string None;
    return Index >= 0 && Index < Count() ? Partitions_[static_cast<size_t>(Index)].Table : None;
}

bool TDriveList::Mounted(int Index) const {
    return Index >= 0 && Index < Count() && Mounted_[static_cast<size_t>(Index)];
}

TCustomDrive* TDriveList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return Items_[static_cast<size_t>(Index)].get();
}

void TDriveList::AddDrive(TDevice& Device, uint32_t FirstSector, uint32_t SectorCount, PartitionOf Partition) {
    auto Drive = std::make_unique<TFATdrive>();
    TFATdrive& Added = *Drive;
    Items_.push_back(std::move(Drive));
    Mounted_.push_back(false);
    Partitions_.push_back(std::move(Partition));
    const size_t Index = Mounted_.size() - 1;
    Added.Device = &Device;
    Added.StateFlags = 0;
    Added.BootSector = static_cast<int32_t>(FirstSector);
    Added.SectorOffset = static_cast<int32_t>(FirstSector);
    Added.SectorCount = SectorCount;
    // Mount reports its own failures; the drive stays in the list either way.
    Mounted_[Index] = Added.Mount(false);
}

void TDriveList::DetectDrives(TDevice& Device) {
    Log("detect drives on device " + Device.Description + "...", 1);
    // Plain removable media fail quietly; anything else asks Abort, Retry or Ignore.
    bool Prompt = Device.DeviceFlags != 1;
    std::vector<uint8_t> Sector0 = SectorBuffer(Device);
    if (!Device.ReadSectors(0, 1, Sector0.data(), Prompt))
        return;
    const size_t Before = Items_.size();
    if (Device.HasPartitionTable == 1)
        ScanPartitionTable(Device, 0, 0);
    else
        AddDrive(Device, 0, Device.TotalSectors);
    AddFoundVolumes(Device, Before);
}

void TDriveList::AddFoundVolumes(TDevice& Device, size_t FirstOfDevice) {
    if (Device.Kind != 0)
        return;
    const DiskEntry* Disk = DiskTable::Instance().ForDriveNumber(Device.DriveNumber);
    if (!Disk || Disk->Path.empty())
        return;
    std::vector<SourceVolume> Volumes;
    bool Partitioned = true;
    for (size_t I = FirstOfDevice; I < Items_.size(); ++I)
        Volumes.push_back({static_cast<uint32_t>(Items_[I]->SectorOffset), Items_[I]->SectorCount, 0});
    const size_t Named = Volumes.size();
    FoundVolumeTable::Instance().Merge(Disk->Path, Volumes, Partitioned);
    for (size_t I = Named; I < Volumes.size(); ++I)
        AddDrive(Device, Volumes[I].FirstSector, Volumes[I].SectorCount);
}

void TDriveList::ScanPartitionTable(TDevice& Device, uint32_t TableSector, uint32_t ExtendedBase) {
    std::vector<uint8_t> Buffer = SectorBuffer(Device);
    // A physical disk is read in 512-byte sectors, whatever its logical sector size.
    const uint32_t LogicalBytes = Device.BytesPerSector ? Device.BytesPerSector : 512;
    TPartitionWalk Walk(
        [&Device, &Buffer](uint64_t Sector, uint8_t* Table) {
            if (Sector > INT32_MAX || !Device.ReadSectors(static_cast<int32_t>(Sector), 1, Buffer.data(), false))
                return false;
            std::copy(Buffer.begin(), Buffer.begin() + 512, Table);
            return true;
        },
        [this, &Device](const TPartitionWalk::Partition& P) {
            AddDrive(Device, P.FirstSector, P.SectorCount, {P.Name, TPartitionWalk::SchemeName(P.From)});
        },
        uint64_t(Device.TotalSectors) * LogicalBytes / 512, LogicalBytes);
    Walk.Walk(TableSector, ExtendedBase);
}

} // namespace stickmend
