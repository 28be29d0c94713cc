#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

// How a file or folder of an exFAT volume is read: runs of consecutive clusters in order.
struct ExFATReadPlan {
    // What the clusters after the first are taken as.
    enum class Choice : uint8_t {
        Automatic,   // live: NoFatChain contiguous, else the FAT chain; deleted: contiguous
                     // when NoFatChain, else the FAT chain when it runs through free clusters
                     // only, else FreeOnly
        FAT,         // the FAT chain, whatever the bitmap says (NoFatChain: contiguous, as
                     // the FAT entries of such a file mean nothing)
        Consecutive, // the clusters after the first, used or not
        FreeOnly,    // the first cluster, then the clusters the bitmap marks free, ascending
    };
    struct Run {
        uint32_t First = 0;
        uint32_t Count = 0;
    };
    std::vector<Run> Runs;
    Choice Used = Choice::Automatic; // the choice the runs follow
    uint64_t Bytes = 0;              // bytes the runs hold of the file (at most its DataLength)
    uint64_t ValidBytes = 0;         // of them, bytes read from the clusters; the rest are zeros
                                     // (past ValidDataLength)
    uint64_t ClustersNeeded = 0;     // clusters that DataLength takes
    uint64_t ClustersPlanned = 0;    // clusters in Runs
    bool AllFree = false;            // every planned cluster is free in the bitmap
    bool Overlaps = false;           // a deleted file's plan meets clusters another deleted
                                     // entry set claims and cannot pass them for sure (Note)
    std::string Note;                // why the plan does not cover the file, or departs from
                                     // the expected way; empty when it is as expected

    bool Complete() const { return ClustersPlanned == ClustersNeeded; }
    void Add(uint32_t Cluster) {
        if (!Runs.empty() && Runs.back().First + Runs.back().Count == Cluster)
            ++Runs.back().Count;
        else
            Runs.push_back({Cluster, 1});
        ++ClustersPlanned;
    }
};

} // namespace stickmend
