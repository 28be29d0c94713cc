#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace stickmend {

class TDevice;
class TCustomDirectory;
class TStatusDialog;
class TreeView;
class ListView;
class FindDialog;
class ClusterDialog;
class FolderChooser;

// A FAT volume as the browser and the detection see it. TFATdrive is the only implementation.
class TCustomDrive {
public:
    virtual ~TCustomDrive();

    TDevice* Device = nullptr; // not owned
    std::string VolumeLabel;
    uint8_t StateFlags = 0;    // bit of value 4: the FAT looks unused
    int32_t BootSector = 0;    // device sector of the boot sector
    int32_t SectorOffset = 0;  // device sector of volume sector 0
    uint32_t SectorCount = 0;  // sectors of the partition as detection found it
    std::unique_ptr<TCustomDirectory> AllFiles;
    std::unique_ptr<TCustomDirectory> DeletedFiles;
    std::unique_ptr<TCustomDirectory> LostFiles;
    std::unique_ptr<TCustomDirectory> SearchedFiles;

    // Sector is volume-relative.
    virtual bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) = 0;
    virtual bool Mount(bool Quiet) = 0;
    virtual void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) = 0;
    virtual void BuildTree(TreeView& Tree) = 0;
    virtual void SetupColumns(ListView& List) = 0;
    virtual bool FindFiles(FindDialog& Dialog) = 0;
    virtual void SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) = 0;
};

} // namespace stickmend
