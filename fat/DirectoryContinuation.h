#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace stickmend {

class TFATdrive;

// Where a folder read without a FAT goes on when the cluster after its last one holds none of
// its records. A folder of many entries needs several clusters, and they are rarely next to
// each other; once its chain is gone (deleted, or formatted over) only the records tell which
// cluster comes next. The one certain sign: a long-name run that the folder's last cluster
// begins and does not finish goes on in the first records of the next cluster, with the same
// checksum and (for live records) the sequence numbers counting down to 1, then the short
// entry (whose name gives that checksum when it is live).
//
// Find looks for such a cluster among the free clusters of the volume (TFATdrive::
// IsFreeCluster) and links it when exactly one fits. When several fit (the same short name in
// many folders: "LONGFI~5.TXT" gives one checksum wherever it stands), the folder takes the
// nearest one that, like the data of the entry it finishes, lies after the data of every entry
// in the folder's last cluster, as a FAT driver that hands out clusters in ascending order
// leaves them; none when no cluster lies so. A cluster is linked to one folder
// cluster only: a second folder whose run it would finish as well gets no link. The links are
// kept, so a folder read again takes the same way.
class DirectoryContinuation {
public:
    explicit DirectoryContinuation(TFATdrive& Drive);

    // The cluster that continues the folder whose records fill cluster Last up to its end;
    // 0 when Last leaves no long-name run open, or when no free cluster or more than one
    // finishes that run.
    uint32_t Find(uint32_t Last);

private:
    // A long-name run left open at the end of a cluster.
    struct OpenRun {
        uint8_t Checksum = 0;
        bool Live = true;     // live records (sequence numbers kept) or deleted ones (0xE5)
        int Expected = 0;     // live: the number the next record carries; 0 = the short entry
        unsigned Records = 0; // records of the run in the cluster
    };
    bool ReadCluster(uint32_t Cluster, std::vector<uint8_t>& Data);
    static bool RunLeftOpen(const std::vector<uint8_t>& Data, OpenRun& Run);
    // HeadFile: the first cluster of the entry whose run the cluster finishes.
    bool Finishes(uint32_t Cluster, const OpenRun& Run, uint32_t& HeadFile);
    // Of several clusters that finish the run, the one the folder's growth would have taken
    // (0: none fits).
    uint32_t ByAllocationOrder(const std::vector<uint8_t>& LastData, uint32_t Last,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& Fitting);
    // Reads the first sector of every free cluster once and keeps those whose first record
    // could finish a run: a long-name record that does not start one, or a live short entry
    // (keyed by the checksum of its name).
    void BuildIndex();

    TFATdrive& Drive;
    std::map<uint32_t, uint32_t> Links; // last cluster -> continuation (0: none)
    std::set<uint32_t> Claimed;         // clusters linked to a folder already
    std::multimap<uint8_t, uint32_t> Heads;
    bool Indexed = false;
};

} // namespace stickmend
