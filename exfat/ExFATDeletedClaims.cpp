/*
 * Builds a list, sorted by First, of the cluster ranges that deleted entry sets still claim, and
 * answers which claim overlaps a given range. Build walks folders depth first from the root plan
 * and reads each with deleted sets included. For each sound deleted set with a usable first
 * cluster, it records either its planned runs or just its first cluster. Overlapping relies on
 * that order and on Longest, which Build sets last. Clear resets both.
 */
#include "exfat/ExFATDeletedClaims.h"

#include "exfat/ExFATDirectoryEntries.h"
#include "exfat/ExFATVolume.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace stickmend {

uint64_t ExFATDeletedClaims::KeyOf(const ExFATEntrySet& Set) {
    uint64_t Key = std::hash<std::string>()(Set.Name);
    // Mixes the name's hash with the first cluster, size, stored name hash and packed modification
    // time, so copies of one set give one key.
    for (uint64_t Part : {uint64_t(Set.FirstCluster), Set.DataLength, uint64_t(Set.NameHash), uint64_t(Set.Modified.Packed)})
        Key = (Key ^ Part) * 0x100000001B3ull + (Key >> 29);
    return Key;
}

void ExFATDeletedClaims::Clear() {
    List.clear();
    Longest = 0;
    Done = false;
}

void ExFATDeletedClaims::Build(ExFATVolume& Volume) {
    using C = ExFATReadPlan::Choice;
    Clear();
    Done = true;
    struct Folder {
        ExFATReadPlan Plan;
        bool Deleted = false;
    };
    std::vector<Folder> Pending{{Volume.RootPlan(), false}};
    // Seen holds each folder cluster already queued, starting with the root, so a folder reached
    // twice, or a loop of folders, is read once.
    std::set<uint32_t> Seen{Volume.Boot().RootCluster};
    uint32_t Folders = 0;
    uint64_t Bytes = 0;
    // The budget is checked before each folder: the folder that crosses MaxFolderBytes is still
    // read, and nothing after it.
    while (!Pending.empty() && Folders < MaxFolders && Bytes < MaxFolderBytes) {
        const Folder Here = std::move(Pending.back());
        Pending.pop_back();
        ++Folders;
        Bytes += Here.Plan.Bytes;
        ExFATDirectoryEntries Entries;
        Volume.ReadFolder(Here.Plan, true, Entries);
        for (ExFATEntrySet& Set : Entries.Sets) {
            if (!Set.Sound() || Set.FirstCluster == 0 || !Volume.IsUsableCluster(Set.FirstCluster))
                continue;
            // Everything under a deleted folder counts as deleted, even entries still marked in
            // use, and InUse is rewritten to match.
            const bool Deleted = Here.Deleted || !Set.InUse;
            Set.InUse = !Deleted;
            if (Set.IsDirectory() && Seen.insert(Set.FirstCluster).second) {
                ExFATReadPlan Inside = Volume.Plan(Set, C::Automatic);
                if (Inside.Bytes != 0)
                    Pending.push_back({std::move(Inside), Deleted});
            }
            if (!Deleted)
                continue;
            // Its run (NoFatChain), or its FAT chain where that still runs through free
            // clusters; the FAT plan follows at most the clusters its size needs.
            const ExFATReadPlan Plan = Volume.Plan(Set, C::FAT);
            const uint64_t Key = KeyOf(Set);
            // A chained set whose FAT plan is incomplete or passes through any cluster not free
            // gets only its first cluster. That claim is whole only when its size needs at most
            // one cluster.
            if (!Set.NoFatChain() && !(Plan.Complete() && Plan.AllFree)) {
                // Its chain is gone: only where it begins is known.
                List.push_back({Set.FirstCluster, 1, Key, Plan.ClustersNeeded <= 1, Set.Name});
                continue;
            }
            for (const auto& R : Plan.Runs)
                List.push_back({R.First, R.Count, Key, Plan.Complete(), Set.Name});
        }
    }
    // Sorted by First for the binary search in Overlapping; Longest bounds how far before a range
    // a claim can start and still reach it.
    std::sort(List.begin(), List.end(), [](const Claim& A, const Claim& B) { return A.First < B.First; });
    for (const Claim& C : List)
        Longest = std::max(Longest, C.Count);
}

const ExFATDeletedClaims::Claim* ExFATDeletedClaims::Overlapping(uint32_t First, uint32_t Count, uint64_t Self) const {
    if (Count == 0)
        return nullptr;
    const uint64_t End = uint64_t(First) + Count;
    // Claims that begin before End; only the last Longest clusters before First can reach it.
    auto It = std::lower_bound(List.begin(), List.end(), End,
                               [](const Claim& C, uint64_t At) { return uint64_t(C.First) < At; });
    // With First 100, Count 10 and Longest 8, Reach is 92, so claims beginning from 92 to 109 are
    // checked. One at 95 of 8 clusters covers 95 to 102 and overlaps.
    const uint64_t Reach = First > Longest ? uint64_t(First) - Longest : 0;
    const Claim* Found = nullptr;
    while (It != List.begin()) {
        --It;
        if (uint64_t(It->First) < Reach)
            break;
        if (It->Owner != Self && uint64_t(It->First) + It->Count > First)
            Found = &*It;
    }
    return Found;
}

} // namespace stickmend
