#pragma once
#include "fat/ChainCursor.h"
#include "fat/FATBootSector.h"
#include "fat/ReadPlan.h"
#include "volume/SaveReport.h"
#include "volume/TCustomDrive.h"
#include "fat/TFATAnalyser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stickmend {

class TFATFile;
class TCustomFile;
class TCustomDirectory;
class TFATDirectory;
class SaveReport;
class FileFilter;
class DirectoryContinuation;

// One FAT12, FAT16 or FAT32 file system on a device. Only ever reads.
class TFATdrive : public TCustomDrive {
public:
    TFATdrive();
    ~TFATdrive() override;

    // FATCopy (TCustomDrive): 0 = clusters taken as consecutive; k = FAT copy k;
    // FreeClustersChoice = consecutive free clusters only.
    // FindFileEnds (TCustomDrive): the lost-data scan finds where each file it recognises ends
    // (fat/FileEnds.h) and does not report hits inside the files it knows; off, every such
    // file gets the size LostDefaultSize and every hit is reported, as the detector alone sees
    // them.
    uint8_t BootRecord[FATBootSector::RecordBytes] = {};
    // BootRecordSector (TCustomDrive): where BootRecord was read from, 0 for the boot sector
    // itself, else the FAT32 backup that Mount fell back on because the boot sector failed
    // the mount checks.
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
    // What the volume can really hold, set by Mount. A damaged boot sector may count far more
    // clusters than its FAT has entries for or than the source holds; every chain walk and
    // the lost-data scan stay within clusters 2 to UsableClusters + 1.
    // SourceSectors (TCustomDrive): the source's sectors from the volume's sector 0 on.
    uint32_t FATClusters = 0;     // clusters that one FAT copy has entries for
    uint32_t SourceClusters = 0;  // clusters that lie wholly on the source (ClusterCount when
                                  // SourceSectors is not known)
    uint32_t UsableClusters = 0;  // min(ClusterCount, FATClusters, SourceClusters)
    // FATBuffer2 lies directly after FATBuffer: a 16-bit read at FATBuffer's last byte takes
    // its high byte from it (FAT12 entries that straddle two FAT sectors).
    uint8_t FATBuffer[1024] = {};
    uint32_t FATBufferSector = 0;
    uint8_t DirBuffer[512] = {};
    uint32_t DirBufferSector = 0;
    uint8_t DataBuffer[512] = {};
    int32_t DataBufferSector = 0;
    std::unique_ptr<TFATAnalyser> Analyser;

    // The drive counts in 512-byte sectors whatever sector size its boot sector gives (512,
    // 1024, 2048 or 4096 bytes): every sector number and count of the drive (TotalSectors,
    // FATSize, FirstDataSector, RootSector, SectorsPerCluster, ...) is in 512-byte units, the
    // unit every device and buffer of the engine reads in. SectorScale is how many of them
    // make one of the volume's own sectors (1, 2, 4 or 8), set by Mount.
    uint32_t SectorScale = 1;
    // The sector size as the boot sector gives it (BootRecord).
    uint16_t BytesPerSector() const;
    // 512-byte sectors per cluster and reserved sectors, set by Mount.
    uint32_t SectorsPerCluster() const { return ClusterSectors; }
    uint32_t ReservedSectors() const { return ReservedCount; }
    uint8_t NumberOfFATs() const override;
    // "no" (consecutive clusters), one item per FAT copy ("1" ... at most
    // MaxListedFATCopies), "free" (FreeClustersChoice).
    std::vector<ReadingChoice> DriveChoices() const override;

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
    // Reads the boot sector and sets up the volume. A boot sector that cannot be read or fails
    // the mount checks (ComputeGeometry fails, or a FAT32 root cluster outside the clusters)
    // gives way to its FAT32 backup (the sector it names at offset 50, else sector 6) when
    // that backup is a plausible FAT32 boot sector that passes them; this is logged and
    // BootRecordSector names it. Neither sector is ever written.
    bool Mount(bool Quiet) override;
    // FAT12, FAT16 or FAT32 by the cluster count of the mounted boot sector.
    VolumeType Type() const override { return VolumeTypeOfFAT(FATType); }
    bool BootSectorBlank() const override;
    bool ComputeGeometry(bool Quiet);
    void CreateCategories();

    // (Cluster - 2) * sectors per cluster + FirstDataSector, 32-bit, unchecked.
    uint32_t ClusterToSector(uint32_t Cluster) const;
    // The entry of Cluster in FAT copy CopyIndex (0-based); 0 on error (a cluster outside
    // 2..ClusterCount + 1 is logged at level 3).
    uint32_t GetFAT(uint32_t Cluster, uint32_t CopyIndex);
    bool IsEndOfChain(uint32_t Value) const;
    // The cluster after Cluster for a FAT choice (0 = consecutive, k = FAT copy k,
    // FreeClustersChoice = the next free cluster, 0 when there is none).
    uint32_t NextCluster(uint32_t Cluster, uint8_t FATChoice);

    // The FAT choice "no FAT, free clusters only": the clusters after the first are taken in
    // ascending order, passing over every cluster that the FAT marks as in use (FreeMapCopy):
    // a deleted file written around files that are still there is read without their bytes.
    // The value lies above every FAT copy a list offers (at most 254).
    static constexpr uint8_t FreeClustersChoice = FreeClustersOption;
    static constexpr uint8_t MaxListedFATCopies = 254;
    // How the free-cluster choice shows in the FAT lists of the folder chooser and the viewer.
    static constexpr const char* FreeClustersText = "free clusters only";
    // The FAT lists (drive dialog, folder chooser, viewer) offer "no FAT", the FAT copies
    // (at most MaxListedFATCopies) and, last, the free-cluster choice. List index to choice
    // and back; an index or choice that the list does not hold gives -1.
    static int FATChoiceOfListIndex(int Index, unsigned NumberOfFATs);
    static int ListIndexOfFATChoice(uint8_t FATChoice, unsigned NumberOfFATs);
    // Whether a FAT choice follows a FAT copy's chains (1..254).
    static bool FollowsFAT(uint8_t FATChoice) { return FATChoice != 0 && FATChoice != FreeClustersChoice; }
    // The 0-based FAT copy that tells free clusters from used ones: the followed copy, the
    // first when none is followed.
    uint32_t FreeMapCopy() const { return FollowsFAT(FATCopy) ? FATCopy - 1u : 0u; }
    // The entry of Cluster in FreeMapCopy is free (0).
    bool IsFreeCluster(uint32_t Cluster);
    // The first free cluster after Cluster, up to Last; false when there is none.
    bool NextFreeCluster(uint32_t Cluster, uint64_t Last, uint32_t& Next);
    // Where a folder read without a FAT goes on after its cluster Last, when the cluster
    // that would follow holds none of its records: the free cluster whose first records
    // finish the long-name run that Last leaves open (fat/DirectoryContinuation.h); 0 when
    // there is no such cluster, or more than one.
    uint32_t FolderContinuation(uint32_t Last);

    // The last cluster number a walk or the scan may reach: UsableClusters + 1.
    uint64_t LastUsableCluster() const { return uint64_t(UsableClusters) + 1; }
    bool IsUsableCluster(uint32_t Cluster) const {
        return Cluster >= 2 && Cluster <= LastUsableCluster();
    }
    // The last cluster the FAT has an entry for (FATClusters + 1), on the source or not.
    uint64_t LastFATCluster() const { return uint64_t(FATClusters) + 1; }
    // The chain rule shared by every walk: true with Next = the cluster after Cluster when
    // the chain goes on there. It ends at an end-of-chain mark, at a free entry, at a
    // reserved or bad mark (when following a FAT), and at any number that is no usable
    // cluster; a Cluster that is not usable itself has no entry to follow. With FATChoice 0
    // the chain is Cluster + 1, Cluster + 2, ... up to the last usable cluster.
    // FileData: the walk of a file's data, which may go on past the source's end to the last
    // cluster the FAT has an entry for (reading there fails as an unreadable sector does, so
    // the file is known to be incomplete instead of being filled up quietly).
    bool ChainLink(uint32_t Cluster, uint8_t FATChoice, uint32_t& Next, bool FileData = false);
    // How many clusters a walk from First visits before its chain ends or comes back to a
    // cluster it has visited already (Brent's cycle test: no memory, about three reads of
    // each entry when the chain loops, one pass when it does not). 0 when First is not a
    // usable cluster. A loop is logged at level 3, naming Walker.
    uint32_t ChainClusters(uint32_t First, uint8_t FATChoice, const char* Walker, bool FileData = false);

    // The directory cursor: (Cluster, Sector, Index) are the caller's variables. Cluster != 0:
    // inside a cluster chain, Index counts 32-byte records from the start of the cluster;
    // Cluster == 0: in the fixed root region, Sector is the current sector and Index counts
    // records in it. Start a directory at (first cluster, 0, 0) or (0, RootSector, 0).
    //
    // Walk rules of this volume (a damaged FAT must never make a walk run on):
    // - A walk starts when a call finds Index (Count for ReadDataSec) at 0 with Cluster != 0;
    //   its chain steps are counted per cursor (by the address of the caller's Cluster
    //   variable, so nested walks do not disturb each other; keep the same variables for
    //   the whole walk). The walk ends, as at an end-of-chain mark, before the first cluster
    //   it has visited already: a chain that loops is read once (ChainClusters).
    // - A next cluster that is not a usable cluster of the volume (0, 1, above
    //   LastUsableCluster(), or a reserved/bad mark) ends the walk; Cluster is left unchanged.
    // - Without a FAT (FATCopy 0, or FreeClustersChoice: the next free cluster) a record walk
    //   (GetNextRecord) moves on to the next cluster only when that cluster continues the
    //   folder (TFATAnalyser::ContinuesDirectory). Otherwise (the data of a file, the first
    //   cluster of another folder) the walk goes on at the folder's continuation among the
    //   free clusters (FolderContinuation) when there is a certain one, and ends there when
    //   there is none.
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
    // Collects the long-name run that starts with Record (at most 20 records of one checksum,
    // the 255 characters of the longest name) and converts it to UTF-8. True with Record
    // holding the record after the run (the run's short entry when there is one). Run, when
    // given, receives what judging the run needs.
    struct LongNameRun {
        static constexpr unsigned MaxRecords = 20;
        uint8_t Checksum = 0;               // checksum byte of the run's records
        uint8_t Sequence[MaxRecords] = {};  // sequence bytes, in the order read
        unsigned Records = 0;               // records collected
        bool Overflow = false;              // the run goes on past the last record kept
    };
    bool ReadLongName(uint32_t& Cluster, int32_t& Sector, std::string& Name, uint8_t* Record,
                      uint16_t& Index, LongNameRun* Run = nullptr);

    // The bytes read for an entry whose size field is Size: at most the volume's data area,
    // and at most the source's bytes when the source is known to end before the volume
    // (SourceSectors). No file holds more; a larger field is damage, or junk
    // read as an entry after a format. The entry keeps its stored size (the list shows it).
    uint32_t ReadableSize(uint32_t Size) const;
    // Reading one file by its clusters (ChainCursor.cpp). FATChoice 0 takes the clusters as
    // consecutive, k >= 1 follows FAT copy k. The cursor's size is ReadableSize (Size).
    // SkipSectors: the file begins that many sectors into its first cluster.
    bool OpenChain(uint32_t FirstCluster, uint32_t Size, ChainCursor& Cursor, uint32_t SkipSectors = 0);
    // Reads up to Count bytes at the cursor; false only when Position lies beyond Size. A
    // sector that cannot be read is delivered as zeros and counted in Cursor.UnreadSectors:
    // after Ignore the read goes on; a read that failed (Abort) ends the chunk after that
    // sector and ends the file (Cursor.Ended: every later call delivers 0 bytes).
    bool ReadChain(ChainCursor& Cursor, uint32_t Count, uint32_t& Got, uint8_t FATChoice,
                   void* Buffer);
    bool SeekChain(ChainCursor& Cursor, uint32_t Position, uint8_t FATChoice);
    // How File is read for the user's FAT choice (fat/ReadPlan.h, ReadPlanning.cpp).
    ReadPlan PlanRead(const TFATFile& File, uint8_t FATChoice);
    // Opens File as PlanRead decides: the cursor's size is the plan's bytes, and ReadChain and
    // SeekChain follow the plan's choice whatever choice they are given.
    ReadPlan OpenFile(const TFATFile& File, uint8_t FATChoice, ChainCursor& Cursor);
    // The FAT copy (1-based) that a live entry's chain is followed in: the followed copy, the
    // first when the choice follows none.
    uint8_t LiveChainCopy(uint8_t FATChoice) const { return FollowsFAT(FATChoice) ? FATChoice : 1; }
    // Whether the FAT is used at all: not a volume whose FAT the unused-FAT test of Mount
    // found empty (StateFlags bit 4), where every chain is taken as consecutive clusters.
    bool FATInUse() const { return (StateFlags & 4) == 0; }
    // How a folder's records are read: a live folder whose first cluster is in use along its
    // chain (LiveChainCopy); a deleted folder whose chain was freed in the followed FAT copy
    // over the free clusters; any other one (deleted, lost, on a volume whose FAT is not in
    // use) by the volume's choice FATCopy.
    uint8_t FolderChoice(const TFATDirectory& Folder);
    // Checks an entry just read from a directory and sets its Status and StatusReason: an
    // entry whose first cluster is not a cluster of the volume is bad; so is a live file
    // whose chain (LiveChainCopy (FATCopy)) ends, loops or runs into a free cluster before
    // its size is covered. Deleted entries keep the status of their first cluster (good when
    // it is free in the first FAT copy).
    void JudgeEntry(TCustomFile& File, uint32_t FirstCluster);
    void JudgeEntry(TCustomDirectory& Folder, uint32_t FirstCluster);
    // The first cluster of an entry of Size bytes lies among the clusters (an empty file may
    // have none).
    bool FirstClusterOfVolume(uint32_t FirstCluster) const {
        return FirstCluster >= 2 && uint64_t(FirstCluster) <= LastFATCluster();
    }
    // What the save, the viewer and the preview read through (SaveFiles.cpp).
    std::vector<std::string> ReadingChoices() const override;
    uint8_t ChoiceOfIndex(int Index) const override;
    int IndexOfOption(uint8_t Option) const override;
    int PresetChoiceIndex(bool WholeChains) const override;
    std::unique_ptr<FileReader> OpenReader(const TCustomFile& File, uint8_t Choice) override;
    // ReadableSize (Size), nothing when the first cluster is no cluster of the volume.
    uint64_t BytesToSave(const TCustomFile& File) override;
    // Size bytes from FirstCluster on, its chain followed as FATChoice says (OpenChain), with
    // no read plan: what a cluster holds, whatever entry names it.
    std::unique_ptr<FileReader> OpenClusters(uint32_t FirstCluster, uint32_t Size, uint8_t FATChoice);
    // Free clusters only: deleted files and folders have lost their chains, and a deleted
    // file is read without the clusters of the files still there.
    std::optional<uint8_t> DeletedViewOption() const override { return FreeClustersChoice; }

    // The command line's info (FATInfo.cpp).
    std::vector<Fact> Describe() const override;
    uint64_t VolumeBytes() const override { return uint64_t(TotalSectors) * 512; }
    uint32_t VolumeSectorBytes() const override { return 512 * (SectorScale ? SectorScale : 1); }
    ClusterSpan Clusters() const override {
        return {ClusterCount, UsableClusters, FATClusters, SourceClusters};
    }
    std::string MountFailure(const std::string& Name) const override {
        return "cannot mount a FAT volume on '" + Name + "'";
    }

    // A picture found by the lost-data scan whose structure was sound and which was left
    // FoundPictureNotDecoded: decodes it from the bytes the scan found it in (consecutive
    // clusters from its first sector, or along its jumps) and sets its status good or bad
    // (with the reason). False when the file had no such status.
    bool DecodeFoundPicture(TFATFile& File);
    bool DecodeFoundPicture(TCustomFile& File) override;
    // The same for every such picture under Folder and its subfolders; the count decoded.
    size_t DecodeFoundPictures(TCustomDirectory& Folder) override;

    // Slots filled by the browser hooks, the scan, the search and the saving.
    void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) override;
    // The deleted tree starts at the same root as the live one, read with its deleted entries.
    TCustomDirectory* DeletedTreeRoot() override { return AllFiles.get(); }
    bool FindFiles(FindDialog& Dialog) override;

private:
    // The bodies of ComputeGeometry, GetFAT, ReadDataSec and GetNextRecord, which catch
    // whatever these raise.
    bool GeometryFromBootRecord(bool Quiet);
    // Tries the FAT32 backup of the boot sector read into Primary (ReadOk false: unreadable);
    // true with BootRecord holding it.
    bool UseBackupBootRecord(const uint8_t* Primary, bool ReadOk);
    uint32_t ReadFATEntry(uint32_t Cluster, uint32_t CopyIndex);
    bool NextDataSector(uint32_t& Cluster, int32_t& Sector, void* Buffer, uint32_t& Count);
    bool NextRecord(uint32_t& Cluster, int32_t& Sector, uint8_t* Record, uint16_t& Index);
    // Volume sector to device sector; false without a usable device (logged).
    bool DeviceSectorOf(int32_t Sector, int32_t& DeviceSector) const;
    // Starts the walk of the cursor whose Cluster variable this is: no steps taken; the length
    // of its chain is measured at its first step.
    void StartWalk(const uint32_t& Cluster);
    // Moves a chain cursor from Cluster to the next cluster of its chain (FATCopy). False
    // when the walk ends there: an end-of-chain mark (Cluster then holds it), an invalid link,
    // or the way back into clusters already walked. Walker names the caller for the log.
    bool StepChain(uint32_t& Cluster, const char* Walker);
    // Moves a record cursor without a FAT from a folder's last cluster to its continuation
    // (FolderContinuation), counted as a step of the walk; false when there is none.
    bool JumpToContinuation(uint32_t& Cluster);
    // Sets FATClusters, SourceClusters and UsableClusters from the geometry, and logs once
    // when the boot sector counts more clusters than that.
    void ComputeUsableClusters();
    // Reads Sector into DirBuffer. A sector that cannot be read ends the walk that asked for
    // it: false, logged, and the buffer (zeros) holds no sector.
    bool ReadDirSector(uint32_t Sector, const char* Walker);
    // Whether the fixed-region cursor may move from Sector to Sector + 1.
    bool FixedSectorMayAdvance(int32_t Sector) const;
    // The boot sector describes something the readers can work on (512-byte sectors, at
    // least one sector per cluster); every division by these fields is behind this test.
    bool UsableGeometry() const;
    uint32_t ClusterSectors = 0;
    uint32_t ReservedCount = 0;

    // Each cursor's current walk, keyed by the address of the caller's Cluster variable: the
    // steps taken and the clusters its chain has before it ends or loops (0 = not measured
    // yet); the walk takes at most Clusters - 1 steps.
    struct WalkState {
        uint32_t Steps = 0;
        uint32_t Clusters = 0;
    };
    std::unordered_map<const void*, WalkState> ChainSteps;
    // Links from a folder's last cluster to the free cluster that continues it; made when a
    // folder read without a FAT first needs one.
    std::unique_ptr<DirectoryContinuation> Continuations;
    uint32_t ContinuationsCopy = 0; // the FreeMapCopy the links were made for
};

} // namespace stickmend
