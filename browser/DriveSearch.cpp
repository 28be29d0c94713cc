/*
 * Collects the disk paths behind a drive, or every removable disk and image when no drive is
 * given, then runs a VolumeSearch over each with the main window's progress dialog. The volumes
 * are stored per path in FoundVolumeTable, and the window scans devices again so that they appear
 * as drives.
 */
#include "browser/DriveSearch.h"

#include "browser/main.h"
#include "devices/FoundVolumeTable.h"
#include "devices/TDriveList.h"
#include "devices/VolumeSearch.h"
#include "volume/TCustomDrive.h"
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/VolumeTable.h"

#include <algorithm>

namespace stickmend {

std::vector<std::string> DriveSearch::DiskPaths(const TMainForm& Form, int DriveIndex) {
    std::vector<std::string> Paths;
    const TCustomDrive* Drive = DriveIndex >= 0 && Form.DriveList ? Form.DriveList->Items(DriveIndex) : nullptr;
    if (Drive && Drive->Device) {
        const TDevice& Device = *Drive->Device;
        const DiskEntry* Disk = nullptr;
        // For Kind 0 the drive number picks a disk directly; any other kind looks it up as a
        // letter in the volume table.
        if (Device.Kind == 0) {
            Disk = DiskTable::Instance().ForDriveNumber(Device.DriveNumber);
        } else if (const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(Device.DriveNumber)) {
            Disk = Volume->DiskIndex >= 0 ? DiskTable::Instance().Get(size_t(Volume->DiskIndex)) : nullptr;
            // A volume with no disk entry is searched through its own path instead.
            if (!Disk && !Volume->Path.empty())
                Paths.push_back(Volume->Path);
        }
        if (Disk && !Disk->Path.empty())
            Paths.push_back(Disk->Path);
        // A given drive never falls through to the whole-table search, even when no path was
        // found; the list is then empty and Run finds nothing.
        return Paths;
    }
    const DiskTable& Disks = DiskTable::Instance();
    for (size_t I = 0; I < Disks.Count(); ++I) {
        const DiskEntry* Disk = Disks.Get(I);
        if ((Disk->IsImage || (Disk->Removable && !Disk->CdRom)) && !Disk->Path.empty() &&
            std::find(Paths.begin(), Paths.end(), Disk->Path) == Paths.end())
            Paths.push_back(Disk->Path);
    }
    return Paths;
}

int DriveSearch::Run(TMainForm& Form, int DriveIndex) {
    const std::vector<std::string> Paths = DiskPaths(Form, DriveIndex);
    TStatusDialog& Progress = Form.StatusDialog();
    int Found = 0;
    TMainForm::LongLoop Loop(Form);
    for (const std::string& Path : Paths) {
        auto Source = FileByteSource::Open(Path);
        if (!Source)
            continue;
        VolumeSearch Search(*Source);
        // Cancel returns false: the loop stops and the disk being searched stores nothing, while
        // disks finished earlier keep their results.
        const bool Done = Search.Run(&Progress);
        if (!Done)
            break;
        FoundVolumeTable::Instance().Set(Path, Search.Volumes());
        Found += static_cast<int>(Search.Volumes().size());
    }
    // The drives in the list belong to the detection that is made again now.
    Form.ScanDevices();
    return Found;
}

} // namespace stickmend
