// How entries are read and judged: the FAT choice of a folder's records and of a file's
// bytes, the bytes a file can give, and the status of an entry whose clusters do not hold it.
#include "fat/ReadPlan.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <algorithm>
#include <string>

namespace stickmend {

namespace {

std::string Number(uint64_t N) { return std::to_string(N); }

// Why a FAT chain from First, followed in FAT copy Copy (1-based), covers fewer than Needed
// clusters; empty when it covers them. Last receives the chain's last cluster and Clusters
// how many it has before it ends or comes back to a cluster it has been through.
std::string ChainShortfall(TFATdrive& Drive, uint32_t First, uint8_t Copy, uint64_t Needed, uint32_t& Last,
                           uint32_t& Clusters) {
    Clusters = Drive.ChainClusters(First, Copy, "chain check", true);
    Last = First;
    if (Clusters >= Needed || Clusters == 0)
        return {};
    for (uint32_t K = 1; K < Clusters; ++K)
        if (!Drive.ChainLink(Last, Copy, Last, true))
            break;
    const uint32_t Value = Drive.GetFAT(Last, Copy - 1u);
    const std::string Of = Number(Clusters) + " of the " + Number(Needed) + " clusters its size needs";
    const std::string Fat = "FAT " + Number(Copy);
    const uint8_t Class = TFATAnalyser::ClassifyEntry(Drive.FATType, Value);
    if (Clusters == 1 && Class == FatFree)
        return "its first cluster (" + Number(First) + ") is free in " + Fat;
    if (Drive.IsEndOfChain(Value))
        return "its chain in " + Fat + " ends after " + Of;
    if (Class == FatFree)
        return "its chain in " + Fat + " runs into a free cluster after " + Of;
    if (Class == FatReserved)
        return "its chain in " + Fat + " reaches a bad or reserved cluster mark after " + Of;
    if (Value < 2 || uint64_t(Value) > Drive.LastFATCluster())
        return "its chain in " + Fat + " leaves the volume (cluster " + Number(Value) + ") after " + Of;
    return "its chain in " + Fat + " loops back to cluster " + Number(Value) + " after " + Of;
}

std::string NotACluster(const TFATdrive& Drive, uint32_t First) {
    return "its first cluster (" + Number(First) + ") is not a cluster of the volume (2-" +
           Number(Drive.LastFATCluster()) + ")";
}

bool FreeIn(TFATdrive& Drive, uint32_t Cluster, uint8_t Copy) {
    return TFATAnalyser::ClassifyEntry(Drive.FATType, Drive.GetFAT(Cluster, Copy - 1u)) == FatFree;
}

} // namespace

uint8_t TFATdrive::FolderChoice(const TFATDirectory& Folder) {
    // A deleted folder whose chain was freed in the followed copy: over the free clusters, as
    // a deleted file is read.
    if ((Folder.Kind & 1) && FollowsFAT(FATCopy) && IsUsableCluster(Folder.FirstCluster) &&
        FreeIn(*this, Folder.FirstCluster, FATCopy))
        return FreeClustersChoice;
    if (Folder.Kind != 0 || !FATInUse() || !IsUsableCluster(Folder.FirstCluster))
        return FATCopy;
    const uint8_t Copy = LiveChainCopy(FATCopy);
    return FreeIn(*this, Folder.FirstCluster, Copy) ? FATCopy : Copy;
}

ReadPlan TFATdrive::PlanRead(const TFATFile& File, uint8_t FATChoice) {
    ReadPlan Plan;
    Plan.Choice = FATChoice;
    const uint32_t Size = ReadableSize(File.Size);
    if (File.Size == 0 || BytesPerCluster == 0)
        return Plan;
    const uint32_t First = File.FirstCluster;
    if (!FirstClusterOfVolume(First)) {
        Plan.Note = NotACluster(*this, First) + "; nothing was read";
        return Plan;
    }
    // A live file is read along its chain; the choice is for deleted and lost entries. A
    // deleted file whose chain was freed has nothing to follow in a FAT copy: its clusters are
    // among the free ones, as "free clusters only" reads them.
    if (File.Kind == 0 && FATInUse()) {
        Plan.Choice = LiveChainCopy(FATChoice);
    } else if ((File.Kind & 1) && FollowsFAT(FATChoice) && FreeIn(*this, First, FATChoice)) {
        Plan.Choice = FreeClustersChoice;
        Plan.Note = "its chain in FAT " + Number(FATChoice) +
                    " was freed; read over the free clusters from its first cluster on";
    }

    // A file found by the scan may begin some sectors into its first cluster.
    const uint64_t Skip = SectorsPerCluster() != 0 ? uint64_t(File.SkipSectors % SectorsPerCluster()) * 512 : 0;
    const uint64_t Needed = (uint64_t(Size) + Skip + BytesPerCluster - 1) / BytesPerCluster;
    uint64_t Reach = 0; // clusters the reading reaches, counted up to Needed
    if (Plan.Choice == 0) {
        Reach = LastFATCluster() - First + 1;
    } else if (Plan.Choice == FreeClustersChoice) {
        Reach = 1;
        for (uint32_t C = First; Reach < Needed && NextFreeCluster(C, LastFATCluster(), C);)
            ++Reach;
    } else {
        uint32_t Last = First, Clusters = 0;
        const std::string Why = ChainShortfall(*this, First, Plan.Choice, Needed, Last, Clusters);
        if (Why.empty()) {
            Reach = Needed;
        } else {
            Reach = uint64_t(Clusters) + (LastFATCluster() - Last);
            Plan.Note = Why + "; the rest was read from the clusters after cluster " + Number(Last);
        }
    }
    const uint64_t Reachable = Reach * BytesPerCluster;
    Plan.Bytes = static_cast<uint32_t>(std::min<uint64_t>(Size, Reachable > Skip ? Reachable - Skip : 0));
    if (Plan.Bytes < Size)
        Plan.Note += std::string(Plan.Note.empty() ? "" : "; ") + "cut to " + Number(Plan.Bytes) + " of " +
                     Number(Size) + " bytes, where the clusters it can reach end";
    return Plan;
}

void TFATdrive::JudgeEntry(TCustomFile& File, uint32_t FirstCluster) {
    // An empty file has no cluster.
    if (File.Size == 0 && FirstCluster == 0)
        return;
    if (!FirstClusterOfVolume(FirstCluster)) {
        File.Status = 2;
        File.StatusReason = NotACluster(*this, FirstCluster) + ": nothing of it can be read";
        return;
    }
    if (File.Kind & 1) {
        if (File.Status == 2)
            File.StatusReason = "its first cluster (" + Number(FirstCluster) +
                                ") is in use in FAT 1: another file has been written there since";
        return;
    }
    if (File.Kind != 0 || !FATInUse() || File.Size == 0 || BytesPerCluster == 0)
        return;
    const uint64_t Needed = (uint64_t(ReadableSize(File.Size)) + BytesPerCluster - 1) / BytesPerCluster;
    uint32_t Last = 0, Clusters = 0;
    const std::string Why = ChainShortfall(*this, FirstCluster, LiveChainCopy(FATCopy), Needed, Last, Clusters);
    if (!Why.empty()) {
        File.Status = 2;
        File.StatusReason = Why + ": the rest of the file is not known";
    }
}

void TFATdrive::JudgeEntry(TCustomDirectory& Folder, uint32_t FirstCluster) {
    if (!FirstClusterOfVolume(FirstCluster)) {
        Folder.Status = 2;
        Folder.StatusReason = NotACluster(*this, FirstCluster) + ": its entries cannot be read";
    } else if ((Folder.Kind & 1) && Folder.Status == 2) {
        Folder.StatusReason = "its first cluster (" + Number(FirstCluster) +
                              ") is in use in FAT 1: another file has been written there since";
    }
}

} // namespace stickmend
