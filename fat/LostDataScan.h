#pragma once
#include "fat/ClusterJumps.h"
#include "fat/VisitedMap.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace stickmend {

class TFATdrive;
class TFATDirectory;
class TFATFile;
class TCustomDirectory;
class TStatusDialog;
class ClusterDialog;
class OldGeometry;

// One run of the lost-data scan of a FAT volume (the drive's ScanLostData slot). Clusters that
// no directory reaches any more are recognised as lost folders (by the directory heuristics of
// TFATAnalyser) or as the first clusters of lost files (by their signature) and are put under
// the volume's LostFiles category.
//
// Three passes: mark every cluster that the directory tree reaches (deleted entries included),
// look through the fixed root region of FAT12 and FAT16 for sectors that hold a root
// directory, then examine every unmarked cluster of the range in ascending order, with the
// device's read-ahead cache on for that pass only. Each lost folder is walked at once, so that
// what it holds is not reported again at the top level.
class LostDataScan {
public:
    LostDataScan(TFATdrive& Drive, TStatusDialog& Progress);
    ~LostDataScan();

    // Asks Range for the clusters, clears LostFiles and runs the passes. Nothing changes when
    // the dialog is cancelled. The range is clamped to the clusters the volume holds (2 to
    // LastUsableCluster()); a range that is empty then (an end below the start) scans nothing.
    // The device cache is off again when this returns, on every path.
    void Run(ClusterDialog& Range);

    // The range actually scanned (after clamping), for callers and tests.
    uint32_t StartCluster() const { return Start; }
    uint32_t EndCluster() const { return End; }
    bool RangeEmpty() const { return Empty; }

    // Steps of the scan, public for the tests.
    // Marks the clusters that the directory at (Cluster, Sector) and everything below it use.
    void WalkDirectory(uint32_t Cluster, int32_t Sector, bool RemoveDuplicates);
    // Removes from LostFiles the lost folders that start at cluster K (K != 0) or at sector
    // K2 (folders of the fixed region) and the lost files that start at cluster K (K != 0).
    void RemoveLostEntries(uint32_t K, int32_t K2);
    // Appends Folder to LostFiles and walks it at once (with the cache off for the walk).
    void AddLostFolder(std::unique_ptr<TFATDirectory> Folder, uint32_t Cluster, int32_t Sector);

    // Sets the range directly (tests of the steps): clamped like Run does.
    void SetRange(int64_t First, int64_t Last);
    const VisitedMap* Visited() const { return Map.get(); }
    // Clusters that a file covers beyond its first cluster: a live file's chain, a deleted or
    // lost file's clusters by its size, a file found by its signature up to its end. The third
    // pass looks at them for folders only, not for the starts of files.
    const VisitedMap* Covered() const { return CoveredMap.get(); }

    // A directory holds at most 65536 records (the FAT format's limit of 2 MiB per
    // directory); a walk reads no more entries than that from one directory.
    static constexpr uint32_t MaxEntriesPerDirectory = 65536;

private:
    struct WalkFrame;

    void FirstPass();
    void SecondPass();
    void ThirdPass();
    void ExamineCluster(uint32_t Cluster, bool FoldersOnly);
    void ExamineSectors(uint32_t Cluster);
    bool SkipTestPasses(uint32_t Cluster);
    void MarkFileClusters(uint32_t First, uint32_t Size, bool Deleted);
    // (LostFileExtents.cpp)
    void CoverFileClusters(uint32_t First, uint32_t Size, bool Deleted);
    void Cover(uint64_t Cluster);
    void CoverSectors(uint64_t From, uint64_t To);
    bool AddLostFile(uint32_t Cluster, const std::string& Extension, uint32_t SkipSectors = 0);
    uint64_t EndSearchBound(uint32_t Cluster, uint32_t SkipSectors) const;
    bool FollowPicture(uint32_t Cluster, uint32_t SkipSectors, uint64_t BrokenAt, ClusterJumps& Jumps,
                       uint64_t& Size);
    uint64_t ClustersOf(uint64_t Bytes, uint32_t SkipSectors) const;
    static std::string PlaceSuffix(uint32_t SkipSectors);
    void CoverJumpedFile(const TFATFile& File);
    bool MayContinue(uint32_t Cluster);
    bool FreeClusterJumps(uint32_t First, ClusterJumps& Jumps);
    void RemoveLostFiles(uint32_t K);
    void RemoveLostFolders(uint32_t K);
    bool BeginWalk(std::deque<WalkFrame>& Stack, uint32_t Cluster, int32_t Sector,
                   bool RemoveDuplicates, bool StepWhenDone);
    void CountLost(uint32_t& Folders, uint32_t& Files) const;
    bool NamesItself(uint32_t Cluster);
    bool FitsGeometry(uint32_t Cluster, bool WithDots);
    // Folders of an earlier geometry (LostOldFolders.cpp): a sector that starts with "." and
    // ".." where today's geometry puts no folder of that first cluster.
    struct FoundFolder {
        uint64_t Sector; // where it begins on the volume
        uint32_t Self;   // the first cluster its "." names
        uint32_t Parent; // the first cluster its ".." names
    };
    void NoteOldFolder(uint64_t Sector, const uint8_t* P);
    // A later cluster of a folder (no "." and "..") written with another geometry, at Sector.
    void NoteOldPart(uint64_t Sector) { OldParts.push_back(Sector); }
    void ResolveOldParts(const std::vector<OldGeometry>& Known, std::set<uint64_t>& Listed);
    bool PartFits(uint64_t Sector, const OldGeometry& Geometry, unsigned& Matched);
    unsigned MediaAtTheirPlaces(uint64_t Sector, const OldGeometry& Geometry, unsigned MaxChecked,
                                unsigned& Checked);
    void ResolveOldFolders();
    unsigned OldEvidence(const OldGeometry& Geometry, const FoundFolder& Folder, unsigned& Checked,
                         unsigned& Matched);
    bool TodayPlace(uint64_t Sector, uint32_t& Cluster, uint32_t& Skip) const;
    void FillOldFolder(TFATDirectory& Top, uint64_t Sector, const OldGeometry& Geometry,
                       std::set<uint64_t>& Visited, std::set<uint64_t>* Clusters = nullptr);
    void FillLostFolder(TFATDirectory& Folder);
    void DropFilesNamedInFolders();
    // Files under Folder without a date (found by their data, or of lost folders whose
    // entries have none) take the date inside them (EmbeddedDate.h), read as consecutive
    // clusters from their first (FoundFileDates.cpp).
    void DateFromContents(TCustomDirectory& Folder);
    bool InRange(uint64_t Cluster) const { return !Empty && Cluster >= Start && Cluster <= End; }
    bool Cancelled() const;
    void Step();

    TFATdrive& Drive;
    TStatusDialog& Progress;
    std::unique_ptr<VisitedMap> Map;
    std::unique_ptr<VisitedMap> CoveredMap;
    uint32_t Start = 2;
    uint32_t End = 1;
    bool Empty = true;
    // The cluster of the lost folder whose walk runs now (0: none, or a folder of the fixed
    // region); a walk never removes the folder it was started for.
    uint32_t WalkRoot = 0;
    // The lost folder walked now names another first cluster than its own ("." entry): the
    // clusters its entries name are not marked or covered.
    bool ForeignWalk = false;
    // A lost folder is being walked (not the live tree).
    bool InLostWalk = false;
    // The last sector that a walk of the fixed region read: the sectors up to it belong to a
    // lost root folder found already.
    int64_t FixedRegionCovered = -1;
    bool InSecondPass = false;
    // The previous detection of the third pass.
    uint32_t PrevCluster = 0;
    std::string PrevExtension;
    // The sector after the last file found by its data whose end is known: the sectors
    // before it are that file's, and no file start is looked for there.
    uint64_t CoveredTo = 0;
    // Clusters where a found file that left its consecutive clusters ends: the sectors at the
    // cluster's start that are that file's (the rest is searched for file starts).
    std::map<uint32_t, uint32_t> TailSectors;
    std::vector<uint8_t> SectorBuffer;
    // The bytes of the found picture being looked at, as its end search read them (KeptPieces).
    std::vector<uint8_t> PictureBuffer;
    std::vector<FoundFolder> OldFolders;
    std::vector<uint64_t> OldParts;
    // ExamineSectors notes sectors of directory records inside a cluster as old folder
    // clusters (off for a lost folder's own cluster); the last such sector seen: the sector
    // after it continues that cluster and is not noted.
    bool PartsInside = true;
    uint64_t LastRecordSector = 0;
    // Where the files of lost folders begin (cluster, sectors into it), with their names: a
    // file found there by its data is the same file, listed once under its name.
    std::map<std::pair<uint32_t, uint32_t>, std::string> NamedPlaces;
};

} // namespace stickmend
