// The lost-data scan's view of files: how far a file reaches beyond its first cluster, and
// the lost files that the third pass adds, with the size their format gives them.
#include "fat/ClusterRunBytes.h"
#include "fat/FileEnds.h"
#include "fat/LostDataScan.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "settings/TOptions.h"

namespace stickmend {

void LostDataScan::Cover(uint64_t Cluster) {
    if (CoveredMap && InRange(Cluster))
        CoveredMap->Mark(static_cast<uint32_t>(Cluster));
}

// A live file of the tree covers its chain; a deleted file, and a file of a lost folder whose
// chain a format has cleared, covers as many clusters as its size needs from its first
// cluster on, passing over the clusters that the FAT gives to other files (where a file
// deleted around a live one lies). The FAT copy is the one the volume follows, the first when
// it follows none. With a FAT followed, the chains of live files have been marked already.
// Without the end search (FindFileEnds off) nothing is covered: the scan then reports what
// the detector alone sees.
void LostDataScan::CoverFileClusters(uint32_t First, uint32_t Size, bool Deleted) {
    if (!Drive.FindFileEnds || !CoveredMap || !Drive.IsUsableCluster(First) ||
        Drive.BytesPerCluster == 0)
        return;
    const uint8_t Copy = TFATdrive::FollowsFAT(Drive.FATCopy) ? Drive.FATCopy : 1;
    auto Free = [&](uint64_t Cluster) {
        const uint32_t Entry = Drive.GetFAT(static_cast<uint32_t>(Cluster), Copy - 1u);
        return TFATAnalyser::ClassifyEntry(Drive.FATType, Entry) == FatFree;
    };
    const uint64_t Last = Drive.LastUsableCluster();
    if (Free(First)) {
        const uint64_t Count = (uint64_t(Size) + Drive.BytesPerCluster - 1) / Drive.BytesPerCluster;
        uint64_t Taken = 1;
        for (uint64_t C = uint64_t(First) + 1; Taken < Count && C <= Last; ++C) {
            if (!Free(C))
                continue;
            Cover(C);
            ++Taken;
        }
        return;
    }
    if (Deleted || TFATdrive::FollowsFAT(Drive.FATCopy))
        return; // a deleted file whose first cluster another file has taken: nothing of it is left
    // The chain, with Brent's cycle test as in MarkFileClusters.
    uint32_t G = First, Parked = First;
    uint64_t Power = 1, Lambda = 0;
    for (;;) {
        uint32_t Next = 0;
        if (!Drive.ChainLink(G, Copy, Next))
            return;
        G = Next;
        if (G == Parked)
            return;
        Cover(G);
        if (++Lambda == Power) {
            Parked = G;
            Power *= 2;
            Lambda = 0;
        }
    }
}

// Adds the lost file that starts at Cluster, unless the end search shows that its bytes are
// no file of that type (false then). A file whose end is found gets its exact size and covers
// its clusters; else it gets the size LostDefaultSize and covers the clusters that its
// structure has shown to be its own.
bool LostDataScan::AddLostFile(uint32_t Cluster, const std::string& Extension) {
    const uint32_t DefaultSize = ActiveOptions().LostDefaultSize;
    FileEnd End;
    if (Drive.FindFileEnds) {
        ClusterRunBytes Bytes(Drive, Cluster);
        End = FindFileEnd(Extension, Bytes, DefaultSize);
        if (End.Verdict == FileEndVerdict::NotThisType)
            return false;
    }
    const bool Found = End.Verdict == FileEndVerdict::Found;
    auto File = std::make_unique<TFATFile>();
    File->Name = "Lost file(s)" + std::to_string(Cluster) + "." + Extension;
    File->FirstCluster = Cluster;
    File->Size = Found ? static_cast<uint32_t>(End.Size) : DefaultSize;
    File->Attributes = 0x20;
    File->Kind = 2;
    File->Drive = &Drive;
    File->Parent = Drive.LostFiles.get();
    static_cast<TFATDirectory&>(*Drive.LostFiles).Children->push_back(std::move(File));
    if (Found && Drive.BytesPerCluster != 0) {
        const uint64_t Count = (End.Size + Drive.BytesPerCluster - 1) / Drive.BytesPerCluster;
        for (uint64_t K = 1; K < Count; ++K)
            Cover(uint64_t(Cluster) + K);
    }
    // A photo longer than the bound: the clusters of its entropy-coded data seen so far.
    for (uint64_t K : End.HeldPieces)
        Cover(uint64_t(Cluster) + K);
    return true;
}

} // namespace stickmend
