// The lost-data scan: ScanLostData and its steps.
#include "fat/LostDataScan.h"

#include "ui/ClusterDialog.h"
#include "fat/DirectoryRecord.h"
#include "fat/FileSignatures.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "settings/TOptions.h"
#include "sector/Log.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "volume/ClusterRange.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace stickmend {

namespace {

const char* const ScanCaption = "Scanning for lost data - please wait...";

std::string Dec(uint64_t Value) { return std::to_string(Value); }
std::string Dec(int64_t Value) { return std::to_string(Value); }

// Switches the device's read-ahead cache and puts the previous state back when it goes, also
// when the scan ends by an error.
class CacheSwitch {
public:
    CacheSwitch(TDevice* Device, bool On) : Device(Device) {
        if (Device) {
            Previous = Device->CacheEnabled;
            Device->SetCacheEnabled(On);
        }
    }
    ~CacheSwitch() {
        if (Device)
            Device->SetCacheEnabled(Previous);
    }
    CacheSwitch(const CacheSwitch&) = delete;
    CacheSwitch& operator=(const CacheSwitch&) = delete;

private:
    TDevice* Device;
    bool Previous = false;
};

TFATDirectory& LostCategory(TFATdrive& Drive) {
    return static_cast<TFATDirectory&>(*Drive.LostFiles);
}

} // namespace

// One directory being walked: its cursor (whose variables stay in place for the whole walk,
// as the volume's readers count chain steps per cursor), the last cluster it was in, and the
// records read so far.
struct LostDataScan::WalkFrame {
    uint32_t Cluster = 0;
    int32_t Sector = 0;
    uint16_t Index = 0;
    uint32_t Last = 0;
    uint32_t Entries = 0;
    bool StepWhenDone = false; // the walk of a subfolder: its first cluster is counted after it
};

LostDataScan::LostDataScan(TFATdrive& Drive, TStatusDialog& Progress)
    : Drive(Drive), Progress(Progress) {}

LostDataScan::~LostDataScan() = default;

bool LostDataScan::Cancelled() const { return Progress.Cancelled; }

void LostDataScan::Step() { Progress.StepProgress(); }

void LostDataScan::SetRange(int64_t First, int64_t Last) {
    // Cluster numbers of the volume run from 2 to ClusterCount + 1, and of those only the ones
    // its FAT has entries for and its source holds can be read. Numbers outside that are no
    // clusters at all (0 and 1 would map onto the FAT area, larger ones past the FAT or the
    // source), so the range is clamped to them; what is left may be empty.
    const int64_t VolumeLast = int64_t(Drive.LastUsableCluster());
    int64_t First2 = First, Last2 = Last;
    if (ClampClusterRange(First2, Last2, Drive.LastUsableCluster()))
        Log("Scan range " + Dec(First) + "-" + Dec(Last) + " clamped to the volume's clusters 2-" +
                Dec(VolumeLast),
            1);
    Empty = Last2 < First2;
    Start = Empty ? 2 : static_cast<uint32_t>(First2);
    End = Empty ? 1 : static_cast<uint32_t>(Last2);
    Map = std::make_unique<VisitedMap>(Empty ? 1 : End);
    CoveredMap = std::make_unique<VisitedMap>(Empty ? 1 : End);
}

void LostDataScan::Run(ClusterDialog& Range) {
    // The dialog offers the clusters the volume really holds (a damaged boot sector may count
    // many more).
    const uint64_t Last = std::min<uint64_t>(Drive.LastUsableCluster(), INT32_MAX);
    Range.ClusterCount = static_cast<int32_t>(Last - 1);
    Range.StartCluster = 2;
    Range.EndCluster = static_cast<int32_t>(Last);
    Range.BytesPerCluster = Drive.BytesPerCluster;
    if (!Range.Execute())
        return;

    TFATDirectory& Lost = LostCategory(Drive);
    if (!Lost.Children)
        Lost.Children = std::make_unique<NodeList>();
    Lost.Clear();
    Lost.Expanded = 0;
    SetRange(Range.StartCluster, Range.EndCluster);
    // The cache is left off after every scan, also one that had nothing to scan.
    struct CacheOffAtEnd {
        TDevice* Device;
        ~CacheOffAtEnd() {
            if (Device)
                Device->SetCacheEnabled(false);
        }
    } CacheOff{Drive.Device};
    if (Empty) {
        Log("Scan range " + Dec(int64_t(Range.StartCluster)) + "-" + Dec(int64_t(Range.EndCluster)) +
                " holds no cluster of the volume; nothing to scan",
            1);
        return;
    }

    Progress.MaxProgress = End - Start + 1;
    Progress.StepSize = 1;
    Progress.RefreshInterval = 500;
    Progress.Setup(ScanCaption, "", "", "", "", true, true);

    // Everything from here on runs under guards: the dialog is hidden, the cache switched off
    // (above) and the map freed on every way out.
    struct Visible {
        TStatusDialog& Dialog;
        explicit Visible(TStatusDialog& D) : Dialog(D) { Dialog.Show(); }
        ~Visible() { Dialog.Hide(); }
    } Shown(Progress);
    struct MapFreed {
        std::unique_ptr<VisitedMap>& Map;
        std::unique_ptr<VisitedMap>& Covered;
        ~MapFreed() {
            Map.reset();
            Covered.reset();
        }
    } Freed{Map, CoveredMap};

    NamedPlaces.clear();
    FirstPass();
    if (Drive.FATType != 3 && !Cancelled())
        SecondPass();
    if (!Cancelled())
        ThirdPass();
    if (!Cancelled())
        ResolveOldFolders();
    DropFilesNamedInFolders();
    if (!Cancelled())
        DateFromContents(Lost);
}

void LostDataScan::FirstPass() {
    CacheSwitch Off(Drive.Device, false);
    WalkRoot = 0;
    uint32_t Root = Drive.RootCluster;
    bool WasMarked = Map->IsMarked(Root);
    WalkDirectory(Root, Drive.RootSector, false);
    // The root cluster of FAT32 is marked by the walk; it is counted here, like the first
    // cluster of every other folder is counted after its walk.
    if (InRange(Root) && !WasMarked && Map->IsMarked(Root))
        Step();
}

void LostDataScan::SecondPass() {
    // The fixed root region and the first sector of cluster 2: a sector full of plausible
    // records there is (part of) a root directory.
    CacheSwitch Off(Drive.Device, false);
    uint64_t First = uint64_t(Drive.ReservedSectors()) + Drive.FATAreaSectors;
    uint64_t Last = Drive.FirstDataSector;
    InSecondPass = true;
    for (uint64_t D = First; D <= Last && D <= uint64_t(INT32_MAX); ++D) {
        int32_t S = static_cast<int32_t>(D);
        // A sector that the walk of a root folder found before has read belongs to that
        // folder already; listing it again would list the same entries twice.
        if (int64_t(D) > FixedRegionCovered && !TFATAnalyser::StartsWithDotEntries(Drive, 0, S) &&
            TFATAnalyser::IsDirectorySector(Drive, 0, S)) {
            auto Folder = std::make_unique<TFATDirectory>();
            Folder->Name = "sector " + Dec(D) + " (Root)";
            Folder->FirstCluster = 0;
            Folder->FirstSector = S;
            AddLostFolder(std::move(Folder), 0, S);
        }
        if (Progress.RefreshDue()) {
            Progress.UpdateTexts("", "Scanning sector " + Dec(D),
                                 "Lost folders: " + Dec(uint64_t(LostCategory(Drive).Children->size())),
                                 "", "");
            PumpMessages();
            if (Cancelled())
                break;
        }
    }
    InSecondPass = false;
}

void LostDataScan::ThirdPass() {
    CacheSwitch On(Drive.Device, true);
    PrevExtension.clear();
    PrevCluster = 0;
    CoveredTo = 0;
    TailSectors.clear();
    OldFolders.clear();
    OldParts.clear();
    LastRecordSector = 0;
    for (uint64_t I = Start; I <= End; ++I) {
        uint32_t C = static_cast<uint32_t>(I);
        if (!Map->IsMarked(C)) {
            Map->Mark(C);
            // The end of a found file that went on here after passing over other clusters.
            if (auto Tail = TailSectors.find(C); Tail != TailSectors.end())
                CoveredTo = std::max(CoveredTo, uint64_t(Drive.ClusterToSector(C)) + Tail->second);
            if (!(Drive.SkipBadClusters && SkipTestPasses(C)))
                ExamineCluster(C, CoveredMap->IsMarked(C));
            Step();
        }
        if (Progress.RefreshDue()) {
            uint32_t Folders = 0, Files = 0;
            CountLost(Folders, Files);
            Progress.UpdateTexts("", "Scanning cluster " + Dec(I), "Lost folders: " + Dec(uint64_t(Folders)),
                                 "Lost files: " + Dec(uint64_t(Files)), "");
            PumpMessages();
            if (Cancelled())
                return;
        }
    }
}

// The skip test of "Skip bad cluster": a cluster whose FAT entry marks it bad (or holds one
// of the reserved values next to the bad mark) is passed over. The entry is read from the
// FAT copy that the volume follows, and from the first copy when no FAT is followed: a format
// writes the bad marks it found into the new FAT, so they stand also when the chains are gone.
bool LostDataScan::SkipTestPasses(uint32_t Cluster) {
    uint32_t Copy = Drive.FreeMapCopy();
    uint32_t Value = Drive.GetFAT(Cluster, Copy);
    return TFATAnalyser::ClassifyEntry(Drive.FATType, Value) == FatReserved;
}

void LostDataScan::ExamineCluster(uint32_t Cluster, bool FoldersOnly) {
    // A cluster whose first sector cannot be read is not examined: every test would read it
    // again (and ask again), and none could hold on a failed read.
    uint8_t Probe[512];
    if (!Drive.ReadSectors(static_cast<int32_t>(Drive.ClusterToSector(Cluster)), 1, Probe, true))
        return;
    // A folder of an earlier geometry is listed after the pass, with that geometry. One whose
    // "." happens to name the cluster where today's geometry puts it too (old and new data
    // starts and cluster sizes can meet there) is of the earlier one when none of its photos
    // begins where today's geometry puts it.
    if (Probe[0] == '.' && (!NamesItself(Cluster) || !FitsGeometry(Cluster, false))) {
        NoteOldFolder(Drive.ClusterToSector(Cluster), Probe);
        if (!FoldersOnly && ActiveOptions().FindLostFiles)
            ExamineSectors(Cluster);
        return;
    }

    // A folder emptied or deleted keeps its deleted entries, which are listed.
    bool IsFolder = TFATAnalyser::StartsWithDotEntries(Drive, Cluster, 0) &&
                    (!TFATAnalyser::IsEmptyDirectory(Drive, Cluster) ||
                     TFATAnalyser::HoldsDeletedEntry(Drive, Cluster));
    bool IsRoot = !IsFolder && TFATAnalyser::IsDirectorySector(Drive, Cluster, 0) &&
                  TFATAnalyser::HasSingleVolumeLabel(Drive, Cluster, 0);
    // A later cluster of a folder that no chain and no continuation reaches (so far): its
    // files are listed under a lost folder of its own.
    // Deleted entries only: a later cluster of a deleted folder.
    bool IsPart = !IsFolder && !IsRoot && TFATAnalyser::IsDirectoryClusterAt(Drive, Cluster, false);
    if ((IsFolder || IsRoot || IsPart) && !FitsGeometry(Cluster, IsFolder)) {
        // Written with another cluster size or data start: what its entries name is not on
        // today's volume where they say, and saving its files would save other bytes. Its
        // old files are found by their data (the rest of the cluster too).
        Log("Scan: the folder at cluster " + Dec(uint64_t(Cluster)) +
                " was written with another cluster size or data start; not listed",
            2);
        if (!IsFolder) {
            NoteOldPart(Drive.ClusterToSector(Cluster));
            LastRecordSector = Drive.ClusterToSector(Cluster);
        }
        if (!FoldersOnly && ActiveOptions().FindLostFiles)
            ExamineSectors(Cluster);
        return;
    }
    if (IsFolder || IsRoot || IsPart) {
        auto Folder = std::make_unique<TFATDirectory>();
        Folder->Name = "Lost Folder" + Dec(uint64_t(Cluster)) + (IsRoot ? " (root)" : "");
        Folder->FirstCluster = Cluster;
        Folder->FirstSector = 0;
        // A folder with "." and ".." fills its cluster; one without them (a later cluster, a
        // root) may end inside it, where old files may start.
        AddLostFolder(std::move(Folder), Cluster, 0);
        if (!IsFolder && !FoldersOnly && ActiveOptions().FindLostFiles) {
            // Its own later sectors hold records of today's geometry: no old folder clusters.
            PartsInside = false;
            ExamineSectors(Cluster);
            PartsInside = true;
        }
        return;
    }
    if (FoldersOnly || !ActiveOptions().FindLostFiles)
        return;
    // The start of the cluster may lie inside a file found further back whose end is known;
    // the sectors after that end are still looked at (ExamineSectors).
    if (Drive.ClusterToSector(Cluster) < CoveredTo) {
        ExamineSectors(Cluster);
        return;
    }
    SignatureKind Kind = SignatureKind::FileStart;
    std::string Extension;
    if (!TFATAnalyser::DetectClusterType(Drive, Cluster, Kind, Extension)) {
        ExamineSectors(Cluster);
        return;
    }
    // Consecutive clusters of one tagged MP3 are each recognised again: they continue the file
    // that the cluster before started.
    bool Continues = PrevCluster != 0 && Cluster == PrevCluster + 1 && Extension == PrevExtension &&
                     Kind == SignatureKind::Id3Tag;
    // A hit whose bytes are no file of that type is no detection at all.
    if (!Continues && !AddLostFile(Cluster, Extension)) {
        ExamineSectors(Cluster);
        return;
    }
    PrevExtension = Extension;
    PrevCluster = Cluster;
    ExamineSectors(Cluster);
}

void LostDataScan::AddLostFolder(std::unique_ptr<TFATDirectory> Folder, uint32_t Cluster,
                                 int32_t Sector) {
    Folder->Expanded = 0;
    Folder->Kind = 2;
    Folder->Drive = &Drive;
    Folder->Parent = Drive.LostFiles.get();
    Folder->Children.reset();
    Folder->Time = 0;
    Folder->Date = 0;
    TFATDirectory& Lost = LostCategory(Drive);
    if (!Lost.Children)
        Lost.Children = std::make_unique<NodeList>();
    Lost.Children->push_back(std::move(Folder));
    CacheSwitch Off(Drive.Device, false);
    WalkRoot = Cluster;
    InLostWalk = true;
    ForeignWalk = Cluster != 0 && !NamesItself(Cluster);
    if (ForeignWalk)
        Log("Scan: lost folder at cluster " + Dec(uint64_t(Cluster)) +
                " names another first cluster; it was written with another cluster size or data "
                "start, and the clusters its entries name are not taken as this volume's",
            2);
    WalkDirectory(Cluster, Sector, false);
    WalkRoot = 0;
    InLostWalk = false;
    if (Cluster != 0 && !ForeignWalk)
        FillLostFolder(static_cast<TFATDirectory&>(*Lost.Children->back()));
    ForeignWalk = false;
}

namespace {

// Types that the detector tells apart by their first bytes, as one family each: a file
// entry's extension and what starts at its first cluster agree when their families do.
std::string Family(std::string Extension) {
    for (char& C : Extension)
        C = static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C);
    if (Extension == "jpeg" || Extension == "jpe")
        return "jpg";
    if (Extension == "tiff" || Extension == "cr2" || Extension == "nef" || Extension == "arw" ||
        Extension == "dng")
        return "tif";
    if (Extension == "mov" || Extension == "3gp" || Extension == "3g2" || Extension == "m4a" ||
        Extension == "m4v" || Extension == "heic" || Extension == "heif" || Extension == "avif" ||
        Extension == "cr3")
        return "mp4";
    if (Extension == "webm")
        return "mkv";
    if (Extension == "opus" || Extension == "oga")
        return "ogg";
    static constexpr std::string_view Known[] = {"jpg", "png", "gif", "mp4", "mkv", "ogg", "avi",
                                                 "wav", "webp", "flac", "mpg", "pdf", "bmp"};
    for (std::string_view K : Known)
        if (Extension == K)
            return Extension;
    return {};
}

} // namespace

// Whether the folder at Cluster was written with today's geometry. A folder with "." and ".."
// says so itself ("." names its own first cluster). For one without them (a later cluster of
// a folder, a root) its files tell: of the live files with a photo, video or sound extension
// in its first cluster (up to eight), at least one must start with a signature of its type
// where today's geometry puts its first cluster; a folder without such files is taken as it
// is.
bool LostDataScan::FitsGeometry(uint32_t Cluster, bool WithDots) {
    if (WithDots)
        return NamesItself(Cluster);
    uint32_t C = Cluster;
    int32_t S = 0;
    uint16_t Index = 0;
    uint8_t Record[dirrec::RecordSize];
    std::string Name;
    unsigned Checked = 0, Matched = 0;
    const uint32_t Records = uint32_t(Drive.SectorsPerCluster()) * 16;
    for (uint32_t N = 0; N < Records && Checked < 8; ++N) {
        if (!Drive.GetNextEntry(C, S, false, Name, Record, Index) || C != Cluster)
            break;
        if (dirrec::Attributes(Record) & (dirrec::AttrDirectory | dirrec::AttrVolumeLabel))
            continue;
        const size_t Dot = Name.rfind('.');
        const std::string Type = Dot == std::string::npos ? std::string() : Family(Name.substr(Dot + 1));
        const uint32_t G = dirrec::FirstCluster(Record, Drive.FATType);
        if (Type.empty() || dirrec::FileSize(Record) == 0 || !Drive.IsUsableCluster(G))
            continue;
        ++Checked;
        SignatureKind Kind = SignatureKind::FileStart;
        std::string Found;
        if (TFATAnalyser::DetectClusterType(Drive, G, Kind, Found) && Family(Found) == Type)
            ++Matched;
    }
    return Checked == 0 || Matched > 0;
}

// Whether the folder at Cluster, when it starts with "." and "..", names Cluster as its own
// first cluster ("." entry). A folder that names another one was written with another
// cluster size or data start (the volume has been formatted since).
bool LostDataScan::NamesItself(uint32_t Cluster) {
    if (!TFATAnalyser::StartsWithDotEntries(Drive, Cluster, 0))
        return true;
    uint8_t Sector[512];
    const uint64_t At = Drive.ClusterToSector(Cluster);
    if (At > uint64_t(INT32_MAX) || !Drive.ReadSectors(static_cast<int32_t>(At), 1, Sector, false))
        return true;
    return dirrec::FirstCluster(Sector, Drive.FATType) == Cluster;
}

bool LostDataScan::BeginWalk(std::deque<WalkFrame>& Stack, uint32_t Cluster, int32_t Sector,
                             bool RemoveDuplicates, bool StepWhenDone) {
    if (Cancelled())
        return false;
    if (Progress.RefreshDue()) {
        Progress.UpdateTexts("", Cluster != 0 ? "Scanning cluster " + Dec(uint64_t(Cluster)) + " "
                                              : "Scanning sector " + Dec(int64_t(Sector)) + " ",
                             "", "", "");
        PumpMessages();
    }
    Map->Mark(Cluster);
    if (RemoveDuplicates)
        RemoveLostEntries(Cluster, Sector);
    WalkFrame& F = Stack.emplace_back();
    F.Cluster = Cluster;
    F.Sector = Sector;
    F.Index = 0;
    F.Last = Cluster;
    F.StepWhenDone = StepWhenDone;
    return true;
}

// Walks the directory at (Cluster, Sector) and the subfolders it names, depth first, with an
// explicit stack (a deep or hostile tree cannot exhaust the program's stack). Every cluster
// met is marked, and counted once. Deleted entries are taken too, so that the clusters they
// still name are not reported as lost.
void LostDataScan::WalkDirectory(uint32_t Cluster, int32_t Sector, bool RemoveDuplicates) {
    if (!Map)
        return;
    std::deque<WalkFrame> Stack; // a deque: the cursors of the outer walks never move
    if (!BeginWalk(Stack, Cluster, Sector, RemoveDuplicates, false))
        return;
    uint8_t Record[32];
    std::string Name;
    while (!Stack.empty()) {
        WalkFrame& F = Stack.back();
        bool Done = false;
        if (Cancelled() || F.Entries >= MaxEntriesPerDirectory) {
            Done = true;
        } else {
            ++F.Entries;
            bool OK = Drive.GetNextEntry(F.Cluster, F.Sector, true, Name, Record, F.Index);
            if (F.Cluster != 0) {
                if (!InRange(F.Cluster)) {
                    Done = true;
                } else if (F.Cluster != F.Last) {
                    // A chain that runs into a cluster that a walk has met already loops or is
                    // cross-linked: what follows has been read already or is not this folder's.
                    if (Map->IsMarked(F.Cluster)) {
                        // A folder cluster listed on its own before the folder was found
                        // belongs to the folder from now on.
                        if (!TFATAnalyser::StartsWithDotEntries(Drive, F.Cluster, 0))
                            RemoveLostFolders(F.Cluster);
                        Done = true;
                    } else {
                        Map->Mark(F.Cluster);
                        Step();
                        F.Last = F.Cluster;
                    }
                }
            }
            if (!OK)
                Done = true;
            if (!Done) {
                uint8_t Attr = dirrec::Attributes(Record);
                uint32_t G = dirrec::FirstCluster(Record, Drive.FATType);
                if (ForeignWalk) {
                    // The entries' clusters belong to the volume's earlier geometry.
                } else if (Attr & dirrec::AttrDirectory) {
                    if (Name != "." && Name != ".." && InRange(G)) {
                        if (!Map->IsMarked(G)) {
                            if (TFATAnalyser::StartsWithDotEntries(Drive, G, 0)) {
                                if (!BeginWalk(Stack, G, 0, true, true))
                                    Step(); // cancelled: the subfolder is not walked
                            }
                        } else if ((!dirrec::IsDeleted(Record) || InLostWalk) && G != WalkRoot) {
                            // A subfolder that was listed at the top level before its parent
                            // was found is shown under its parent from now on (a lost folder
                            // lists its deleted subfolders too).
                            RemoveLostFolders(G);
                        }
                    }
                } else if ((Attr & (dirrec::AttrDirectory | dirrec::AttrVolumeLabel)) == 0) {
                    // A deleted file of a lost folder is listed nowhere: its clusters stay
                    // open to the search by data, which finds it if it is still whole.
                    if (!(InLostWalk && dirrec::IsDeleted(Record))) {
                        RemoveLostFiles(G);
                        MarkFileClusters(G, dirrec::FileSize(Record), dirrec::IsDeleted(Record));
                    }
                }
                continue;
            }
        }
        // This directory is done.
        if (Stack.size() == 1 && Cluster == 0 && InSecondPass)
            FixedRegionCovered = std::max<int64_t>(FixedRegionCovered, F.Sector);
        bool StepAfter = F.StepWhenDone;
        Stack.pop_back();
        if (StepAfter)
            Step();
    }
}

// Marks the clusters of a file: its whole chain when a FAT copy is followed, else only its
// first cluster. The clusters it reaches beyond those are covered (CoverFileClusters): the
// third pass looks at them for folders only. The chain follows the volume's chain rule
// (TFATdrive::ChainLink) and ends where it comes back to a cluster it has been through
// (Brent's cycle test: the walk stops once it meets the cluster it last parked at, which
// happens only inside a loop and after the whole loop has been marked).
void LostDataScan::MarkFileClusters(uint32_t First, uint32_t Size, bool Deleted) {
    if (!Drive.IsUsableCluster(First))
        return;
    CoverFileClusters(First, Size, Deleted);
    if (!TFATdrive::FollowsFAT(Drive.FATCopy)) {
        if (InRange(First) && !Map->IsMarked(First)) {
            Map->Mark(First);
            Step();
        }
        return;
    }
    uint32_t G = First, Parked = First;
    uint64_t Power = 1, Lambda = 0;
    for (;;) {
        if (InRange(G) && !Map->IsMarked(G)) {
            Map->Mark(G);
            Step();
        }
        uint32_t Next = 0;
        if (!Drive.ChainLink(G, Drive.FATCopy, Next))
            return;
        G = Next;
        if (G == Parked) {
            Log("Scan: the chain of the file at cluster " + Dec(uint64_t(First)) + " loops at cluster " +
                    Dec(uint64_t(G)),
                3);
            return;
        }
        if (++Lambda == Power) {
            Parked = G;
            Power *= 2;
            Lambda = 0;
        }
    }
}

void LostDataScan::RemoveLostEntries(uint32_t K, int32_t K2) {
    TFATDirectory& Lost = LostCategory(Drive);
    if (!Lost.Children)
        return;
    auto& List = *Lost.Children;
    std::erase_if(List, [&](const std::unique_ptr<TNode>& Node) {
        if (auto* D = dynamic_cast<TFATDirectory*>(Node.get())) {
            if (D->FirstCluster != 0)
                return D->FirstCluster == K && K != WalkRoot;
            return D->FirstSector == K2;
        }
        if (auto* F = dynamic_cast<TFATFile*>(Node.get()))
            return F->FirstCluster != 0 && F->FirstCluster == K && F->SkipSectors == 0;
        return false;
    });
}

void LostDataScan::RemoveLostFiles(uint32_t K) {
    TFATDirectory& Lost = LostCategory(Drive);
    if (!Lost.Children || K == 0)
        return;
    std::erase_if(*Lost.Children, [&](const std::unique_ptr<TNode>& Node) {
        auto* F = dynamic_cast<TFATFile*>(Node.get());
        return F && F->FirstCluster == K && F->SkipSectors == 0;
    });
}

void LostDataScan::RemoveLostFolders(uint32_t K) {
    TFATDirectory& Lost = LostCategory(Drive);
    if (!Lost.Children || K == 0)
        return;
    std::erase_if(*Lost.Children, [&](const std::unique_ptr<TNode>& Node) {
        auto* D = dynamic_cast<TFATDirectory*>(Node.get());
        return D && D->FirstCluster == K && K != WalkRoot;
    });
}

void LostDataScan::CountLost(uint32_t& Folders, uint32_t& Files) const {
    Folders = Files = 0;
    const TFATDirectory& Lost = LostCategory(Drive);
    if (!Lost.Children)
        return;
    for (const auto& Node : *Lost.Children)
        (Node->IsDirectory() ? Folders : Files)++;
}

void TFATdrive::ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) {
    // Whatever ends the scan early (an error raised by a window it pumps, memory running
    // out) ends it here: the guards inside have switched the cache off and hidden the dialog,
    // and what was found so far stays under LostFiles.
    try {
        LostDataScan Scan(*this, Progress);
        Scan.Run(Range);
    } catch (const std::exception& E) {
        Log(std::string("Scan lost data ended by an error: ") + E.what(), 1);
    }
}

} // namespace stickmend
