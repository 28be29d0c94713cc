#pragma once
#include "exfat/ExFATBootRegion.h"
#include "exfat/ExFATDirectoryEntries.h"
#include "exfat/ExFATReadPlan.h"
#include "exfat/ExFATUpCase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

class ByteSource;
class ExFATDeletedClaims;

// One exFAT volume on a source whose byte 0 is the volume's first byte. Only ever reads.
// Mount reads the boot region, the root folder's allocation bitmap, up-case table and label;
// the folders are read on demand.
class ExFATVolume {
public:
    explicit ExFATVolume(ByteSource& Source) : Source(Source) {}

    // False with Error set when the volume cannot be read: no usable boot region, or a root
    // folder that cannot be read. A damaged up-case table or bitmap is a warning.
    bool Mount();
    std::string Error;
    std::vector<std::string> Warnings;

    ExFATBootRegion BootRegion;
    const ExFATBootSector& Boot() const { return BootRegion.Boot; }
    ExFATUpCase UpCase;
    std::string Label;
    ExFATDirectoryEntries::Allocation BitmapEntry, UpCaseEntry;
    bool HasBitmap = false;

    uint64_t ClusterBytes() const { return Boot().BytesPerCluster(); }
    // Clusters of the heap that lie wholly on the source: every read stays within
    // clusters 2 to UsableClusters + 1.
    uint32_t UsableClusters = 0;
    bool IsUsableCluster(uint32_t Cluster) const {
        return Cluster >= 2 && uint64_t(Cluster) <= uint64_t(UsableClusters) + 1;
    }
    // Byte offset of a cluster's first byte.
    uint64_t ClusterOffset(uint32_t Cluster) const;
    // The entry of Cluster in the first FAT; 0 when it cannot be read.
    uint32_t FATEntry(uint32_t Cluster);
    static constexpr uint32_t EndOfChain = 0xFFFFFFFFu;
    static constexpr uint32_t BadCluster = 0xFFFFFFF7u;
    // The bitmap marks Cluster free (and it is a usable cluster). Without a bitmap no
    // cluster is known to be free.
    bool IsFree(uint32_t Cluster) const;
    // Clusters the bitmap marks in use.
    uint64_t UsedClusters() const;

    // How a file or folder of the set is read by Choice (ExFATReadPlan::Choice). A folder's
    // DataLength is its size too. With Others (the clusters the deleted sets claim), a
    // deleted set's plan keeps clear of the other sets' clusters: the free clusters after its
    // first one pass over every other claim; a claim whose other clusters are not known, a
    // claim on its first cluster, or (chain, contiguous) a planned cluster another set claims
    // sets Overlaps.
    ExFATReadPlan Plan(const ExFATEntrySet& Set, ExFATReadPlan::Choice Choice = ExFATReadPlan::Choice::Automatic,
                       const ExFATDeletedClaims* Others = nullptr);
    // The root folder's plan: its FAT chain (at most MaxFolderBytes).
    ExFATReadPlan RootPlan();
    // Reads Length bytes at Position of the planned data: bytes past ValidBytes are zeros.
    // False when a cluster cannot be read (its bytes are zeros) or Position + Length passes
    // Bytes.
    bool Read(const ExFATReadPlan& Plan, uint64_t Position, void* Buffer, size_t Length);
    // Reads a planned folder whole and parses its entries.
    bool ReadFolder(const ExFATReadPlan& Plan, bool WithDeleted, ExFATDirectoryEntries& Out);

    // The format's limit on a folder's size.
    static constexpr uint64_t MaxFolderBytes = 256ull << 20;

private:
    ByteSource& Source;
    std::vector<uint8_t> Bitmap;
    // One FAT block in memory.
    std::vector<uint8_t> FATBlock;
    uint64_t FATBlockOffset = UINT64_MAX;
    static constexpr size_t FATBlockBytes = 65536;

    bool LoadBitmap();
    void LoadUpCase();
    // Follows the FAT from First for at most Needed clusters into Plan; with FreeOnly, a
    // cluster the bitmap does not mark free ends the walk. False when it stopped before
    // Needed (the reason in Why).
    bool FollowChain(uint32_t First, uint64_t Needed, bool FreeOnly, ExFATReadPlan& Plan, std::string& Why);
    bool WalkChain(uint32_t First, uint64_t Needed, bool FreeOnly, ExFATReadPlan& Plan, std::string& Why);
    std::vector<bool> Seen; // clusters of the chain being walked
    void FreeClusterPlan(uint32_t First, uint64_t Needed, ExFATReadPlan& Plan,
                         const ExFATDeletedClaims* Others = nullptr, uint64_t Self = 0);
};

} // namespace stickmend
