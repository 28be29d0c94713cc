// Lost folders written with an earlier geometry: a format with another cluster size or data
// start leaves folders whose "." and ".." name clusters of the old layout. The scan notes them
// as it meets them, works out the old layout from them and from the files they name, and
// lists them with their files placed where that layout puts them.
#include "fat/DirectoryRecord.h"
#include "fat/DisplayName.h"
#include "fat/FileSignatures.h"
#include "fat/LostDataScan.h"
#include "fat/OldGeometry.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace stickmend {

namespace {

constexpr uint32_t SectorBytes = 512;
// The largest directory of the FAT format.
constexpr size_t MaxFolderBytes = 2u << 20;

bool IsDotRecord(const uint8_t* R, bool Two) {
    static const char One[] = ".          ";
    static const char Pair[] = "..         ";
    return std::memcmp(R, Two ? Pair : One, dirrec::DIR_NameLength) == 0 &&
           (dirrec::Attributes(R) & dirrec::AttrDirectory) != 0 && !dirrec::IsLongNameRecord(R);
}

uint8_t NameChecksum(const uint8_t* Name) {
    uint8_t Sum = 0;
    for (size_t I = 0; I < dirrec::DIR_NameLength; ++I)
        Sum = static_cast<uint8_t>(((Sum & 1) << 7) + (Sum >> 1) + Name[I]);
    return Sum;
}

// The long name that the records Run (in the order stored) give the short entry Record, or
// nothing when they are not its run. A deleted entry has lost its first name byte, so its
// checksum is tried with every byte there.
std::string LongNameOf(const std::vector<const uint8_t*>& Run, const uint8_t* Record) {
    if (Run.empty() || Run.size() > 20)
        return {};
    // A live run whose first part was cut off (it went on from a cluster that is gone) would
    // give the end of the name only: the short name is kept then.
    if (!dirrec::IsDeleted(Run.front()) && !(Run.front()[dirrec::LDIR_Ord] & dirrec::LastLongEntry))
        return {};
    const uint8_t Sum = Run.front()[dirrec::LDIR_Chksum];
    for (const uint8_t* R : Run)
        if (R[dirrec::LDIR_Chksum] != Sum)
            return {};
    bool Matches = NameChecksum(Record) == Sum;
    if (!Matches && Record[0] == dirrec::DeletedMarker) {
        uint8_t Name[dirrec::DIR_NameLength];
        std::memcpy(Name, Record, sizeof Name);
        for (unsigned B = 0x20; B < 0x100 && !Matches; ++B) {
            Name[0] = static_cast<uint8_t>(B);
            Matches = NameChecksum(Name) == Sum;
        }
    }
    if (!Matches)
        return {};
    std::vector<uint16_t> Chars;
    for (auto It = Run.rbegin(); It != Run.rend(); ++It) {
        const uint8_t* R = *It;
        for (unsigned I = 0; I < 5; ++I)
            Chars.push_back(Load16(R + dirrec::LDIR_Name1 + 2 * I));
        for (unsigned I = 0; I < 6; ++I)
            Chars.push_back(Load16(R + dirrec::LDIR_Name2 + 2 * I));
        for (unsigned I = 0; I < 2; ++I)
            Chars.push_back(Load16(R + dirrec::LDIR_Name3 + 2 * I));
    }
    size_t Count = 0;
    while (Count < Chars.size() && Chars[Count] != 0 && Chars[Count] != 0xFFFF)
        ++Count;
    return Count == 0 ? std::string() : Utf16ToUtf8(Chars.data(), Count, 1024);
}

// One entry of a folder read from its bytes.
struct OldEntry {
    std::string Name;
    uint8_t Record[dirrec::RecordSize];
};

std::string Lower(std::string Text) {
    for (char& C : Text)
        C = static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C);
    return Text;
}

// Whether a file named Name may start with bytes of the type Found (photos, videos, sounds:
// the detector's extension against the name's).
bool SameKind(const std::string& Name, const std::string& Found) {
    const size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos)
        return false;
    std::string Ext = Lower(Name.substr(Dot + 1)), F = Lower(Found);
    auto Norm = [](std::string& E) {
        if (E == "jpeg" || E == "jpe")
            E = "jpg";
        else if (E == "tiff" || E == "cr2" || E == "nef" || E == "arw" || E == "dng")
            E = "tif";
        else if (E == "mov" || E == "3gp" || E == "m4a" || E == "m4v" || E == "heic" || E == "cr3")
            E = "mp4";
        else if (E == "webm")
            E = "mkv";
    };
    Norm(Ext);
    Norm(F);
    return Ext == F;
}

bool IsMediaName(const std::string& Name) {
    static const char* const Kinds[] = {"jpg", "png", "gif", "tif", "mp4", "mkv", "avi", "wav", "mp3",
                                        "ogg", "flac", "bmp", "webp", "mpg", "pdf"};
    for (const char* K : Kinds)
        if (SameKind(Name, K))
            return true;
    return false;
}

} // namespace

// A sector that starts with "." and ".." records: a folder's first sector. One that does not
// name itself as today's geometry places it is noted for the old-geometry pass.
void LostDataScan::NoteOldFolder(uint64_t Sector, const uint8_t* P) {
    if (!IsDotRecord(P, false) || !IsDotRecord(P + dirrec::RecordSize, true))
        return;
    const uint32_t Self = dirrec::FirstCluster(P, Drive.FATType);
    if (Self < 2)
        return;
    for (const FoundFolder& F : OldFolders)
        if (F.Sector == Sector)
            return;
    OldFolders.push_back({Sector, Self, dirrec::FirstCluster(P + dirrec::RecordSize, Drive.FATType)});
}

// Whether the first record of an old cluster (Head) may continue a folder whose last cluster
// left the long-name run with checksum Open open (-1: none): the rest of that run (long-name
// records, or its short entry, whose name gives the checksum; a deleted one has lost its first
// byte), or, with no run open, the start of an entry (not the middle of a long name).
static bool HeadFits(const uint8_t* Head, int Open) {
    if (Head[0] == dirrec::EndMarker || IsDotRecord(Head, false))
        return false;
    const bool Run = dirrec::IsLongNameRecord(Head);
    if (Open < 0)
        return !Run || dirrec::IsDeleted(Head) || (Head[dirrec::LDIR_Ord] & dirrec::LastLongEntry);
    if (Run)
        return Head[dirrec::LDIR_Chksum] == Open &&
               (dirrec::IsDeleted(Head) || !(Head[dirrec::LDIR_Ord] & dirrec::LastLongEntry));
    if (!dirrec::IsDeleted(Head))
        return dirrec::ShortNameChecksum(Head) == Open;
    for (unsigned B = 0x20; B < 0x100; ++B)
        if (dirrec::ShortNameChecksum(static_cast<uint8_t>(B), Head) == Open)
            return true;
    return false;
}

// Whether the old cluster Data may continue a folder: HeadFits, directory records throughout
// (a run may be cut at the start), and with no run open, its first entry's data above
// Highest, the highest cluster that the folder's last cluster names (a driver hands out
// clusters in ascending order).
static bool ContinuesOld(const TFATdrive& Drive, const std::vector<uint8_t>& Data, int Open, uint32_t Highest) {
    if (!HeadFits(Data.data(), Open) ||
        !TFATAnalyser::IsDirectoryCluster(Drive, Data.data(), static_cast<uint32_t>(Data.size()), false))
        return false;
    if (Open >= 0)
        return true;
    for (size_t Off = 0; Off + dirrec::RecordSize <= Data.size(); Off += dirrec::RecordSize) {
        const uint8_t* R = Data.data() + Off;
        if (dirrec::IsLongNameRecord(R))
            continue;
        const uint32_t First = dirrec::FirstCluster(R, Drive.FATType);
        return First == 0 || First > Highest;
    }
    return false;
}

// The records of the folder that begins at Sector, with Geometry's cluster size: its first
// cluster, and the clusters after it as long as no end marker has been met and the next one
// holds directory records and is no other folder's start. Where the next cluster holds no
// more of the folder, it goes on at the nearest old cluster above (and above every cluster
// its last cluster's entries name) that continues it (ContinuesOld), unless Follow is off (the
// evidence for a geometry needs the first cluster only).
static std::vector<OldEntry> ReadOldFolder(TFATdrive& Drive, uint64_t Sector, const OldGeometry& Geometry,
                                           bool Follow = true, std::set<uint64_t>* Clusters = nullptr) {
    const uint32_t PerCluster = Geometry.Valid() ? Geometry.SectorsPerCluster : 1;
    std::vector<OldEntry> Entries;
    std::vector<uint8_t> Bytes(size_t(PerCluster) * SectorBytes);
    std::vector<const uint8_t*> Run;
    std::vector<uint8_t> Kept; // the long-name records of a run cut by a cluster boundary
    std::set<uint64_t> Read;
    const uint64_t Limit = uint64_t(Drive.ClusterToSector(2)) + uint64_t(Drive.DataSectors);
    uint64_t At = Sector;
    uint32_t Highest = 0;
    for (size_t Total = 0; Total < MaxFolderBytes; Total += Bytes.size()) {
        if (At + PerCluster > Limit || At + PerCluster > uint64_t(INT32_MAX) || !Read.insert(At).second)
            break;
        if (!Drive.ReadSectors(static_cast<int32_t>(At), static_cast<uint16_t>(PerCluster), Bytes.data(), true))
            break;
        if (At != Sector && (IsDotRecord(Bytes.data(), false) ||
                             (Kept.empty() ? !TFATAnalyser::EntriesLookValid(Drive, Bytes.data(), SectorBytes)
                                           : !ContinuesOld(Drive, Bytes, Kept[dirrec::LDIR_Chksum], 0)))) {
            // Not the folder's: its next cluster lies elsewhere.
            if (!Follow || !Geometry.Valid() || At < Geometry.DataStart + PerCluster)
                break;
            const uint32_t Last = static_cast<uint32_t>((At - PerCluster - Geometry.DataStart) / PerCluster + 2);
            const int Open = Kept.empty() ? -1 : Kept[dirrec::LDIR_Chksum];
            uint8_t Head[SectorBytes];
            uint64_t Next = 0;
            for (uint32_t C = std::max(Last, Highest) + 1; Next == 0; ++C) {
                const uint64_t S = Geometry.SectorOf(C);
                if (S + PerCluster > Limit || S + PerCluster > uint64_t(INT32_MAX))
                    break;
                if (!Read.count(S) && Drive.ReadSectors(static_cast<int32_t>(S), 1, Head, false) &&
                    HeadFits(Head, Open) &&
                    Drive.ReadSectors(static_cast<int32_t>(S), static_cast<uint16_t>(PerCluster), Bytes.data(), false) &&
                    ContinuesOld(Drive, Bytes, Open, std::max(Last, Highest)))
                    Next = S;
            }
            if (Next == 0 || !Read.insert(Next).second)
                break;
            Read.erase(At);
            At = Next;
        }
        // Records of a run cut at the boundary are copied in front of this cluster's.
        std::vector<uint8_t> Joined(Kept);
        Joined.insert(Joined.end(), Bytes.begin(), Bytes.end());
        Run.clear();
        bool End = false;
        size_t RunStart = 0;
        Highest = 0;
        for (size_t Off = 0; Off + dirrec::RecordSize <= Joined.size(); Off += dirrec::RecordSize) {
            const uint8_t* R = Joined.data() + Off;
            if (R[0] == dirrec::EndMarker) {
                End = true;
                break;
            }
            if (dirrec::IsLongNameRecord(R)) {
                if (Run.empty())
                    RunStart = Off;
                Run.push_back(R);
                continue;
            }
            OldEntry E;
            std::memcpy(E.Record, R, sizeof E.Record);
            E.Name = LongNameOf(Run, R);
            if (E.Name.empty())
                E.Name = TFATAnalyser::ShortName(R);
            Run.clear();
            if (E.Name != "." && E.Name != "..")
                Highest = std::max(Highest, dirrec::FirstCluster(R, Drive.FATType));
            Entries.push_back(std::move(E));
        }
        if (Clusters)
            Clusters->insert(At);
        if (End)
            break;
        Kept.assign(Run.empty() ? Joined.end() : Joined.begin() + std::ptrdiff_t(RunStart), Joined.end());
        At += PerCluster;
    }
    return Entries;
}

// The evidence that Geometry is the one Folder was written with: its own "." (1), its ".."
// naming a folder that begins where the geometry puts it (1), and each of its photo, video and
// sound files (up to four) that begins with a signature of its type where the geometry puts
// it. Checked: the files looked at.
unsigned LostDataScan::OldEvidence(const OldGeometry& Geometry, const FoundFolder& Folder,
                                   unsigned& Checked, unsigned& Matched) {
    Checked = Matched = 0;
    if (!Geometry.Places(Folder.Self, Folder.Sector))
        return 0;
    unsigned Score = 1;
    const uint64_t Limit = uint64_t(Drive.ClusterToSector(2)) + uint64_t(Drive.DataSectors);
    uint8_t Buffer[8 * SectorBytes];
    if (Folder.Parent >= 2) {
        const uint64_t At = Geometry.SectorOf(Folder.Parent);
        if (At < Limit && At <= uint64_t(INT32_MAX) &&
            Drive.ReadSectors(static_cast<int32_t>(At), 1, Buffer, false) && IsDotRecord(Buffer, false) &&
            dirrec::FirstCluster(Buffer, Drive.FATType) == Folder.Parent)
            ++Score;
    }
    Matched = MediaAtTheirPlaces(Folder.Sector, Geometry, 4, Checked);
    return Score + Matched;
}

// Of the photo, video and sound files of the old folder at Sector (up to MaxChecked of them,
// counted in Checked), those that begin with a signature of their type where Geometry puts
// their first cluster.
unsigned LostDataScan::MediaAtTheirPlaces(uint64_t Sector, const OldGeometry& Geometry, unsigned MaxChecked,
                                          unsigned& Checked) {
    unsigned Matched = 0;
    Checked = 0;
    const uint64_t Limit = uint64_t(Drive.ClusterToSector(2)) + uint64_t(Drive.DataSectors);
    uint8_t Buffer[8 * SectorBytes];
    for (const OldEntry& E : ReadOldFolder(Drive, Sector, Geometry, false)) {
        if (Checked >= MaxChecked)
            break;
        const uint8_t* R = E.Record;
        if ((dirrec::Attributes(R) & (dirrec::AttrDirectory | dirrec::AttrVolumeLabel)) ||
            dirrec::FileSize(R) == 0 || dirrec::FirstCluster(R, Drive.FATType) < 2 || !IsMediaName(E.Name))
            continue;
        ++Checked;
        const uint64_t At = Geometry.SectorOf(dirrec::FirstCluster(R, Drive.FATType));
        if (At + 8 > Limit || At + 8 > uint64_t(INT32_MAX) ||
            !Drive.ReadSectors(static_cast<int32_t>(At), 8, Buffer, false))
            continue;
        std::string Found;
        SignatureKind Kind = SignatureKind::FileStart;
        if (DetectFileType(Buffer, sizeof Buffer, Found, Kind) && SameKind(E.Name, Found))
            ++Matched;
    }
    return Matched;
}

// Where Geometry's Sector lies in today's clusters: the cluster and the sectors before it
// there; false outside the clusters the volume holds.
bool LostDataScan::TodayPlace(uint64_t Sector, uint32_t& Cluster, uint32_t& Skip) const {
    const uint64_t Data = Drive.ClusterToSector(2);
    const uint32_t PerCluster = Drive.SectorsPerCluster();
    if (PerCluster == 0 || Sector < Data)
        return false;
    const uint64_t C = 2 + (Sector - Data) / PerCluster;
    if (C > Drive.LastUsableCluster())
        return false;
    Cluster = static_cast<uint32_t>(C);
    Skip = static_cast<uint32_t>((Sector - Data) % PerCluster);
    return true;
}

// After the third pass: the old geometries that two or more pieces of evidence agree on, one
// after the other (a card formatted twice has two), and the noted folders listed with them.
void LostDataScan::ResolveOldFolders() {
    if (OldFolders.empty()) {
        std::set<uint64_t> Listed;
        ResolveOldParts({}, Listed);
        return;
    }
    std::vector<OldGeometry> Of(OldFolders.size());
    std::vector<size_t> Open(OldFolders.size());
    for (size_t I = 0; I < Open.size(); ++I)
        Open[I] = I;
    while (!Open.empty() && !Cancelled()) {
        OldGeometry Best;
        unsigned BestScore = 0;
        for (size_t I : Open) {
            // Up to 128 of the volume's own sectors per cluster, counted in 512-byte ones.
            for (uint32_t PerCluster = 1; PerCluster <= 128 * Drive.SectorScale; PerCluster *= 2) {
                const OldGeometry G =
                    OldGeometry::Through(OldFolders[I].Self, OldFolders[I].Sector, PerCluster);
                if (!G.Valid() || G == Best)
                    continue;
                unsigned Checked = 0, Matched = 0;
                unsigned Score = OldEvidence(G, OldFolders[I], Checked, Matched);
                // A folder none of whose photos is where this geometry puts them was not
                // written with it.
                if (Checked != 0 && Matched == 0)
                    continue;
                for (size_t J : Open)
                    if (J != I && G.Places(OldFolders[J].Self, OldFolders[J].Sector))
                        ++Score;
                if (Score >= 2 && Score > BestScore) {
                    Best = G;
                    BestScore = Score;
                }
            }
        }
        if (!Best.Valid())
            break;
        Log("Scan: an earlier format laid out the data area with " + Best.Text() + " (" +
                std::to_string(BestScore) + " pieces of evidence)",
            1);
        std::erase_if(Open, [&](size_t I) {
            if (!Best.Places(OldFolders[I].Self, OldFolders[I].Sector))
                return false;
            Of[I] = Best;
            return true;
        });
    }

    // The folders that another one names as a subfolder are listed under it.
    std::set<uint64_t> Reached;
    for (size_t I = 0; I < OldFolders.size(); ++I) {
        if (!Of[I].Valid())
            continue;
        for (const OldEntry& E : ReadOldFolder(Drive, OldFolders[I].Sector, Of[I])) {
            const uint8_t* R = E.Record;
            if ((dirrec::Attributes(R) & dirrec::AttrDirectory) && !dirrec::IsLongNameRecord(R) &&
                E.Name != "." && E.Name != ".." && dirrec::FirstCluster(R, Drive.FATType) >= 2) {
                const uint64_t At = Of[I].SectorOf(dirrec::FirstCluster(R, Drive.FATType));
                if (At != OldFolders[I].Sector)
                    Reached.insert(At);
            }
        }
    }
    std::set<uint64_t> Visited, Listed;
    std::vector<OldGeometry> Known;
    for (const OldGeometry& G : Of)
        if (G.Valid() && std::find(Known.begin(), Known.end(), G) == Known.end())
            Known.push_back(G);
    for (size_t I = 0; I < OldFolders.size(); ++I) {
        const FoundFolder& F = OldFolders[I];
        if ((Of[I].Valid() && Reached.count(F.Sector)) || Visited.count(F.Sector))
            continue;
        uint32_t Cluster = 0, Skip = 0;
        if (!TodayPlace(F.Sector, Cluster, Skip))
            continue;
        auto Folder = std::make_unique<TFATDirectory>();
        Folder->Name = "Lost Folder" + std::to_string(Cluster) + (Skip ? "+" + std::to_string(Skip) : std::string());
        Folder->FirstCluster = Cluster;
        Folder->FirstSector = static_cast<int32_t>(Skip);
        Folder->Kind = 2;
        Folder->Drive = &Drive;
        Folder->Parent = Drive.LostFiles.get();
        Folder->Geometry = Of[I].Valid() ? Of[I].Text() : std::string("unknown");
        if (Of[I].Valid())
            Log("Scan: lost folder " + Folder->Name + " read with the earlier geometry (" + Of[I].Text() + ")", 1);
        else
            Log("Scan: lost folder " + Folder->Name +
                    " fits no geometry that the scan found; its files are listed without data",
                1);
        FillOldFolder(*Folder, F.Sector, Of[I], Visited, &Listed);
        static_cast<TFATDirectory&>(*Drive.LostFiles).Children->push_back(std::move(Folder));
    }
    ResolveOldParts(Known, Listed);
}

// Whether the later folder cluster at Sector fits Geometry: of its photo, video and sound files
// (up to eight), Matched begin with a signature of their type where Geometry puts them.
bool LostDataScan::PartFits(uint64_t Sector, const OldGeometry& Geometry, unsigned& Matched) {
    unsigned Checked = 0;
    Matched = MediaAtTheirPlaces(Sector, Geometry, 8, Checked);
    return Matched >= 2 || (Checked == 1 && Matched == 1);
}

// Later clusters of folders written with another geometry (no "." and ".." to place them: the
// folder's first cluster may be gone, under the FATs of a format that made them larger). A
// geometry found already is taken when its files begin where it puts them; else the files
// found by their data place it: for each cluster size, each found file where the cluster's
// first photo may begin gives a data start, and the one under which at least two of its
// photos begin with their signature is taken. Such a cluster is listed as a lost folder of its
// own, read on over the old clusters after it, its files named.
void LostDataScan::ResolveOldParts(const std::vector<OldGeometry>& Known, std::set<uint64_t>& Listed) {
    if (OldParts.empty())
        return;
    // Where the files found by their data begin.
    std::vector<uint64_t> Starts;
    for (const auto& Node : *static_cast<TFATDirectory&>(*Drive.LostFiles).Children)
        if (auto* File = dynamic_cast<TFATFile*>(Node.get()))
            Starts.push_back(Drive.ClusterToSector(File->FirstCluster) + File->SkipSectors);
    std::vector<OldGeometry> Geometries(Known);
    for (uint64_t Sector : OldParts) {
        if (Cancelled())
            return;
        if (Listed.count(Sector))
            continue;
        OldGeometry Taken;
        unsigned Matched = 0;
        for (const OldGeometry& G : Geometries)
            if (PartFits(Sector, G, Matched)) {
                Taken = G;
                break;
            }
        if (!Taken.Valid()) {
            // The first photo of the cluster, placed on each found file in turn.
            uint32_t FirstPhoto = 0;
            for (const OldEntry& E : ReadOldFolder(Drive, Sector, OldGeometry{}, false)) {
                const uint8_t* R = E.Record;
                if (!(dirrec::Attributes(R) & (dirrec::AttrDirectory | dirrec::AttrVolumeLabel)) &&
                    dirrec::FileSize(R) != 0 && dirrec::FirstCluster(R, Drive.FATType) >= 2 && IsMediaName(E.Name)) {
                    FirstPhoto = dirrec::FirstCluster(R, Drive.FATType);
                    break;
                }
            }
            unsigned Best = 0;
            for (uint32_t PerCluster = 1; FirstPhoto != 0 && PerCluster <= 128 * Drive.SectorScale; PerCluster *= 2)
                for (uint64_t Start : Starts) {
                    const OldGeometry G = OldGeometry::Through(FirstPhoto, Start, PerCluster);
                    if (G.Valid() && G.DataStart <= Sector && PartFits(Sector, G, Matched) && Matched >= 2 &&
                        Matched > Best) {
                        Best = Matched;
                        Taken = G;
                    }
                }
            if (Taken.Valid()) {
                Geometries.push_back(Taken);
                Log("Scan: the files of the folder cluster at sector " + std::to_string(Sector) +
                        " place an earlier format's data area at " + Taken.Text(),
                    1);
            }
        }
        // Inside an old cluster: a sector of a cluster that begins before it.
        if (!Taken.Valid() || (Sector - Taken.DataStart) % Taken.SectorsPerCluster != 0)
            continue;
        uint32_t Cluster = 0, Skip = 0;
        if (!TodayPlace(Sector, Cluster, Skip))
            continue;
        auto Folder = std::make_unique<TFATDirectory>();
        Folder->Name = "Lost Folder" + std::to_string(Cluster) + (Skip ? "+" + std::to_string(Skip) : std::string());
        Folder->FirstCluster = Cluster;
        Folder->FirstSector = static_cast<int32_t>(Skip);
        Folder->Kind = 2;
        Folder->Drive = &Drive;
        Folder->Parent = Drive.LostFiles.get();
        Folder->Geometry = Taken.Text();
        Log("Scan: lost folder " + Folder->Name + " (a later cluster) read with the earlier geometry (" +
                Taken.Text() + ")",
            1);
        std::set<uint64_t> Visited;
        FillOldFolder(*Folder, Sector, Taken, Visited, &Listed);
        static_cast<TFATDirectory&>(*Drive.LostFiles).Children->push_back(std::move(Folder));
    }
}

// The children of a lost folder of today's geometry and of its subfolders, read at once with
// the deleted entries (marked deleted, with the status of the deleted view: good while the
// first cluster is free). Each folder once.
void LostDataScan::FillLostFolder(TFATDirectory& Folder) {
    std::vector<TFATDirectory*> ToDo{&Folder};
    std::set<uint32_t> Seen{Folder.FirstCluster};
    while (!ToDo.empty() && !Cancelled()) {
        TFATDirectory* Dir = ToDo.back();
        ToDo.pop_back();
        Dir->ReadDirectory(true, false);
        if (!Dir->Children)
            continue;
        for (auto& Child : *Dir->Children) {
            if (auto* Sub = dynamic_cast<TFATDirectory*>(Child.get())) {
                if (Sub->FirstCluster >= 2 && Seen.insert(Sub->FirstCluster).second)
                    ToDo.push_back(Sub);
                else
                    Sub->Children = std::make_unique<NodeList>();
            } else if (auto* File = dynamic_cast<TFATFile*>(Child.get())) {
                if (File->Kind & 1)
                    NamedPlaces[{File->FirstCluster, 0}] = File->Name;
            }
        }
    }
}

// A file found by its data where a file of a lost folder begins (a deleted one: of the type its
// name says) is that file: it is listed once, under its name.
void LostDataScan::DropFilesNamedInFolders() {
    auto& Top = *static_cast<TFATDirectory&>(*Drive.LostFiles).Children;
    std::erase_if(Top, [&](const std::unique_ptr<TNode>& Node) {
        auto* File = dynamic_cast<TFATFile*>(Node.get());
        if (!File)
            return false;
        auto It = NamedPlaces.find({File->FirstCluster, File->SkipSectors});
        if (It == NamedPlaces.end())
            return false;
        const size_t Dot = File->Name.rfind('.');
        return It->second.empty() || (Dot != std::string::npos && SameKind(It->second, File->Name.substr(Dot + 1)));
    });
}

// Creates the children of Top, the folder at Sector, and of its subfolders, depth first (a
// list of folders to do, not the call stack), each folder once. Without a geometry the files
// are listed without data (first cluster 0, size 0, status bad).
void LostDataScan::FillOldFolder(TFATDirectory& Top, uint64_t Sector, const OldGeometry& Geometry,
                                 std::set<uint64_t>& Visited, std::set<uint64_t>* Clusters) {
    std::vector<std::pair<TFATDirectory*, uint64_t>> ToDo{{&Top, Sector}};
    Visited.insert(Sector);
    while (!ToDo.empty() && !Cancelled()) {
        auto [Dir, At] = ToDo.back();
        ToDo.pop_back();
        Dir->Children = std::make_unique<NodeList>();
        Dir->Expanded = 0;
        for (const OldEntry& E : ReadOldFolder(Drive, At, Geometry, true, Clusters)) {
            const uint8_t* R = E.Record;
            const uint8_t Attr = dirrec::Attributes(R);
            if ((Attr & dirrec::AttrVolumeLabel) || E.Name == "." || E.Name == "..")
                continue;
            const bool Deleted = R[0] == dirrec::DeletedMarker;
            const uint32_t First = dirrec::FirstCluster(R, Drive.FATType);
            uint32_t Cluster = 0, Skip = 0;
            const bool Placed = Geometry.Valid() && First >= 2 && TodayPlace(Geometry.SectorOf(First), Cluster, Skip);
            if (Attr & dirrec::AttrDirectory) {
                auto Sub = std::make_unique<TFATDirectory>();
                Sub->Name = E.Name;
                Sub->Drive = &Drive;
                Sub->Parent = Dir;
                Sub->Kind = Deleted ? 1 : 0;
                Sub->Status = Placed ? (Deleted ? 1 : 0) : 2;
                Sub->Time = dirrec::WriteTime(R);
                Sub->Date = dirrec::WriteDate(R);
                Sub->Geometry = Top.Geometry;
                Sub->FirstCluster = Placed ? Cluster : 0;
                Sub->FirstSector = static_cast<int32_t>(Skip);
                Sub->Children = std::make_unique<NodeList>();
                const uint64_t SubAt = Placed ? Geometry.SectorOf(First) : 0;
                uint8_t Probe[SectorBytes];
                if (Placed && !Visited.count(SubAt) && SubAt <= uint64_t(INT32_MAX) &&
                    Drive.ReadSectors(static_cast<int32_t>(SubAt), 1, Probe, false) && IsDotRecord(Probe, false) &&
                    dirrec::FirstCluster(Probe, Drive.FATType) == First) {
                    Visited.insert(SubAt);
                    ToDo.push_back({Sub.get(), SubAt});
                }
                Dir->Children->push_back(std::move(Sub));
                continue;
            }
            auto File = std::make_unique<TFATFile>();
            File->Name = E.Name;
            File->Drive = &Drive;
            File->Parent = Dir;
            File->Attributes = Attr;
            File->Size = dirrec::FileSize(R);
            File->Time = dirrec::WriteTime(R);
            File->Date = dirrec::WriteDate(R);
            File->Kind = Deleted ? 1 : 0;
            if (Placed) {
                File->FirstCluster = Cluster;
                File->SkipSectors = static_cast<uint16_t>(Skip);
                const bool Free = TFATAnalyser::ClassifyEntry(Drive.FATType, Drive.GetFAT(Cluster, 0)) == FatFree;
                File->Status = Deleted ? (Free ? 1 : 2) : 0;
                // A live entry's place is where its data begins; a deleted one's may have
                // been written over by another file since.
                NamedPlaces[{Cluster, Skip}] = Deleted ? E.Name : std::string();
            } else {
                // No place on today's volume: no data (a size would have the sectors before
                // the data area read as the file).
                File->Status = 2;
                File->Size = 0;
            }
            Dir->Children->push_back(std::move(File));
        }
    }
}

} // namespace stickmend
