#pragma once
#include "volume/ReadingChoice.h"
#include "volume/VolumeType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

class TDevice;
class TCustomDirectory;
class TStatusDialog;
class TreeView;
class ListView;
class FindDialog;
class ClusterDialog;
class FolderChooser;
class SaveReport;

// A volume as the browser, the command line and the detection see it; each volume type
// implements it (TFATdrive for FAT12, FAT16 and FAT32).
class TCustomDrive {
public:
    virtual ~TCustomDrive();

    TDevice* Device = nullptr; // not owned
    std::string VolumeLabel;
    uint8_t StateFlags = 0;    // bit of value 4: the FAT looks unused
    int32_t BootSector = 0;    // device sector of the boot sector
    int32_t SectorOffset = 0;  // device sector of volume sector 0
    uint32_t SectorCount = 0;  // sectors of the partition as detection found it
    uint64_t SourceSectors = 0; // set by the opener before Mount: the source's sectors from the
                                // volume's sector 0 on; 0 = not known
    // How files are read: 0 = their clusters taken as consecutive, k = the chains of FAT copy
    // k, a type's own values beyond (TFATdrive::FreeClustersChoice).
    uint8_t FATCopy = 0;
    bool SkipBadClusters = false; // read only by the lost-data scan
    // The volume sector the mounted boot sector was read from: 0 for the volume's own, else
    // the backup that Mount fell back on because its own failed the mount checks.
    uint32_t BootRecordSector = 0;
    bool BootFromBackup() const { return BootRecordSector != 0; }
    // Receives the outcome of each file a save writes; none: nobody listens.
    SaveReport* Report = nullptr;
    std::unique_ptr<TCustomDirectory> AllFiles;
    std::unique_ptr<TCustomDirectory> DeletedFiles;
    std::unique_ptr<TCustomDirectory> LostFiles;
    std::unique_ptr<TCustomDirectory> SearchedFiles;

    // The volume's file system, as its mounted boot sector tells it; None before a mount
    // that succeeded. Front ends ask this, never the type's own fields.
    virtual VolumeType Type() const = 0;
    // The FAT copies the volume keeps (the reading choices a front end offers besides
    // consecutive clusters).
    virtual uint8_t NumberOfFATs() const = 0;
    // The values of FATCopy this volume type reads by, in the order the drive dialog lists
    // them; the one equal to FATCopy is the drive's own.
    virtual std::vector<ReadingChoice> ReadingChoices() const = 0;
    // Whether the boot sector the last Mount read holds only zeros (no file system at all).
    virtual bool BootSectorBlank() const = 0;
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
