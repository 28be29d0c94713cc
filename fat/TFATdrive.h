#pragma once
#include "fat/TCustomDrive.h"
#include "fat/TFATAnalyser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace stickmend {

// One FAT12, FAT16 or FAT32 file system on a device. Only ever reads.
class TFATdrive : public TCustomDrive {
public:
    TFATdrive();
    ~TFATdrive() override;

    uint8_t FATCopy = 0;          // 0 = clusters taken as consecutive; k = FAT copy k
    bool SkipBadClusters = false; // read only by the lost-data scan
    uint8_t BootRecord[90] = {};
    uint8_t FATType = 0;          // 1 FAT12, 2 FAT16, 3 FAT32
    uint32_t TotalSectors = 0;
    uint32_t BytesPerCluster = 0;
    uint32_t RootCluster = 0;
    uint16_t RootDirSectors = 0;
    int32_t RootSector = 0;
    int32_t FATSize = 0;
    uint32_t FATAreaSectors = 0;
    uint32_t FirstDataSector = 0;
    uint32_t DataSectors = 0;
    uint32_t ClusterCount = 0;
    // FATBuffer2 lies directly after FATBuffer: a 16-bit read at FATBuffer's last byte takes
    // its high byte from it (FAT12 entries that straddle two FAT sectors).
    uint8_t FATBuffer[1024] = {};
    uint32_t FATBufferSector = 0;
    uint8_t DirBuffer[512] = {};
    uint32_t DirBufferSector = 0;
    uint8_t DataBuffer[512] = {};
    int32_t DataBufferSector = 0;
    std::unique_ptr<TFATAnalyser> Analyser;

    // Boot-sector fields, read from BootRecord.
    uint16_t BytesPerSector() const;
    uint8_t SectorsPerCluster() const;
    uint16_t ReservedSectors() const;
    uint8_t NumberOfFATs() const;

    bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) override;
    bool Mount(bool Quiet) override;
    bool ComputeGeometry(bool Quiet);
    void CreateCategories();

    uint32_t ClusterToSector(uint32_t Cluster) const;
    // The entry of Cluster in FAT copy CopyIndex (0-based); 0 on error.
    uint32_t GetFAT(uint32_t Cluster, uint32_t CopyIndex);
    bool IsEndOfChain(uint32_t Value) const;
    // The cluster after Cluster for a FAT choice (0 = consecutive, k = FAT copy k).
    uint32_t NextCluster(uint32_t Cluster, uint8_t FATChoice);
    bool ReadDataSec(uint32_t& Cluster, int32_t& Sector, void* Buffer, uint32_t& Count);
    bool GetNextRecord(uint32_t& Cluster, int32_t& Sector, uint8_t* Record, uint16_t& Index);

    // Slots filled by the browser hooks, the scan, the search and the saving.
    void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) override;
    void BuildTree(TreeView& Tree) override;
    void SetupColumns(ListView& List) override;
    bool FindFiles(FindDialog& Dialog) override;
    void SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) override;

private:
    // Chain steps taken by the current cursor walk; a walk ends after ClusterCount + 1.
    uint32_t ChainSteps = 0;
};

} // namespace stickmend
