#include "devices/TDeviceList.h"

#include "sector/DiskGeometry.h"
#include "sector/Log.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "sector/VolumeProbe.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace stickmend {

namespace {

uint8_t MediaClassFromDriveType(DriveType Type) {
    switch (Type) {
    case DriveType::Removable: return 2;
    case DriveType::Fixed: return 3;
    case DriveType::Remote: return 4;
    case DriveType::CdRom: return 5;
    case DriveType::RamDisk: return 6;
    default: return 0;
    }
}

// The device's sectors: all of them, those past the last whole cylinder too (a 4 MiB volume
// holds no whole cylinder of 255 heads and 63 sectors, yet every sector of it is read).
uint32_t RealSectors(const DiskGeometry& Geometry) {
    if (Geometry.Bytes == 0 || Geometry.BytesPerSector == 0)
        return Geometry.TotalSectors;
    const uint64_t Sectors = Geometry.Bytes / Geometry.BytesPerSector;
    return Sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Sectors);
}

// The 512-byte sectors of a physical disk: all of them, whatever its logical sector size.
uint32_t PhysicalSectors(const DiskGeometry& Geometry) {
    const uint64_t Bytes = Geometry.Bytes != 0 ? Geometry.Bytes : uint64_t(Geometry.TotalSectors) * Geometry.BytesPerSector;
    const uint64_t Sectors = Bytes / 512;
    return Sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Sectors);
}

} // namespace

TDeviceList::~TDeviceList() { Clear(); }

void TDeviceList::Clear() {
    Items_.clear();
    Descriptions_.clear();
}

const DriveDescription& TDeviceList::Describe(int Index) const {
    static const DriveDescription None;
    if (Index < 0 || Index >= static_cast<int>(Descriptions_.size()))
        return None;
    return Descriptions_[static_cast<size_t>(Index)];
}

TDevice* TDeviceList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return Items_[static_cast<size_t>(Index)].get();
}

int TDeviceList::IndexOf(const TDevice* Device) const {
    for (int I = 0; I < Count(); ++I)
        if (Items_[static_cast<size_t>(I)].get() == Device)
            return I;
    return -1;
}

TDevice* TDeviceList::Add(std::unique_ptr<TDevice> Device) {
    Items_.push_back(std::move(Device));
    Descriptions_.resize(Items_.size());
    return Items_.back().get();
}

std::string TDeviceList::GetDescription(int Index, bool WithSize) const {
    const TDevice* Device = Items(Index);
    if (!Device)
        return {};
    std::string Text;
    if (Device->Kind == 1)
        Text = std::string(" ") + char('A' + Device->DriveNumber - 1) + ":";
    if (WithSize) {
        // Every sector of the device, not only those of whole cylinders, in the unit the
        // device counts in (512 bytes for a physical disk, whatever its logical sectors).
        const uint64_t Unit = Device->BytesPerSector ? Device->BytesPerSector : 512;
        Text += "   (" + DriveDescription::SizeText(uint64_t(Device->TotalSectors) * Unit) + ")";
    }
    return Text;
}

void TDeviceList::DetectDevices(TStatusDialog* StatusDialog) {
    Log("detect devices...", 1);

    for (unsigned Number = 0; Number <= 255; ++Number) {
        if (StatusDialog)
            StatusDialog->UpdateTexts("Detecting drives", "Checking disk " + std::to_string(Number), "Please wait...", "", "");
        PumpMessages();
        DiskGeometry Geometry;
        if (!GetPhysicalGeometry(static_cast<uint8_t>(Number), Geometry))
            continue;
        auto Device = std::make_unique<TDevice>();
        Device->Kind = 0;
        Device->DriveNumber = static_cast<uint8_t>(Number);
        // The physical reader delivers 512-byte sectors whatever the disk's logical sector
        // size: the device counts in them, and keeps the logical size for the partition
        // walk (a GPT counts its LBAs in it).
        Device->TotalSectors = PhysicalSectors(Geometry);
        Device->BytesPerSector = 512;
        Device->LogicalBytesPerSector = static_cast<uint16_t>(Geometry.BytesPerSector);
        Device->HasPartitionTable = Geometry.MediaKind == 1 ? 0 : 1;
        if (Geometry.MediaKind <= 3)
            Device->MediaClass = static_cast<uint8_t>(Geometry.MediaKind);
        Device->DeviceFlags = Geometry.Removable == 1 ? 1 : 0;
        const uint64_t Bytes = uint64_t(Device->TotalSectors) * Device->BytesPerSector;
        Add(std::move(Device))->MeasureReadAhead();
        Descriptions_.back() = DescribeDisk(static_cast<uint8_t>(Number), Bytes);
    }

    for (unsigned Letter = 1; Letter <= 26; ++Letter) {
        DiskGeometry Geometry;
        if (!GetLogicalGeometry(static_cast<uint8_t>(Letter), Geometry))
            continue;
        std::string Root = std::string(1, char('A' + Letter - 1)) + ":\\";
        if (StatusDialog)
            StatusDialog->UpdateTexts("Detecting drives", "Checking drive " + Root, "Please wait...", "", "");
        PumpMessages();
        VolumeProbeResult Volume;
        if (!GetVolumeInformation(static_cast<uint8_t>(Letter), Volume))
            continue;
        std::string FileSystem = Volume.FileSystemName;
        std::transform(FileSystem.begin(), FileSystem.end(), FileSystem.begin(),
                       [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
        if (FileSystem.find("FAT") == std::string::npos || Geometry.MediaKind != 2)
            continue;
        auto Device = std::make_unique<TDevice>();
        Device->Kind = 1;
        Device->DriveNumber = static_cast<uint8_t>(Letter);
        Device->TotalSectors = RealSectors(Geometry);
        Device->BytesPerSector = static_cast<uint16_t>(Geometry.BytesPerSector);
        Device->HasPartitionTable = 0;
        Device->MediaClass = MediaClassFromDriveType(GetDriveType(static_cast<uint8_t>(Letter)));
        Device->DeviceFlags = Geometry.Removable == 1 ? 1 : 0;
        Add(std::move(Device))->MeasureReadAhead();
        DescribeLetter(static_cast<uint8_t>(Letter), Descriptions_.back(), &Volume);
    }

    for (int I = 0; I < Count(); ++I)
        Items(I)->Description = GetDescription(I, true);
    // No device stays open after the probe (TDriveList::DetectDrives does the same).
    CloseSectorReaders();
}

} // namespace stickmend
