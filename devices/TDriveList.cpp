#include "devices/TDriveList.h"

#include "devices/FoundVolumeTable.h"
#include "devices/TPartitionWalk.h"
#include "devices/VolumeOpener.h"
#include "sector/DiskTable.h"
#include "exfat/ExFATBootSector.h"
#include "sector/Log.h"
#include "sector/SectorAccess.h"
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

bool TDriveList::HoldsExFAT(TDevice& Device, uint32_t FirstSector) {
    std::vector<uint8_t> Sector = SectorBuffer(Device);
    // The main boot sector, else its backup twelve sectors on (of 512 or of 4096 bytes) when
    // the main one is wiped; a sector that cannot be read names nothing.
    for (uint32_t At : {0u, 12u, 96u})
        if (Device.ReadSectors(int32_t(FirstSector + At), 1, Sector.data(), false) &&
            ExFATBootSector::NamesExFAT(Sector.data()))
            return true;
    return false;
}

void TDriveList::AddDrive(TDevice& Device, uint32_t FirstSector, uint32_t SectorCount, PartitionOf Partition) {
    Partitions_.push_back(std::move(Partition));
    VolumePlace Place;
    Place.FirstSector = FirstSector;
    Place.SectorCount = SectorCount;
    // The drive is in the list while it mounts, so that what Mount says is told of it. Mount
    // reports its own failures; the drive stays in the list either way.
    Items_.push_back(MakeVolumeDrive(Device, Place));
    Mounted_.push_back(false);
    Mounted_.back() = Items_.back()->Mount(false);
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
    // The readers reopen on the next read: a detection holds no device open after it, so a
    // stick (or loop device) let go of between two detections is really gone, not kept
    // attached by a descriptor nobody reads through.
    CloseSectorReaders();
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
    // A physical disk is read in 512-byte sectors, whatever its logical sector size; the walk
    // is told the logical size (GPT LBAs count in it) and the disk's size in 512-byte sectors.
    const uint32_t LogicalBytes = Device.LogicalBytesPerSector ? Device.LogicalBytesPerSector : 512;
    TPartitionWalk Walk(
        [&Device, &Buffer](uint64_t Sector, uint8_t* Table) {
            if (Sector > INT32_MAX || !Device.ReadSectors(static_cast<int32_t>(Sector), 1, Buffer.data(), false))
                return false;
            std::copy(Buffer.begin(), Buffer.begin() + 512, Table);
            return true;
        },
        [this, &Device](const TPartitionWalk::Partition& P) {
            // Type 0x07 is exFAT's only when the boot sector says so (else NTFS or HPFS).
            if (P.From == TPartitionWalk::Scheme::MBR && P.Type == TPartitionWalk::ExFATType &&
                !HoldsExFAT(Device, P.FirstSector))
                return;
            AddDrive(Device, P.FirstSector, P.SectorCount, {P.Name, TPartitionWalk::SchemeName(P.From)});
        },
        uint64_t(Device.TotalSectors) * (Device.BytesPerSector ? Device.BytesPerSector : 512) / 512, LogicalBytes);
    Walk.Walk(TableSector, ExtendedBase);
}

} // namespace stickmend
