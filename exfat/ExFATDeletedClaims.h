#pragma once
#include "exfat/ExFATEntrySet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

class ExFATVolume;

// The clusters that the recognised deleted entry sets of a volume claim as their own, so that
// the plan of one deleted file can tell where another one lies:
// - a NoFatChain set: its contiguous run;
// - a chained set whose FAT entries still run through free clusters: that chain;
// - a chained set whose FAT entries are gone (zeroed by the driver): its first cluster only;
//   its other clusters are not known unless it needs no more than one.
// Build walks every folder the root reaches, live and deleted ones, within a budget of folders
// and bytes (a damaged volume cannot make it run away). Only ever reads.
class ExFATDeletedClaims {
public:
    struct Claim {
        uint32_t First = 0;
        uint32_t Count = 0;
        uint64_t Owner = 0;  // KeyOf the set
        bool Whole = false;  // every cluster of the set is in the claim
        std::string Name;
    };

    static constexpr uint32_t MaxFolders = 65536;
    static constexpr uint64_t MaxFolderBytes = 64ull << 20;

    void Build(ExFATVolume& Volume);
    bool Built() const { return Done; }
    void Clear();

    // What tells one set from another (its first cluster, size, name hash and time), the same
    // for every copy of a node made from the set.
    static uint64_t KeyOf(const ExFATEntrySet& Set);
    // A claim of a set other than Self that holds a cluster of [First, First + Count); the one
    // that begins first. None: nullptr.
    const Claim* Overlapping(uint32_t First, uint32_t Count, uint64_t Self) const;
    const std::vector<Claim>& Claims() const { return List; }

private:
    std::vector<Claim> List; // by First
    uint32_t Longest = 0;
    bool Done = false;
};

} // namespace stickmend
