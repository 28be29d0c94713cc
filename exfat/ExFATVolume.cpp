/*
 * Mounts an exFAT volume from a byte source: it reads the boot region, limits the clusters to what
 * the source holds, follows and parses the root folder's chain, then loads the up-case table and
 * allocation bitmap that folder names. Read plans turn an entry set into runs of clusters by one
 * of four choices, with deleted claims flagging overlaps. FAT entries are read through a one-block
 * cache, and chains are walked with a shared Seen vector. Read copies a plan's bytes.
 */
#include "exfat/ExFATVolume.h"

#include "exfat/ExFATDeletedClaims.h"
#include "exfat/ExFATEntryParser.h"
#include "exfat/LittleEndian.h"
#include "sector/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace stickmend {

namespace {

// Clusters that Bytes take, with the count kept below 2^32 (a damaged DataLength may name
// more bytes than any volume holds).
uint64_t ClustersFor(uint64_t Bytes, uint64_t ClusterBytes) {
    // Rounds up: 5000 bytes with 4096-byte clusters gives 1 + 1 = 2.
    return Bytes / ClusterBytes + (Bytes % ClusterBytes != 0);
}

} // namespace

// Cluster 2 starts the heap: with the heap at sector 2048, 512-byte sectors and 8 sectors per
// cluster, cluster 5 lies at 2048*512 + 3*4096 = 1060864.
uint64_t ExFATVolume::ClusterOffset(uint32_t Cluster) const {
    return (uint64_t(Boot().ClusterHeapOffset) << Boot().BytesPerSectorShift) +
           (uint64_t(Cluster - 2) << (Boot().BytesPerSectorShift + Boot().SectorsPerClusterShift));
}

// Each entry is 4 bytes from the FAT's start. One FATBlockBytes block is cached in FATBlock and
// reloaded only when an entry lies in another block, so a chain of nearby clusters costs one read.
// Clusters past ClusterCount + 1 give 0.
uint32_t ExFATVolume::FATEntry(uint32_t Cluster) {
    if (uint64_t(Cluster) > uint64_t(Boot().ClusterCount) + 1)
        return 0;
    const uint64_t Offset = (uint64_t(Boot().FatOffset) << Boot().BytesPerSectorShift) + uint64_t(Cluster) * 4;
    const uint64_t Block = Offset / FATBlockBytes * FATBlockBytes;
    if (Block != FATBlockOffset) {
        FATBlock.assign(FATBlockBytes, 0);
        FATBlockOffset = Block;
        const uint64_t Size = Source.Size();
        const size_t Length = Block >= Size ? 0 : size_t(std::min<uint64_t>(FATBlockBytes, Size - Block));
        // When the source ends at or before the block, Length is 0 and the block stays zeros, so
        // its entries read as free.
        if (Length == 0 || !Source.ReadAt(Block, FATBlock.data(), Length)) {
            // Sector by sector, so that one bad sector costs only its own entries.
            for (size_t At = 0; At + 512 <= Length; At += 512)
                if (!Source.ReadAt(Block + At, FATBlock.data() + At, 512))
                    std::memset(FATBlock.data() + At, 0, 512);
        }
    }
    return exfat::Load32(FATBlock.data() + (Offset - Block));
}

// Bit 0 is cluster 2: cluster 10 is bit 8, the lowest bit of byte 1. Without a bitmap, no cluster
// counts as free.
bool ExFATVolume::IsFree(uint32_t Cluster) const {
    if (!HasBitmap || !IsUsableCluster(Cluster))
        return false;
    const uint64_t Bit = Cluster - 2;
    return (Bitmap[Bit / 8] & (1u << (Bit % 8))) == 0;
}

// Without a bitmap, IsFree is false for every cluster, so every usable cluster counts as used.
uint64_t ExFATVolume::UsedClusters() const {
    uint64_t Used = 0;
    for (uint32_t C = 2; IsUsableCluster(C); ++C)
        Used += !IsFree(C);
    return Used;
}

bool ExFATVolume::FollowChain(uint32_t First, uint64_t Needed, bool FreeOnly, ExFATReadPlan& Plan, std::string& Why) {
    // A chain that comes back to a cluster it has visited loops; the clusters of this walk
    // are marked in Seen and unmarked after it (Seen is kept for the next walk).
    if (Seen.size() != size_t(UsableClusters) + 2)
        Seen.assign(size_t(UsableClusters) + 2, false);
    const bool Found = WalkChain(First, Needed, FreeOnly, Plan, Why);
    // Only the planned clusters are cleared. These are exactly the ones WalkChain marked, so
    // clearing costs the walk's length, not the volume's.
    for (const auto& R : Plan.Runs)
        for (uint32_t K = 0; K < R.Count; ++K)
            Seen[R.First + K] = false;
    return Found;
}

// All checks run before a cluster is marked and added, so a failing cluster never enters the plan.
// The walk stops as soon as Needed clusters are planned, without reading the last cluster's FAT
// entry. A failed walk leaves the clusters planned so far in Plan.
bool ExFATVolume::WalkChain(uint32_t First, uint64_t Needed, bool FreeOnly, ExFATReadPlan& Plan, std::string& Why) {
    uint32_t C = First;
    for (;;) {
        if (!IsUsableCluster(C)) {
            Why = "the FAT chain leads to " + std::to_string(C) + ", which is no cluster of the volume";
            return false;
        }
        if (Seen[C]) {
            Why = "the FAT chain loops at cluster " + std::to_string(C);
            return false;
        }
        if (FreeOnly && !IsFree(C)) {
            Why = "the FAT chain runs into cluster " + std::to_string(C) + ", which is in use";
            return false;
        }
        Seen[C] = true;
        Plan.Add(C);
        if (Plan.ClustersPlanned >= Needed)
            return true;
        const uint32_t Next = FATEntry(C);
        if (Next == EndOfChain) {
            Why = "the FAT chain ends before the size is covered";
            return false;
        }
        if (Next == 0) {
            Why = "the FAT chain runs into a free FAT entry";
            return false;
        }
        C = Next;
    }
}

void ExFATVolume::FreeClusterPlan(uint32_t First, uint64_t Needed, ExFATReadPlan& Plan,
                                  const ExFATDeletedClaims* Others, uint64_t Self) {
    // The first cluster is always taken, even when it is in use or claimed; a claim only sets the
    // note.
    if (const auto* O = Others ? Others->Overlapping(First, 1, Self) : nullptr) {
        Plan.Overlaps = true;
        Plan.Note = "its first cluster " + std::to_string(First) + " is claimed by the deleted " + O->Name + " too";
    }
    Plan.Add(First);
    for (uint64_t C = uint64_t(First) + 1; Plan.ClustersPlanned < Needed && C <= uint64_t(UsableClusters) + 1; ++C) {
        const uint64_t Bit = C - 2;
        // A bitmap byte of 0xFF that starts at bit 0 means eight used clusters. C += 7 and the
        // loop's ++C move to the next byte, for example from cluster 10 to 18.
        if (HasBitmap && (Bit % 8) == 0 && Bitmap[Bit / 8] == 0xFF && C + 7 <= uint64_t(UsableClusters) + 1) {
            C += 7; // a whole byte of clusters in use
            continue;
        }
        if (HasBitmap && !IsFree(uint32_t(C)))
            continue;
        if (const auto* O = Others ? Others->Overlapping(uint32_t(C), 1, Self) : nullptr) {
            // Another deleted file lies here: its clusters are passed over. Where only its
            // first cluster is known, what follows may be its too.
            if (!O->Whole && !Plan.Overlaps) {
                Plan.Overlaps = true;
                Plan.Note = "cluster " + std::to_string(C) + " begins the deleted " + O->Name +
                            ", whose other clusters are not known";
            }
            // Jumps to the claim's last cluster so that the loop's ++C lands just past it: a claim
            // at 100 with Count 5 moves C to 104, then to 105.
            C = std::max<uint64_t>(C, uint64_t(O->First) + O->Count - 1);
            continue;
        }
        Plan.Add(uint32_t(C));
    }
    if (!Plan.Complete())
        Plan.Note = "the free clusters after the first end before the size is covered";
}

ExFATReadPlan ExFATVolume::Plan(const ExFATEntrySet& Set, ExFATReadPlan::Choice Choice,
                                const ExFATDeletedClaims* Others) {
    using C = ExFATReadPlan::Choice;
    if (Set.InUse)
        Others = nullptr;
    const uint64_t Self = Others ? ExFATDeletedClaims::KeyOf(Set) : 0;
    ExFATReadPlan P;
    P.ClustersNeeded = ClustersFor(Set.DataLength, ClusterBytes());
    // The cap keeps a damaged DataLength from planning beyond the volume; Bytes is later limited
    // to the clusters actually planned.
    if (P.ClustersNeeded > UsableClusters) {
        P.ClustersNeeded = UsableClusters;
        P.Note = "the size is larger than the volume";
    }
    // A NoFatChain file's FAT entries mean nothing: following "the FAT" reads it as the
    // volume keeps it, in a row.
    if (Set.NoFatChain() && (Choice == C::Automatic || Choice == C::FAT))
        Choice = C::Consecutive;
    else if (Choice == C::Automatic && Set.InUse)
        Choice = C::FAT;
    // An unusable first cluster returns an empty plan with the resolved choice; a zero-length file
    // skips this check.
    if (P.ClustersNeeded != 0 && !IsUsableCluster(Set.FirstCluster)) {
        P.Note = "the first cluster " + std::to_string(Set.FirstCluster) + " is not a cluster of the volume";
        P.Used = Choice;
        return P;
    }
    std::string Why;
    if (P.ClustersNeeded == 0) {
        // nothing to read
    } else if (Choice == C::Automatic) {
        // A deleted file without NoFatChain: its FAT entries are followed while they run
        // through free clusters (Linux keeps them on delete), else the free clusters are
        // taken from its first one on (a driver that zeroes the FAT entries).
        if (FollowChain(Set.FirstCluster, P.ClustersNeeded, true, P, Why)) {
            Choice = C::FAT;
        } else {
            // The failed walk leaves its partial runs in P, so they are dropped before the
            // free-cluster plan starts again from the first cluster.
            P.Runs.clear();
            P.ClustersPlanned = 0;
            Choice = C::FreeOnly;
            FreeClusterPlan(Set.FirstCluster, P.ClustersNeeded, P, Others, Self);
        }
    } else if (Choice == C::Consecutive) {
        for (uint64_t K = 0; K < P.ClustersNeeded && IsUsableCluster(uint32_t(Set.FirstCluster + K)); ++K)
            P.Add(uint32_t(Set.FirstCluster + K));
        if (!P.Complete())
            P.Note = "the consecutive clusters run past the volume's last cluster";
    } else if (Choice == C::FAT) {
        if (!FollowChain(Set.FirstCluster, P.ClustersNeeded, false, P, Why))
            P.Note = Why;
    } else {
        FreeClusterPlan(Set.FirstCluster, P.ClustersNeeded, P);
    }
    // FreeOnly plans checked the claims as they were built; other plans are checked run by run
    // here. The first overlap found sets the note, replacing any earlier one.
    if (Others && Choice != C::FreeOnly && !P.Overlaps)
        for (const auto& R : P.Runs)
            if (const auto* O = Others->Overlapping(R.First, R.Count, Self)) {
                const uint32_t At = std::max(R.First, O->First);
                P.Overlaps = true;
                P.Note = "cluster " + std::to_string(At) + " is claimed by the deleted " + O->Name + " too";
                break;
            }
    P.Used = Choice;
    // Bytes cannot exceed what the planned clusters hold, so a short plan reads as a shorter file;
    // ValidBytes then caps the part read from disk.
    P.Bytes = std::min<uint64_t>(Set.DataLength, P.ClustersPlanned * ClusterBytes());
    P.ValidBytes = std::min<uint64_t>(Set.ValidDataLength, P.Bytes);
    P.AllFree = HasBitmap;
    for (const auto& R : P.Runs)
        for (uint32_t K = 0; K < R.Count && P.AllFree; ++K)
            P.AllFree = IsFree(R.First + K);
    return P;
}

// The root folder has no stored length. Its chain is followed to the end, up to one cluster more
// than MaxFolderBytes takes, and whatever was planned before a failure becomes its size.
ExFATReadPlan ExFATVolume::RootPlan() {
    ExFATReadPlan P;
    std::string Why;
    const uint64_t Limit = std::min<uint64_t>(MaxFolderBytes / ClusterBytes() + 1, UsableClusters);
    FollowChain(Boot().RootCluster, Limit, false, P, Why);
    P.Used = ExFATReadPlan::Choice::FAT;
    P.ClustersNeeded = P.ClustersPlanned;
    P.Bytes = P.ValidBytes = P.ClustersPlanned * ClusterBytes();
    return P;
}

bool ExFATVolume::Read(const ExFATReadPlan& Plan, uint64_t Position, void* Buffer, size_t Length) {
    if (Position > Plan.Bytes || Length > Plan.Bytes - Position)
        return false;
    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    std::memset(Out, 0, Length);
    const uint64_t CB = ClusterBytes();
    bool Ok = true;
    uint64_t RunStart = 0;
    const uint64_t End = std::min<uint64_t>(Position + Length, Plan.ValidBytes);
    for (const auto& R : Plan.Runs) {
        if (Position >= End)
            break;
        const uint64_t RunBytes = uint64_t(R.Count) * CB;
        // RunStart is the file position where the run begins. With 4096-byte clusters and runs of
        // 2 and 3 clusters, Position 10000 skips the first run (8192 bytes) and reads from 1808
        // bytes into the second.
        if (Position < RunStart + RunBytes) {
            const uint64_t Inside = Position - RunStart;
            const uint64_t Take = std::min<uint64_t>(RunStart + RunBytes, End) - Position;
            // A failed read zeros its own part and the copy goes on, so a bad run still returns
            // the rest of the bytes, with false.
            if (!Source.ReadAt(ClusterOffset(R.First) + Inside, Out, size_t(Take))) {
                std::memset(Out, 0, size_t(Take));
                Ok = false;
            }
            Out += Take;
            Position += Take;
        }
        RunStart += RunBytes;
    }
    return Ok;
}

bool ExFATVolume::ReadFolder(const ExFATReadPlan& Plan, bool WithDeleted, ExFATDirectoryEntries& Out) {
    // At most MaxFolderBytes are parsed, and parsing happens even when the read failed, with the
    // unreadable parts left as zeros.
    const uint64_t Bytes = std::min<uint64_t>(Plan.Bytes, MaxFolderBytes);
    std::vector<uint8_t> Data(size_t(Bytes), 0);
    const bool Ok = Read(Plan, 0, Data.data(), Data.size());
    Out = ExFATEntryParser::Parse(Data.data(), Data.size(), UpCase, WithDeleted);
    return Ok;
}

bool ExFATVolume::LoadBitmap() {
    const uint64_t Needed = (uint64_t(Boot().ClusterCount) + 7) / 8;
    if (!BitmapEntry.Present) {
        Warnings.push_back("the root folder names no allocation bitmap: no cluster is known to be free");
        return false;
    }
    if (BitmapEntry.DataLength < Needed) {
        Warnings.push_back("the allocation bitmap is shorter than the cluster count needs: no cluster is known to be free");
        return false;
    }
    ExFATEntrySet Set;
    Set.FirstCluster = BitmapEntry.FirstCluster;
    Set.DataLength = Set.ValidDataLength = Needed;
    ExFATReadPlan P = Plan(Set, ExFATReadPlan::Choice::FAT);
    if (!P.Complete()) // a FAT that does not chain it: the bitmap is written in one run
        P = Plan(Set, ExFATReadPlan::Choice::Consecutive);
    Bitmap.assign(size_t(Needed), 0);
    if (!P.Complete() || !Read(P, 0, Bitmap.data(), Bitmap.size())) {
        Bitmap.clear();
        Warnings.push_back("the allocation bitmap cannot be read: no cluster is known to be free");
        return false;
    }
    return true;
}

void ExFATVolume::LoadUpCase() {
    if (!UpCaseEntry.Present) {
        Warnings.push_back("the root folder names no up-case table: names are hashed with the built-in table");
        return;
    }
    if (UpCaseEntry.DataLength == 0 || UpCaseEntry.DataLength > 2 * 65536 + 4) {
        Warnings.push_back("the up-case table's size is out of range: names are hashed with the built-in table");
        return;
    }
    ExFATEntrySet Set;
    Set.FirstCluster = UpCaseEntry.FirstCluster;
    Set.DataLength = Set.ValidDataLength = UpCaseEntry.DataLength;
    ExFATReadPlan P = Plan(Set, ExFATReadPlan::Choice::FAT);
    if (!P.Complete())
        P = Plan(Set, ExFATReadPlan::Choice::Consecutive);
    std::vector<uint8_t> Table(size_t(UpCaseEntry.DataLength));
    // The checksum is compared over the stored bytes before Load expands them; on any failure,
    // UpCase keeps the table it had.
    if (!P.Complete() || !Read(P, 0, Table.data(), Table.size()) ||
        ExFATUpCase::Checksum(Table.data(), Table.size()) != UpCaseEntry.TableChecksum ||
        !UpCase.Load(Table.data(), Table.size()))
        Warnings.push_back("the up-case table is damaged: names are hashed with the built-in table");
}

// Clears the previous mount's messages first. It fails only on an unreadable boot region, a root
// cluster past the source, or a root folder that neither reads nor yields any entry; a partly read
// root still mounts.
bool ExFATVolume::Mount() {
    Error.clear();
    Warnings.clear();
    if (!BootRegion.Read(Source)) {
        Error = BootRegion.Error;
        return false;
    }
    if (!BootRegion.Warning.empty())
        Warnings.push_back(BootRegion.Warning);
    const uint64_t HeapStart = uint64_t(Boot().ClusterHeapOffset) << Boot().BytesPerSectorShift;
    const uint64_t Size = Source.Size();
    const uint64_t OnSource = Size > HeapStart ? (Size - HeapStart) / ClusterBytes() : 0;
    UsableClusters = uint32_t(std::min<uint64_t>(Boot().ClusterCount, OnSource));
    if (UsableClusters < Boot().ClusterCount)
        Warnings.push_back("the source ends before the volume: " + std::to_string(UsableClusters) + " of " +
                           std::to_string(Boot().ClusterCount) + " clusters can be read");
    if (!IsUsableCluster(Boot().RootCluster)) {
        Error = "the root folder's cluster lies past the end of the source";
        return false;
    }
    ExFATReadPlan Root = RootPlan();
    ExFATDirectoryEntries Entries;
    if (!ReadFolder(Root, false, Entries) && Entries.EntriesRead == 0) {
        Error = "the root folder cannot be read";
        return false;
    }
    BitmapEntry = Entries.Bitmap;
    UpCaseEntry = Entries.UpCase;
    Label = Entries.Label;
    LoadUpCase();
    // The bitmap and up-case entries come from the root folder just read, so both loads must
    // follow ReadFolder.
    HasBitmap = LoadBitmap();
    return true;
}

} // namespace stickmend
