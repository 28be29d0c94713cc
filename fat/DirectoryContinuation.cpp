// Links a folder's last cluster to the free cluster whose first records finish the long-name
// run that the last cluster leaves open.
#include "fat/DirectoryContinuation.h"

#include "fat/DirectoryRecord.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"
#include "sector/TDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace stickmend {

namespace {

constexpr uint32_t SectorBytes = 512;
constexpr unsigned MaxRunRecords = 20; // 255 characters in records of 13

bool RunRecord(const uint8_t* R) {
    return dirrec::IsLongNameRecord(R) && Load16(R + dirrec::LDIR_FstClusLO) == 0;
}

// A long-name record from the middle or the start of a name: all 13 characters are used (no
// terminator, no padding).
bool FullRecord(const uint8_t* R) {
    static constexpr size_t Offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t O : Offsets) {
        const uint16_t C = Load16(R + O);
        if (C == 0x0000 || C == 0xFFFF)
            return false;
    }
    return true;
}

// A folder's first cluster: "." and ".." folder entries.
bool StartsWithDots(const uint8_t* Data) {
    const uint8_t* Second = Data + dirrec::RecordSize;
    return (dirrec::Attributes(Data) & dirrec::AttrDirectory) && TFATAnalyser::ShortName(Data) == "." &&
           (dirrec::Attributes(Second) & dirrec::AttrDirectory) && TFATAnalyser::ShortName(Second) == "..";
}

// Whether a deleted short entry's lost first byte can have been a character that starts a
// short name and gives the run's checksum.
bool DeletedNameFits(const uint8_t* R, uint8_t Checksum) {
    static const std::string Symbols = "!#$%&'()-@^_`{}~";
    for (unsigned B = 0x21; B < 0x100; ++B) {
        const bool Allowed = (B >= 'A' && B <= 'Z') || (B >= '0' && B <= '9') ||
                             Symbols.find(char(B)) != std::string::npos || (B >= 0x80 && B != 0xE5);
        if (Allowed && dirrec::ShortNameChecksum(static_cast<uint8_t>(B), R) == Checksum)
            return true;
    }
    return false;
}

// Switches the device's read-ahead cache on for the index and back when it goes.
class CacheOn {
public:
    explicit CacheOn(TDevice* Device) : Device(Device) {
        if (Device) {
            Previous = Device->CacheEnabled;
            Device->SetCacheEnabled(true);
        }
    }
    ~CacheOn() {
        if (Device)
            Device->SetCacheEnabled(Previous);
    }
    CacheOn(const CacheOn&) = delete;
    CacheOn& operator=(const CacheOn&) = delete;

private:
    TDevice* Device;
    bool Previous = false;
};

} // namespace

DirectoryContinuation::DirectoryContinuation(TFATdrive& Drive) : Drive(Drive) {}

bool DirectoryContinuation::ReadCluster(uint32_t Cluster, std::vector<uint8_t>& Data) {
    const uint32_t Sectors = Drive.SectorsPerCluster();
    if (Sectors == 0 || !Drive.IsUsableCluster(Cluster))
        return false;
    Data.assign(size_t(Sectors) * SectorBytes, 0);
    return Drive.ReadSectors(static_cast<int32_t>(Drive.ClusterToSector(Cluster)), static_cast<uint16_t>(Sectors),
                             Data.data(), false);
}

bool DirectoryContinuation::RunLeftOpen(const std::vector<uint8_t>& Data, OpenRun& Run) {
    bool Open = false;
    for (size_t At = 0; At + dirrec::RecordSize <= Data.size(); At += dirrec::RecordSize) {
        const uint8_t* R = Data.data() + At;
        if (R[0] == dirrec::EndMarker)
            return false; // the folder ends in this cluster
        if (!RunRecord(R)) {
            Open = false; // a short entry finishes the run before it
            continue;
        }
        const uint8_t Sum = R[dirrec::LDIR_Chksum];
        if (dirrec::IsDeleted(R)) {
            if (Open && !Run.Live && Run.Checksum == Sum && Run.Records < MaxRunRecords) {
                ++Run.Records;
            } else {
                Run = OpenRun{Sum, false, 0, 1};
                Open = true;
            }
            continue;
        }
        const int Number = R[dirrec::LDIR_Ord] & 0x1F;
        if (R[dirrec::LDIR_Ord] & dirrec::LastLongEntry) {
            Open = Number >= 1 && Number <= int(MaxRunRecords);
            Run = OpenRun{Sum, true, Number - 1, 1};
        } else if (Open && Run.Live && Run.Expected > 0 && Number == Run.Expected && Sum == Run.Checksum) {
            --Run.Expected;
            ++Run.Records;
        } else {
            Open = false;
        }
    }
    return Open;
}

bool DirectoryContinuation::Finishes(uint32_t Cluster, const OpenRun& Run, uint32_t& HeadFile) {
    std::vector<uint8_t> Data;
    if (!ReadCluster(Cluster, Data))
        return false;
    const size_t Records = Data.size() / dirrec::RecordSize;
    size_t I = 0;
    auto At = [&](size_t N) { return Data.data() + N * dirrec::RecordSize; };
    if (Run.Live) {
        for (int Number = Run.Expected; Number >= 1; --Number, ++I) {
            if (I >= Records)
                return false;
            const uint8_t* R = At(I);
            if (!RunRecord(R) || dirrec::IsDeleted(R) || R[dirrec::LDIR_Ord] != Number ||
                R[dirrec::LDIR_Chksum] != Run.Checksum)
                return false;
        }
        if (I >= Records)
            return false;
        const uint8_t* Short = At(I);
        if (RunRecord(Short) || dirrec::IsDeleted(Short) || Short[0] == dirrec::EndMarker ||
            dirrec::ShortNameChecksum(Short) != Run.Checksum)
            return false;
    } else {
        unsigned Count = Run.Records;
        while (I < Records && RunRecord(At(I))) {
            const uint8_t* R = At(I);
            if (!dirrec::IsDeleted(R) || R[dirrec::LDIR_Chksum] != Run.Checksum || !FullRecord(R) ||
                ++Count > MaxRunRecords)
                return false;
            ++I;
        }
        if (I == 0 || I >= Records)
            return false;
        const uint8_t* Short = At(I);
        if (Short[0] == dirrec::EndMarker)
            return false;
        const bool Fits = dirrec::IsDeleted(Short) ? DeletedNameFits(Short, Run.Checksum)
                                                    : dirrec::ShortNameChecksum(Short) == Run.Checksum;
        if (!Fits)
            return false;
    }
    HeadFile = dirrec::FirstCluster(At(I), Drive.FATType);
    // The rest of the cluster must be directory records as well.
    return TFATAnalyser::IsDirectoryCluster(Drive, Data.data(), static_cast<uint32_t>(Data.size()), Run.Live);
}

void DirectoryContinuation::BuildIndex() {
    Indexed = true;
    CacheOn Cache(Drive.Device);
    uint8_t Sector[SectorBytes];
    for (uint64_t C = 2; C <= Drive.LastUsableCluster(); ++C) {
        const uint32_t Cluster = static_cast<uint32_t>(C);
        if (!Drive.IsFreeCluster(Cluster))
            continue;
        if (!Drive.ReadSectors(static_cast<int32_t>(Drive.ClusterToSector(Cluster)), 1, Sector, false))
            continue;
        const uint8_t* R = Sector;
        if (StartsWithDots(Sector) || TFATAnalyser::EntriesLookValid(Drive, Sector, SectorBytes))
            Records.push_back(Cluster);
        if (RunRecord(R)) {
            if (dirrec::IsDeleted(R) || !(R[dirrec::LDIR_Ord] & dirrec::LastLongEntry))
                Heads.emplace(R[dirrec::LDIR_Chksum], Cluster);
        } else if (R[0] != dirrec::EndMarker && !dirrec::IsDeleted(R)) {
            Heads.emplace(dirrec::ShortNameChecksum(R), Cluster);
        }
    }
}

uint32_t DirectoryContinuation::ByAllocationOrder(const std::vector<uint8_t>& LastData, uint32_t Last,
                                                  const std::vector<std::pair<uint32_t, uint32_t>>& Fitting) {
    // A folder grows by one cluster when an entry no longer fits; FAT drivers hand out the
    // next free cluster after the ones handed out last, so the new directory cluster, and
    // the data of the entry that made the folder grow (written before or after its entry),
    // lie after the data of every entry already in the folder. The nearest cluster that
    // fits is the folder's.
    uint32_t Highest = Last;
    for (size_t At = 0; At + dirrec::RecordSize <= LastData.size(); At += dirrec::RecordSize) {
        const uint8_t* R = LastData.data() + At;
        if (R[0] == dirrec::EndMarker)
            break;
        if (!RunRecord(R))
            Highest = std::max(Highest, dirrec::FirstCluster(R, Drive.FATType));
    }
    uint32_t Best = 0;
    for (auto [C, HeadFile] : Fitting)
        if (C > Highest && (HeadFile == 0 || HeadFile > Highest) && (Best == 0 || C < Best))
            Best = C;
    return Best;
}

bool DirectoryContinuation::EndsFull(const std::vector<uint8_t>& Data) {
    if (Data.size() < SectorBytes)
        return false;
    for (size_t At = 0; At + dirrec::RecordSize <= Data.size(); At += dirrec::RecordSize)
        if (Data[At] == dirrec::EndMarker)
            return false;
    OpenRun Run;
    if (RunLeftOpen(Data, Run))
        return false;
    // Every record must be a directory record. A folder's first cluster is judged without its
    // "." and ".." (the test refuses the dot, and ".." of a folder in the root names cluster
    // 0): the record after them stands in for them.
    std::vector<uint8_t> Copy(Data);
    if (StartsWithDots(Copy.data()))
        for (size_t R = 0; R < 2; ++R)
            std::memcpy(Copy.data() + R * dirrec::RecordSize, Copy.data() + 2 * dirrec::RecordSize,
                        dirrec::RecordSize);
    for (size_t At = 0; At + SectorBytes <= Copy.size(); At += SectorBytes)
        if (!TFATAnalyser::EntriesLookValid(Drive, Copy.data() + At, SectorBytes))
            return false;
    return true;
}

uint32_t DirectoryContinuation::HighestNamed(uint32_t Cluster, const std::vector<uint8_t>& Data) {
    uint32_t Highest = Cluster;
    for (size_t At = 0; At + dirrec::RecordSize <= Data.size(); At += dirrec::RecordSize) {
        const uint8_t* R = Data.data() + At;
        if (!RunRecord(R))
            Highest = std::max(Highest, dirrec::FirstCluster(R, Drive.FATType));
    }
    return Highest;
}

uint32_t DirectoryContinuation::FullHighest(uint32_t Cluster) {
    auto Known = Full.find(Cluster);
    if (Known != Full.end())
        return Known->second;
    std::vector<uint8_t> Data;
    const uint32_t Highest = ReadCluster(Cluster, Data) && EndsFull(Data) ? HighestNamed(Cluster, Data) : 0;
    Full[Cluster] = Highest;
    return Highest;
}

uint32_t DirectoryContinuation::ByGrowth(uint32_t Last, const std::vector<uint8_t>& LastData) {
    // The data of the entries in the last cluster, and the last cluster itself, were handed
    // out before the cluster that the folder grew by.
    const uint32_t Highest = HighestNamed(Last, LastData);
    if (!Indexed)
        BuildIndex();
    std::vector<uint8_t> Data;
    auto From = std::upper_bound(Records.begin(), Records.end(), Highest);
    uint32_t Found = 0;
    for (auto It = From; It != Records.end() && Found == 0; ++It) {
        const uint32_t C = *It;
        if (Claimed.count(C) || !ReadCluster(C, Data))
            continue;
        if (!TFATAnalyser::IsDirectoryCluster(Drive, Data.data(), static_cast<uint32_t>(Data.size()), false))
            continue;
        // It begins with an entry: a short entry, the first record of a live long name (its
        // number carries the last-record bit), or a deleted long-name record that holds the
        // end of a name (the part stored first).
        const uint8_t* First = Data.data();
        if (RunRecord(First) && (dirrec::IsDeleted(First) ? FullRecord(First)
                                                          : !(First[dirrec::LDIR_Ord] & dirrec::LastLongEntry)))
            continue;
        // The data of its first entry was handed out after that of the folder's entries.
        bool After = true;
        for (size_t At = 0; At + dirrec::RecordSize <= Data.size(); At += dirrec::RecordSize) {
            const uint8_t* R = Data.data() + At;
            if (RunRecord(R))
                continue;
            const uint32_t Head = dirrec::FirstCluster(R, Drive.FATType);
            After = Head == 0 || Head > Highest;
            break;
        }
        if (After)
            Found = C;
    }
    if (Found == 0)
        return 0;
    // Of the full folder clusters below it, the one whose entries' data was handed out last is
    // the folder that grew into it: a folder that stopped growing at a cluster's end lies
    // further back. Another one as recent as Last leaves it open.
    for (auto It = Records.begin(); It != Records.end() && *It < Found; ++It) {
        if (*It == Last)
            continue;
        // A cluster that goes on already (linked, or into the directory records after it) is
        // no folder's end.
        if (auto Link = Links.find(*It); Link != Links.end() && Link->second != 0)
            continue;
        if (std::binary_search(Records.begin(), Records.end(), *It + 1) &&
            TFATAnalyser::IsDirectoryClusterAt(Drive, *It + 1, false))
            continue;
        const uint32_t Other = FullHighest(*It);
        if (Other == 0 || Other >= Found || Other < Highest)
            continue;
        Log("Folder continuation: cluster " + std::to_string(Last) + " ends full between two entries; cluster " +
                std::to_string(Found) + " above it may as well continue cluster " + std::to_string(*It) +
                ", whose entries are as recent; none is taken",
            1);
        return 0;
    }
    Log("Folder continuation: cluster " + std::to_string(Last) + " ends full between two entries; cluster " +
            std::to_string(Found) + " continues it by allocation order",
        2);
    return Found;
}

uint32_t DirectoryContinuation::Find(uint32_t Last) {
    auto Known = Links.find(Last);
    if (Known != Links.end())
        return Known->second;
    uint32_t Found = 0;
    std::vector<uint8_t> Data;
    OpenRun Run;
    const bool Read = ReadCluster(Last, Data);
    if (Read && RunLeftOpen(Data, Run)) {
        if (!Indexed)
            BuildIndex();
        std::vector<std::pair<uint32_t, uint32_t>> Fitting; // cluster, first cluster of its head file
        auto [From, To] = Heads.equal_range(Run.Checksum);
        for (auto It = From; It != To; ++It) {
            const uint32_t C = It->second;
            uint32_t HeadFile = 0;
            if (C != Last && !Claimed.count(C) && Finishes(C, Run, HeadFile))
                Fitting.emplace_back(C, HeadFile);
        }
        if (Fitting.size() == 1)
            Found = Fitting.front().first;
        else if (Fitting.size() > 1)
            Found = ByAllocationOrder(Data, Last, Fitting);
        if (Fitting.size() > 1)
            Log("Folder continuation: " + std::to_string(Fitting.size()) + " clusters finish the run of cluster " +
                    std::to_string(Last) + (Found ? "; taken by allocation order: " + std::to_string(Found)
                                                  : std::string("; none is taken")),
                1);
    } else if (Read && EndsFull(Data)) {
        Found = ByGrowth(Last, Data);
    }
    Links[Last] = Found;
    if (Found != 0)
        Claimed.insert(Found);
    return Found;
}

} // namespace stickmend
