#include "devices/VolumeOpener.h"

#include "devices/VolumeFormats.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/TDevice.h"

#include <algorithm>
#include <vector>

namespace stickmend {

std::unique_ptr<TCustomDrive> MakeVolumeDrive(TDevice& Device, const VolumePlace& Place) {
    // The formats before the last are asked with the boot sector: a sector of the device, never
    // less than the 512 bytes a boot sector needs, zeros when it cannot be read. The last
    // format takes what none of them claims (and reads the sector itself when it mounts).
    const auto& Formats = VolumeFormats();
    const VolumeFormat* Format = Formats.back();
    if (Formats.size() > 1) {
        std::vector<uint8_t> Sector(std::max<size_t>(Device.BytesPerSector, 512), 0);
        if (!Device.ReadSectors(static_cast<int32_t>(Place.FirstSector), 1, Sector.data(), false))
            std::fill(Sector.begin(), Sector.end(), 0);
        bool Claimed = false;
        for (size_t I = 0; I + 1 < Formats.size() && !Claimed; ++I)
            if (Formats[I]->Claims(Sector.data())) {
                Format = Formats[I];
                Claimed = true;
            }
        // The backup: sector 12 of the volume's own sectors, of 512 or of 4096 bytes.
        for (uint32_t Backup : {12u, 96u})
            if (!Claimed && Device.ReadSectors(static_cast<int32_t>(Place.FirstSector + Backup), 1, Sector.data(), false))
                for (size_t I = 0; I + 1 < Formats.size() && !Claimed; ++I)
                    if (Formats[I]->ClaimsBackup(Sector.data())) {
                        Format = Formats[I];
                        Claimed = true;
                    }
    }
    std::unique_ptr<TCustomDrive> Drive = Format->CreateDrive();
    Drive->Device = &Device;
    Drive->StateFlags = 0;
    Drive->BootSector = static_cast<int32_t>(Place.FirstSector);
    Drive->SectorOffset = static_cast<int32_t>(Place.FirstSector);
    Drive->SectorCount = Place.SectorCount;
    Drive->SourceSectors = Place.SourceSectors;
    return Drive;
}

std::unique_ptr<TCustomDrive> OpenVolumeOnDevice(TDevice& Device, const VolumePlace& Place, bool Quiet, bool& Mounted) {
    std::unique_ptr<TCustomDrive> Drive = MakeVolumeDrive(Device, Place);
    Mounted = Drive->Mount(Quiet);
    return Drive;
}

OpenedVolume::OpenedVolume() = default;
OpenedVolume::~OpenedVolume() = default;
OpenedVolume::OpenedVolume(OpenedVolume&&) noexcept = default;

VolumeType OpenedVolume::Type() const { return Drive ? Drive->Type() : VolumeType::None; }

TFATdrive* OpenedVolume::FAT() const { return dynamic_cast<TFATdrive*>(Drive.get()); }

bool OpenVolumeWindow(const VolumeWindow& W, const std::string& Name, OpenedVolume& Out, std::string& Error,
                      bool Quiet) {
    Out.Window = W;
    // Device sector numbers of the drive are signed 32-bit: the volume must end within 1 TiB.
    if ((W.Offset + W.Length) / 512 > 0x7FFFFFFFull) {
        Error = "'" + Name + "' is too large: volumes must end within the first 1 TiB";
        return false;
    }
    int Index = DiskTable::Instance().AddImage(W.Path);
    if (Index < 0) {
        Error = "too many disks are open";
        return false;
    }
    Out.Device = std::make_unique<TDevice>();
    TDevice& D = *Out.Device;
    D.Kind = 0;
    D.DriveNumber = static_cast<uint8_t>(128 + Index);
    D.BytesPerSector = 512;
    D.TotalSectors = static_cast<uint32_t>((W.Offset + W.Length) / 512);
    D.Description = W.Path;
    D.DeviceFlags = 1;

    // What the source really holds bounds every walk and the scan: the window, or less when
    // the file or device ends inside it.
    uint64_t OnSource = W.Length;
    if (W.SourceBytes != 0)
        OnSource = std::min(OnSource, W.SourceBytes > W.Offset ? W.SourceBytes - W.Offset : 0);
    VolumePlace Place;
    Place.FirstSector = static_cast<uint32_t>(W.Offset / 512);
    Place.SectorCount = static_cast<uint32_t>(W.Length / 512);
    Place.SourceSectors = OnSource / 512;
    bool Mounted = false;
    Out.Drive = OpenVolumeOnDevice(D, Place, Quiet, Mounted);
    if (!Mounted) {
        Error = Out.Drive->MountFailure(Name);
        return false;
    }
    return true;
}

bool OpenVolume(const VolumeSource& Source, OpenedVolume& Out, std::string& Error, bool Quiet) {
    VolumeWindow Window;
    return ResolveVolumeSource(Source, Window, Error) && OpenVolumeWindow(Window, Source.Path, Out, Error, Quiet);
}

} // namespace stickmend
