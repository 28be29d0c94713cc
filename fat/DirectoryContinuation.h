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
//
// A last cluster that is full and ends between two entries leaves no run open. Its folder then
// goes on where the driver's ascending allocation put the cluster it added when the folder
// grew: the nearest free cluster of directory records above the last cluster and above the
// data of every entry in it, that begins with the start of an entry (not the middle of a long
// name, not "." and ".."), and whose first entry's data lies above those entries' data too.
// Of the full free folder clusters below that cluster that leave no run open, Last must be the
// one whose entries' data was handed out last (a folder that stopped growing right at a
// cluster's end lies further back); when another is as recent, the cluster may as well
// continue that folder and no link is made. Folders that grew by turns (A, then B, then A
// again, each ending full between entries) can be linked the wrong way round: nothing on the
// card tells them apart.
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
    // The cluster that continues Last by allocation order when Last ends full between two
    // entries (0: none, or not certain).
    uint32_t ByGrowth(uint32_t Last, const std::vector<uint8_t>& LastData);
    // Whether Data (a whole cluster) is full of directory records with no end marker and no
    // long-name run left open at its end: a folder cluster that another one may continue.
    bool EndsFull(const std::vector<uint8_t>& Data);
    // The highest cluster that Data (the cluster Cluster) names, Cluster included.
    uint32_t HighestNamed(uint32_t Cluster, const std::vector<uint8_t>& Data);
    // HighestNamed of Cluster when it ends full (EndsFull), else 0; kept per cluster.
    uint32_t FullHighest(uint32_t Cluster);
    // Reads the first sector of every free cluster once and keeps those whose first record
    // could finish a run: a long-name record that does not start one, or a live short entry
    // (keyed by the checksum of its name).
    void BuildIndex();

    TFATdrive& Drive;
    std::map<uint32_t, uint32_t> Links; // last cluster -> continuation (0: none)
    std::set<uint32_t> Claimed;         // clusters linked to a folder already
    std::multimap<uint8_t, uint32_t> Heads;
    std::vector<uint32_t> Records; // free clusters whose first sector holds directory records or "." and ".."
    std::map<uint32_t, uint32_t> Full; // FullHighest of the clusters asked about
    bool Indexed = false;
};

} // namespace stickmend
