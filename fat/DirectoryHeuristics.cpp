// The directory heuristics of the lost-data scan: does a sector or cluster hold directory
// records, a root directory, an empty folder, or the start of a known file type?
#include "fat/DirectoryRecord.h"
#include "fat/FileSignatures.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATdrive.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace stickmend {

namespace {

constexpr uint32_t SectorBytes = 512;
constexpr uint32_t RecordsPerSector = SectorBytes / dirrec::RecordSize;

// Characters that the FAT format forbids in a short name.
constexpr std::string_view RefusedNameBytes = "\"*+,./:;<=>?[\\]|";

bool ValidTime(uint16_t T) {
    // bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
    return T == 0 || ((T & 0x1F) <= 29 && ((T >> 5) & 0x3F) <= 59 && (T >> 11) <= 23);
}

bool ValidDate(uint16_t D) {
    // bits 0-4 day, 5-8 month, 9-15 year - 1980
    unsigned Day = D & 0x1F, Month = (D >> 5) & 0x0F;
    return D == 0 || (Day != 0 && Month >= 1 && Month <= 12);
}

bool ValidClusterNumber(const TFATdrive& Drive, uint32_t Cluster) {
    return Cluster >= 2 && uint64_t(Cluster) <= uint64_t(Drive.ClusterCount) + 1;
}

// Reads the whole of Cluster in one request. Where the cache holds the cluster, Data points
// into the cache; otherwise the read goes to Buffer, grown as needed and kept by the caller
// from call to call. A read that succeeds delivers all of it; false for a cluster number
// outside the volume or a failed read.
bool ReadWholeCluster(TFATdrive& Drive, uint32_t Cluster, std::vector<uint8_t>& Buffer, const uint8_t*& Data,
                      uint32_t& Length) {
    const uint32_t Sectors = Drive.SectorsPerCluster();
    if (!ValidClusterNumber(Drive, Cluster) || Sectors == 0)
        return false;
    Length = Sectors * SectorBytes;
    if (Buffer.size() < Length)
        Buffer.resize(Length);
    return Drive.ReadSectorsInPlace(static_cast<int32_t>(Drive.ClusterToSector(Cluster)),
                                    static_cast<uint16_t>(Sectors), Buffer.data(), true, Data);
}

// One short entry of a sector that should be all directory records.
bool ShortEntryLooksValid(const TFATdrive& Drive, const uint8_t* R) {
    for (size_t I = 0; I < dirrec::DIR_NameLength; ++I) {
        uint8_t B = R[I];
        // Below the blank only the stand-in 0x05 for a leading 0xE5 is allowed.
        if (B < 0x20 && !(I == 0 && B == 0x05))
            return false;
        if (RefusedNameBytes.find(char(B)) != std::string_view::npos)
            return false;
    }
    uint8_t Attr = dirrec::Attributes(R);
    uint32_t C = dirrec::FirstCluster(R, Drive.FATType);
    if (Attr & dirrec::AttrVolumeLabel) {
        if (C != 0)
            return false;
    } else if (!ValidClusterNumber(Drive, C)) {
        // An empty file has no cluster: first cluster 0 with size 0 is what every FAT driver
        // writes for it.
        const bool EmptyFile =
            C == 0 && dirrec::FileSize(R) == 0 && !(Attr & dirrec::AttrDirectory);
        if (!EmptyFile)
            return false;
    }
    if (Attr & 0xC0)
        return false;
    if (dirrec::FileSize(R) / SectorBytes > Drive.DataSectors)
        return false;
    if (!ValidTime(Load16(R + 22)) || !ValidTime(Load16(R + 14)))
        return false;
    if (!ValidDate(Load16(R + 24)) || !ValidDate(Load16(R + 16)) ||
        !ValidDate(Load16(R + 18)))
        return false;
    return true;
}

// A live long-name record: its sequence number (1..20) and whether it is stored first (0x40).
bool LiveRunRecord(const uint8_t* R) {
    return R[dirrec::DIR_Attr] == dirrec::AttrLongName && Load16(R + 26) == 0 &&
           !dirrec::IsDeleted(R);
}

// Whether the records at the end of one cluster (Tail, the cluster's last sector) and at the
// start of the next (Head) fit together as one directory: a live long-name run that the tail
// leaves open goes on in the head with the next lower number and the same checksum (or, after
// its record number 1, with the short entry), and a head that starts in the middle of a live
// run continues a run of the tail.
bool BoundaryFits(const uint8_t* Tail, const uint8_t* Head) {
    int Expected = -1; // number the next record of an open run must carry; 0: the short entry
    uint8_t Checksum = 0;
    for (uint32_t N = 0; N < RecordsPerSector; ++N) {
        const uint8_t* R = Tail + N * dirrec::RecordSize;
        if (!LiveRunRecord(R)) {
            Expected = -1;
            continue;
        }
        const int Number = R[dirrec::LDIR_Ord] & 0x1F;
        if (R[dirrec::LDIR_Ord] & dirrec::LastLongEntry) {
            Expected = Number - 1;
            Checksum = R[dirrec::LDIR_Chksum];
        } else if (Expected > 0 && Number == Expected && R[dirrec::LDIR_Chksum] == Checksum) {
            --Expected;
        } else {
            Expected = -1;
        }
    }
    const bool HeadInRun = LiveRunRecord(Head) && !(Head[dirrec::LDIR_Ord] & dirrec::LastLongEntry);
    if (Expected < 0)
        return !HeadInRun;
    if (Expected == 0)
        return !LiveRunRecord(Head); // the run's short entry
    return HeadInRun && (Head[dirrec::LDIR_Ord] & 0x1F) == Expected &&
           Head[dirrec::LDIR_Chksum] == Checksum;
}

} // namespace

bool TFATAnalyser::EntriesLookValid(const TFATdrive& Drive, const uint8_t* Buffer, uint32_t Length) {
    if (!Buffer || Length < SectorBytes)
        return false;
    if (Buffer[0] == dirrec::EndMarker)
        return false;
    bool InLongName = false;
    for (uint32_t N = 0; N < RecordsPerSector; ++N) {
        const uint8_t* R = Buffer + N * dirrec::RecordSize;
        bool LongPart = R[dirrec::DIR_Attr] == dirrec::AttrLongName && Load16(R + 26) == 0 &&
                        ((R[0] & dirrec::LastLongEntry) || InLongName);
        if (LongPart) {
            InLongName = true;
            continue;
        }
        InLongName = false;
        if (!ShortEntryLooksValid(Drive, R))
            return false;
    }
    return true;
}

bool TFATAnalyser::ImpossibleRecord(const TFATdrive& Drive, const uint8_t* R) {
    if (dirrec::IsLongNameRecord(R))
        return false;
    const bool BadTimes = !ValidTime(Load16(R + 22)) || !ValidTime(Load16(R + 14)) ||
                          !ValidDate(Load16(R + 24)) || !ValidDate(Load16(R + 16)) ||
                          !ValidDate(Load16(R + 18));
    // Control characters in a short name are as impossible (0x05 stands in for a leading 0xE5).
    bool BadName = false;
    for (size_t I = 0; I < dirrec::DIR_NameLength && !BadName; ++I)
        BadName = R[I] < 0x20 && !(I == 0 && R[I] == dirrec::EscapedE5);
    if (!BadTimes && !BadName)
        return false;
    const uint32_t C = dirrec::FirstCluster(R, Drive.FATType);
    const bool BadCluster = C != 0 && !ValidClusterNumber(Drive, C);
    return BadCluster || (dirrec::Attributes(R) & 0xC0) != 0;
}

bool TFATAnalyser::ContinuesDirectory(TFATdrive& Drive, uint32_t Cluster) {
    return ContinuesDirectory(Drive, Cluster - 1, Cluster);
}

bool TFATAnalyser::ContinuesDirectory(TFATdrive& Drive, uint32_t Previous, uint32_t Cluster) {
    if (!ValidClusterNumber(Drive, Cluster) || !ValidClusterNumber(Drive, Previous))
        return false;
    const uint32_t Sectors = Drive.SectorsPerCluster();
    if (Sectors == 0)
        return false;
    // Read directly (not through the directory buffer, which the walk is using), so that a
    // failed read is seen: it ends the folder like any failed directory read.
    std::vector<uint8_t> Buffer(size_t(Sectors) * SectorBytes);
    if (!Drive.ReadSectors(static_cast<int32_t>(Drive.ClusterToSector(Cluster)),
                           static_cast<uint16_t>(Sectors), Buffer.data(), true))
        return false;
    const uint8_t* First = Buffer.data();
    const uint8_t* Second = First + dirrec::RecordSize;
    // The first cluster of another folder.
    if ((dirrec::Attributes(First) & dirrec::AttrDirectory) && ShortName(First) == "." &&
        (dirrec::Attributes(Second) & dirrec::AttrDirectory) && ShortName(Second) == "..")
        return false;
    // A long-name run must not break at the boundary: the folder's last cluster (the one
    // before) and this one must fit together.
    uint8_t Tail[SectorBytes];
    const int32_t TailSector = static_cast<int32_t>(Drive.ClusterToSector(Previous + 1) - 1);
    if (!Drive.ReadSectors(TailSector, 1, Tail, true) || !BoundaryFits(Tail, First))
        return false;
    // Every record up to the end marker must look like a directory record; a cluster that
    // starts with the end marker holds nothing of the folder either.
    bool InLongName = false;
    const size_t Records = Buffer.size() / dirrec::RecordSize;
    for (size_t N = 0; N < Records; ++N) {
        const uint8_t* R = First + N * dirrec::RecordSize;
        if (R[0] == dirrec::EndMarker)
            return N > 0;
        bool LongPart = R[dirrec::DIR_Attr] == dirrec::AttrLongName && Load16(R + 26) == 0 &&
                        ((R[0] & dirrec::LastLongEntry) || InLongName);
        InLongName = LongPart;
        if (!LongPart && !ShortEntryLooksValid(Drive, R))
            return false;
    }
    return true;
}

bool TFATAnalyser::IsDirectoryCluster(const TFATdrive& Drive, const uint8_t* Data, uint32_t Length,
                                      bool LiveEntryNeeded) {
    const uint32_t Records = Length / dirrec::RecordSize;
    if (!Data || Records < 2 || Data[0] == dirrec::EndMarker)
        return false;
    auto At = [&](uint32_t N) { return Data + N * dirrec::RecordSize; };
    auto RunRecord = [](const uint8_t* R) {
        return R[dirrec::DIR_Attr] == dirrec::AttrLongName && Load16(R + 26) == 0;
    };
    // A folder's first cluster.
    if ((dirrec::Attributes(At(0)) & dirrec::AttrDirectory) && ShortName(At(0)) == "." &&
        (dirrec::Attributes(At(1)) & dirrec::AttrDirectory) && ShortName(At(1)) == "..")
        return false;

    uint32_t N = 0;
    // The end of a run that the cluster before began: records that start no run, of one
    // checksum, live ones counting down to 1, then the short entry.
    bool InRun = false, RunLive = false;
    int Expected = 0;
    uint8_t Checksum = 0;
    unsigned RunRecords = 0;
    if (RunRecord(At(0)) && (dirrec::IsDeleted(At(0)) || !(At(0)[dirrec::LDIR_Ord] & dirrec::LastLongEntry))) {
        InRun = true;
        RunLive = !dirrec::IsDeleted(At(0));
        Checksum = At(0)[dirrec::LDIR_Chksum];
        Expected = At(0)[dirrec::LDIR_Ord] & 0x1F; // checked with the record itself below
    }
    unsigned Entries = 0;
    for (; N < Records; ++N) {
        const uint8_t* R = At(N);
        if (R[0] == dirrec::EndMarker) {
            if (InRun)
                return false; // a run without its short entry
            for (uint32_t Rest = N + 1; Rest < Records; ++Rest)
                if (At(Rest)[0] != dirrec::EndMarker)
                    return false;
            return Entries > 0;
        }
        if (RunRecord(R)) {
            const uint8_t Ord = R[dirrec::LDIR_Ord];
            const int Number = Ord & 0x1F;
            if (dirrec::IsDeleted(R)) {
                if (InRun && (RunLive || R[dirrec::LDIR_Chksum] != Checksum))
                    return false;
                if (!InRun) {
                    InRun = true;
                    RunLive = false;
                    Checksum = R[dirrec::LDIR_Chksum];
                    RunRecords = 0;
                }
                if (++RunRecords > 20)
                    return false;
            } else if (Ord & dirrec::LastLongEntry) {
                if (InRun || Number < 1 || Number > 20)
                    return false;
                InRun = RunLive = true;
                Checksum = R[dirrec::LDIR_Chksum];
                Expected = Number - 1;
            } else {
                if (!InRun || !RunLive || Number != Expected || Expected == 0 || R[dirrec::LDIR_Chksum] != Checksum)
                    return false;
                --Expected;
            }
            continue;
        }
        if (InRun) {
            // The run's short entry: a live run ends at number 1 and names this entry by its
            // checksum; a deleted run belongs to a deleted entry.
            if (RunLive && (Expected != 0 || dirrec::IsDeleted(R) || dirrec::ShortNameChecksum(R) != Checksum))
                return false;
            if (!RunLive && !dirrec::IsDeleted(R))
                return false;
            InRun = false;
        }
        if (!ShortEntryLooksValid(Drive, R))
            return false;
        if (!LiveEntryNeeded || (!dirrec::IsDeleted(R) && !(dirrec::Attributes(R) & dirrec::AttrVolumeLabel)))
            ++Entries;
    }
    // A run left open at the end goes on in the folder's next cluster.
    return Entries > 0;
}

bool TFATAnalyser::IsDirectoryClusterAt(TFATdrive& Drive, uint32_t Cluster, bool LiveEntryNeeded) {
    static std::vector<uint8_t> Buffer;
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    if (!ReadWholeCluster(Drive, Cluster, Buffer, Data, Length))
        return false;
    return IsDirectoryCluster(Drive, Data, Length, LiveEntryNeeded);
}

bool TFATAnalyser::IsDirectorySector(TFATdrive& Drive, uint32_t Cluster, int32_t Sector) {
    // The first sector of the cluster, or Sector itself in the fixed region. Read directly,
    // so that a failed read is seen (the directory buffer would keep an older sector).
    if (Cluster != 0 && !ValidClusterNumber(Drive, Cluster))
        return false;
    int64_t S = Cluster != 0 ? int64_t(Drive.ClusterToSector(Cluster)) : int64_t(Sector);
    if (S < 0 || S >= int64_t(Drive.TotalSectors) || S > INT32_MAX)
        return false;
    uint8_t Buffer[SectorBytes];
    if (!Drive.ReadSectors(static_cast<int32_t>(S), 1, Buffer, true))
        return false;
    return EntriesLookValid(Drive, Buffer, SectorBytes);
}

bool TFATAnalyser::HasSingleVolumeLabel(TFATdrive& Drive, uint32_t Cluster, int32_t Sector) {
    uint32_t C = Cluster;
    int32_t S = Sector;
    uint16_t Index = 0;
    uint8_t R[dirrec::RecordSize];
    uint32_t Limit = uint32_t(Drive.SectorsPerCluster()) * RecordsPerSector;
    unsigned Labels = 0;
    for (uint32_t N = 0; N < Limit; ++N) {
        if (!Drive.GetNextRecord(C, S, R, Index))
            break;
        uint8_t Attr = dirrec::Attributes(R);
        // A label as a format writes it: no long-name record, the label bit, a first
        // character with the bit 0x40 (a letter), and no cluster.
        bool Label = Attr != dirrec::AttrLongName && (Attr & dirrec::AttrVolumeLabel) &&
                     (R[0] & 0x40) && Load16(R + 20) == 0 && Load16(R + 26) == 0;
        if (Label && ++Labels == 2)
            return false;
    }
    return Labels == 1;
}

bool TFATAnalyser::IsEmptyDirectory(TFATdrive& Drive, uint32_t Cluster) {
    // Nothing live after the records "." and "..".
    uint32_t C = Cluster;
    int32_t S = 0;
    uint16_t Index = 0;
    uint8_t R[dirrec::RecordSize];
    for (int N = 0; N < 2; ++N)
        if (!Drive.GetNextRecord(C, S, R, Index))
            return true;
    std::string Name;
    return !Drive.GetNextEntry(C, S, false, Name, R, Index);
}

bool TFATAnalyser::HoldsDeletedEntry(TFATdrive& Drive, uint32_t Cluster) {
    uint32_t C = Cluster;
    int32_t S = 0;
    uint16_t Index = 0;
    uint8_t R[dirrec::RecordSize];
    std::string Name;
    const uint32_t Records = uint32_t(Drive.SectorsPerCluster()) * RecordsPerSector;
    for (uint32_t N = 0; N < Records && C == Cluster; ++N) {
        if (!Drive.GetNextEntry(C, S, true, Name, R, Index) || C != Cluster)
            return false;
        if (dirrec::IsDeleted(R) && !(dirrec::Attributes(R) & dirrec::AttrVolumeLabel))
            return true;
    }
    return false;
}

bool TFATAnalyser::DetectClusterType(TFATdrive& Drive, uint32_t Cluster, SignatureKind& Kind,
                                     std::string& Extension) {
    // The scan asks once for nearly every cluster of the volume, with the cache on: the
    // detector looks at the cluster where the cache holds it, and only a cluster read
    // otherwise goes to the buffer, kept from call to call (a fresh, zeroed one each time
    // cost more than the detection). A cluster that fails to read is not looked at.
    static std::vector<uint8_t> Buffer;
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    if (!ReadWholeCluster(Drive, Cluster, Buffer, Data, Length))
        return false;
    return DetectFileType(Data, Length, Extension, Kind);
}

} // namespace stickmend
