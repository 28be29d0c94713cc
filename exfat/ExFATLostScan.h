#pragma once
// The lost-data scan of an exFAT volume: what no folder of the volume reaches any more,
// typically after a quick format (whose new root, bitmap and up-case table overwrite only the
// start of the cluster heap).
//
// 1. Every cluster the live tree reaches (folders, live files, deleted folders, the bitmap and
//    the up-case table) is marked.
// 2. The unmarked clusters of the range are read in ascending order and taken apart as entries
//    (sets may cross into the next cluster): entry sets whose SetChecksum and NameHash hold
//    (deleted ones with their InUse bits set back) are collected into folders, one folder per
//    run of directory entries that no end-of-directory entry or foreign byte interrupts. A run
//    that holds the allocation bitmap or up-case table entry was a root folder. The clusters
//    whose first bytes carry a file signature are noted.
// 3. The heap the sets were written with is worked out: today's, or the one before a format
//    that moved it or gave it another cluster size. Folder entries and the folders found vote
//    (a set naming cluster c and a folder found at byte B agree on a heap for each cluster
//    size; a root folder lies after the up-case table it names; a found file of a known type
//    and a signature of that type seen at a sector agree on a heap), and found files of a
//    known type must start with their signature where a heap puts them.
// 4. A set naming a found folder's first cluster makes that folder its child, with the set's
//    name; the others are listed at the top as "Lost Folder" + today's cluster. Files get
//    their bytes from their first cluster under that heap (contiguous: after a format no FAT
//    chain survives).
// 5. With FindFiles, the noted signatures (at cluster starts; inside a cluster for formats
//    whose end can be found) that no found file or folder covers are found files, sized by
//    the format's own end (fat/FileEnds) where it is found.
//
// Only ever reads. Memory: one bit per cluster for the marks, plus what is found.
#include "exfat/ExFATEntrySet.h"
#include "fat/OldGeometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stickmend {

class ByteSource;
class ExFATVolume;

// Bytes of a found file on the volume, in file order (volume byte offsets).
struct ExFATByteRun {
    uint64_t Offset = 0;
    uint64_t Length = 0;
};

struct ExFATLostEntry {
    ExFATEntrySet Set;              // as parsed (InUse tells live from deleted)
    uint64_t SetOffset = 0;         // volume byte offset of its file entry
    std::vector<ExFATByteRun> Data; // its bytes; empty for an empty file, a folder, or when no
                                    // heap places its first cluster on the volume
    int Folder = -1;                // a folder entry: the index of the found folder it names
};

struct ExFATLostFolder {
    std::string Name;         // its own name when a found set names it, else "Lost Folder" +
                              // today's cluster (+ "+" and sectors into it, + "." and entries
                              // into that sector for a folder's later part) (+ " (root)")
    uint64_t Offset = 0;      // volume byte offset of its first entry
    uint32_t Cluster = 0;     // today's cluster that holds that entry
    bool Root = false;        // it names an allocation bitmap or up-case table
    bool TopLevel = true;     // no found set names it
    std::vector<ExFATLostEntry> Entries;
};

struct ExFATFoundFile {
    uint32_t Cluster = 0;      // today's cluster it begins in
    uint32_t SectorsInto = 0;  // sectors into that cluster (a file of a smaller cluster size)
    uint64_t Offset = 0;       // volume byte offset of its first byte
    std::string Extension;     // as DetectFileType names it
    uint64_t Size = 0;
    bool SizeFound = false;    // the format's end was found; else Size is the default size
    std::string Name() const {
        return "Lost file(s)" + std::to_string(Cluster) + (SectorsInto ? "+" + std::to_string(SectorsInto) : "") + "." +
               Extension;
    }
};

struct ExFATLostData {
    std::vector<ExFATLostFolder> Folders; // top-level ones and their children, by Offset
    std::vector<ExFATFoundFile> Files;    // ascending cluster
    OldGeometry Heap;         // the heap the found sets were read with (volume sectors);
                              // not Valid() when none fits
    bool HeapMoved = false;   // it is not today's heap
    bool Cancelled = false;
    bool ReadErrors = false;  // some clusters could not be read (not examined)
    uint64_t ClustersExamined = 0;
};

struct ExFATScanOptions {
    uint32_t First = 2;
    uint32_t Last = 0;          // 0: the last usable cluster; larger values are cut to it
    bool FindFiles = true;      // the signature search
    bool FindSizes = true;      // the end search of found files; off: DefaultSize for all
    bool SkipBadClusters = false; // clusters the FAT marks bad are passed over unread (the
                                  // drive dialog's "Skip bad clusters")
    uint64_t DefaultSize = 0x168000;
    // Called for each cluster of the range before it is examined; false cancels the scan
    // (what was found so far is kept).
    std::function<bool(uint32_t Cluster)> Progress;
};

class ExFATLostScan {
public:
    static ExFATLostData Run(ExFATVolume& Volume, ByteSource& Source, const ExFATScanOptions& Options);
};

} // namespace stickmend
