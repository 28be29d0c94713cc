#pragma once
#include "fat/ChainCursor.h"
#include "fat/SaveReport.h"
#include "fat/TCustomDrive.h"
#include "fat/TFATAnalyser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace stickmend {

class TFATFile;
class TFATDirectory;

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
    // Told about every file a save reaches, once the file is done: whether it was written
    // whole, incomplete (data that could not be read), not at all, cancelled or skipped.
    // Front ends set it before SaveSelected; none is set by default.
    SaveReportHook OnFileSaved;

    // Boot-sector fields, read from BootRecord.
    uint16_t BytesPerSector() const;
    uint8_t SectorsPerCluster() const;
    uint16_t ReservedSectors() const;
    uint8_t NumberOfFATs() const;

    bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) override;
    // A buffer marker that names no sector: the buffer's contents are no sector's.
    static constexpr uint32_t NoSector = 0xFFFFFFFFu;

    // Reads volume sectors through the device. A read that fails leaves Buffer all zeros.
    // ReadSectors for a caller that only looks at the sectors: Data points into the device's
    // cache when one slot holds them all, else to Buffer (TDevice::ReadSectorsInPlace).
    bool ReadSectorsInPlace(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt,
                            const uint8_t*& Data);
    // True when the last read delivered sectors that the user chose to Ignore (as zeros).
    bool LastReadIgnored() const;
    bool Mount(bool Quiet) override;
    bool ComputeGeometry(bool Quiet);
    void CreateCategories();

    // (Cluster - 2) * sectors per cluster + FirstDataSector, 32-bit, unchecked.
    uint32_t ClusterToSector(uint32_t Cluster) const;
    // The entry of Cluster in FAT copy CopyIndex (0-based); 0 on error (a cluster outside
    // 2..ClusterCount + 1 is logged at level 3).
    uint32_t GetFAT(uint32_t Cluster, uint32_t CopyIndex);
    bool IsEndOfChain(uint32_t Value) const;
    // The cluster after Cluster for a FAT choice (0 = consecutive, k = FAT copy k).
    uint32_t NextCluster(uint32_t Cluster, uint8_t FATChoice);

    // The directory cursor: (Cluster, Sector, Index) are the caller's variables. Cluster != 0:
    // inside a cluster chain, Index counts 32-byte records from the start of the cluster;
    // Cluster == 0: in the fixed root region, Sector is the current sector and Index counts
    // records in it. Start a directory at (first cluster, 0, 0) or (0, RootSector, 0).
    //
    // Walk rules of this volume (a damaged FAT must never make a walk run on):
    // - A walk starts when a call finds Index (Count for ReadDataSec) at 0 with Cluster != 0;
    //   its chain steps are counted per cursor (by the address of the caller's Cluster
    //   variable, so nested walks do not disturb each other; keep the same variables for
    //   the whole walk). After ClusterCount + 1 steps the walk ends as at an end-of-chain mark.
    // - A next cluster that is not a cluster number of the volume (0, 1, above
    //   ClusterCount + 1, or a reserved/bad mark) ends the walk; Cluster is left unchanged.
    // - Without a FAT (FATCopy 0) a record walk (GetNextRecord) moves on to the next cluster
    //   only when that cluster continues the folder (TFATAnalyser::ContinuesDirectory): the
    //   data of a file or the first cluster of another folder ends the directory.
    // - In the fixed region the walk ends after the last root-directory sector (FAT12/16)
    //   and never goes past the volume's last sector.
    // Returns false at the end of the walk. A sector that cannot be read (once the sector
    // layer has asked Abort, Retry or Ignore) also ends the walk: a directory whose sector
    // fails ends there. A sector the user chose to Ignore reads as zeros (an end marker).
    bool ReadDataSec(uint32_t& Cluster, int32_t& Sector, void* Buffer, uint32_t& Count);
    bool GetNextRecord(uint32_t& Cluster, int32_t& Sector, uint8_t* Record, uint16_t& Index);

    // Directory entries (TFATdriveDirectory.cpp). GetNextEntry: the next entry at the cursor,
    // with its long name when a valid long-name run precedes it (else its short name); false
    // at the end of the directory (a record starting with 0x00) or when the cursor ends.
    // WithDeleted false skips records whose first byte is 0xE5. Volume labels and stray
    // long-name records are returned too; callers tell them by the attribute byte.
    bool GetNextEntry(uint32_t& Cluster, int32_t& Sector, bool WithDeleted, std::string& Name,
                      uint8_t* Record, uint16_t& Index);
    // Collects the long-name run that starts with Record (at most 18 records of one checksum)
    // and converts it to UTF-8. True with Record holding the record after the run (the run's
    // short entry when there is one). Run, when given, receives what judging the run needs.
    struct LongNameRun {
        uint8_t Checksum = 0;     // checksum byte of the run's records
        uint8_t Sequence[18] = {}; // sequence bytes, in the order read
        unsigned Records = 0;     // records collected
        bool Overflow = false;    // the run goes on past the 18th record
    };
    bool ReadLongName(uint32_t& Cluster, int32_t& Sector, std::string& Name, uint8_t* Record,
                      uint16_t& Index, LongNameRun* Run = nullptr);

    // Reading one file by its clusters (ChainCursor.cpp). FATChoice 0 takes the clusters as
    // consecutive, k >= 1 follows FAT copy k.
    bool OpenChain(uint32_t FirstCluster, uint32_t Size, ChainCursor& Cursor);
    // Reads up to Count bytes at the cursor; false only when Position lies beyond Size. A
    // sector that cannot be read is delivered as zeros and counted in Cursor.UnreadSectors:
    // after Ignore the read goes on; a read that failed (Abort) ends the chunk after that
    // sector and ends the file (Cursor.Ended: every later call delivers 0 bytes).
    bool ReadChain(ChainCursor& Cursor, uint32_t Count, uint32_t& Got, uint8_t FATChoice,
                   void* Buffer);
    bool SeekChain(ChainCursor& Cursor, uint32_t Position, uint8_t FATChoice);
    // Saving files and folders into a folder of the Linux side (SaveFiles.cpp). Folder ends
    // with '/'. False stops the whole save.
    bool SaveFile(TFATFile& File, const std::string& Folder, bool& ReplaceFiles,
                  TStatusDialog* Progress, uint8_t FATChoice);
    // Hands Report to OnFileSaved, when one is set.
    void ReportSaved(const SaveReport& Report);
    bool SaveFolder(TFATDirectory& Directory, const std::string& Folder, bool& ReplaceFiles,
                    bool& ReplaceFolders, TStatusDialog* Progress, uint8_t FATChoice,
                    bool Recursive, bool DeletedOnly, bool WithDeleted);

    // Slots filled by the browser hooks, the scan, the search and the saving.
    void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) override;
    void BuildTree(TreeView& Tree) override;
    void SetupColumns(ListView& List) override;
    bool FindFiles(FindDialog& Dialog) override;
    void SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) override;

private:
    // The bodies of ComputeGeometry, GetFAT, ReadDataSec and GetNextRecord, which catch
    // whatever these raise.
    bool GeometryFromBootRecord(bool Quiet);
    uint32_t ReadFATEntry(uint32_t Cluster, uint32_t CopyIndex);
    bool NextDataSector(uint32_t& Cluster, int32_t& Sector, void* Buffer, uint32_t& Count);
    bool NextRecord(uint32_t& Cluster, int32_t& Sector, uint8_t* Record, uint16_t& Index);
    // Volume sector to device sector; false without a usable device (logged).
    bool DeviceSectorOf(int32_t Sector, int32_t& DeviceSector) const;
    // Resets the step counter of the cursor whose Cluster variable this is.
    void StartWalk(const uint32_t& Cluster);
    // Moves a chain cursor from Cluster to the next cluster of its chain (FATCopy). False
    // when the walk ends there: an end-of-chain mark (Cluster then holds it), an invalid link,
    // or the step bound. Walker names the caller for the log.
    bool StepChain(uint32_t& Cluster, const char* Walker);
    // Reads Sector into DirBuffer. A sector that cannot be read ends the walk that asked for
    // it: false, logged, and the buffer (zeros) holds no sector.
    bool ReadDirSector(uint32_t Sector, const char* Walker);
    // Whether the fixed-region cursor may move from Sector to Sector + 1.
    bool FixedSectorMayAdvance(int32_t Sector) const;
    // The boot sector describes something the readers can work on (512-byte sectors, at
    // least one sector per cluster); every division by these fields is behind this test.
    bool UsableGeometry() const;

    // Chain steps taken by each cursor's current walk, keyed by the address of the caller's
    // Cluster variable.
    std::unordered_map<const void*, uint32_t> ChainSteps;
};

} // namespace stickmend
