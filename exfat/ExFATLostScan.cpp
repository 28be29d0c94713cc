#include "exfat/ExFATLostScan.h"

#include "exfat/ExFATEntryParser.h"
#include "exfat/ExFATVolume.h"
#include "exfat/LittleEndian.h"
#include "fat/FileBytes.h"
#include "fat/FileEnds.h"
#include "fat/FileSignatures.h"
#include "fat/VisitedMap.h"
#include "sector/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_map>

namespace stickmend {

namespace {

constexpr size_t EntryBytes = ExFATEntryParser::EntryBytes;
// The longest set: a file entry and 18 secondary entries.
constexpr size_t MaxSetBytes = (1 + ExFATEntryParser::MaxSecondaryCount) * EntryBytes;
// Bitmap, up-case and label entries (in use), and the types a deleted entry of a folder may
// have (file, stream, name, label, GUID and its padding).
bool IsDirectoryEntryType(uint8_t Type) {
    switch (Type) {
    case 0x81: case 0x82: case 0x83: case 0x85: case 0xA0: case 0xA1: case 0xA2: case 0xC0: case 0xC1:
    case 0x03: case 0x05: case 0x20: case 0x21: case 0x22: case 0x40: case 0x41:
        return true;
    default:
        return false;
    }
}

bool AllZero(const uint8_t* P, size_t Length) {
    for (size_t I = 0; I < Length; ++I)
        if (P[I] != 0)
            return false;
    return true;
}

// An allocation bitmap, up-case table or volume label entry, with its reserved bytes zero and
// its fields in range: one byte of such a type in a file's data is not taken for a root.
bool IsRootEntry(const uint8_t* E) {
    switch (E[0]) {
    case ExFATEntryParser::TypeBitmap:
        return E[1] <= 1 && AllZero(E + 2, 18) && exfat::Load32(E + 20) >= 2 && exfat::Load64(E + 24) != 0;
    case ExFATEntryParser::TypeUpCase:
        return AllZero(E + 1, 3) && AllZero(E + 8, 12) && exfat::Load32(E + 20) >= 2 &&
               exfat::Load64(E + 24) != 0 && exfat::Load64(E + 24) <= 2 * 65536 + 4;
    case ExFATEntryParser::TypeLabel:
        return E[1] <= 11 && AllZero(E + 2 + 2 * E[1], 30 - 2 * E[1]);
    default:
        return false;
    }
}

// A format found at a sector inside a cluster: one whose end can be found, and not text-like
// (text, HTML, RTF and DXF, TAR and DBF match too many sectors that merely look like them).
bool IsSectorStartType(const std::string& Extension) {
    for (const char* E : {"txt", "html", "htm", "rtf", "dxf", "tar", "dbf"})
        if (Extension == E)
            return false;
    return HasEndFinder(Extension);
}

// How many folders and folder entries the heap search weighs (the first ones found): enough
// to outvote chance, bounded so that a card of thousands of folders costs little.
constexpr size_t MaxVotingFolders = 256;
constexpr size_t MaxVotingEntries = 256;
// Files whose signature is looked at for each candidate heap.
constexpr size_t MaxSignatureFiles = 16;

// A run of directory entries found in the heap.
struct Group {
    uint64_t Start = 0;   // volume byte offset of its first entry
    uint64_t End = 0;     // just after its last entry
    bool Root = false;
    uint32_t UpCaseCluster = 0;
    uint64_t UpCaseBytes = 0;
    std::vector<ExFATLostEntry> Entries;
};

// The bytes of a found file from a volume offset, in pieces of one cluster.
class SourceBytes : public FileBytes {
public:
    SourceBytes(ByteSource& Source, uint64_t Start, uint32_t Piece, uint64_t End)
        : Source(Source), Start(Start), Size(Piece), End(End) {}
    uint32_t PieceSize() const override { return Size; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override {
        const uint64_t At = Start + Index * Size;
        if (At >= End || End - At < Size)
            return false;
        Buffer.resize(Size);
        if (!Source.ReadAt(At, Buffer.data(), Size))
            return false;
        Data = Buffer.data();
        return true;
    }

private:
    ByteSource& Source;
    uint64_t Start;
    uint32_t Size;
    uint64_t End;
    std::vector<uint8_t> Buffer;
};

std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
    return S;
}

// The extension of a name, lower case, with the spellings DetectFileType does not use
// folded into the ones it does.
std::string TypeOfName(const std::string& Name) {
    const size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos)
        return {};
    std::string E = Lower(Name.substr(Dot + 1));
    if (E == "jpeg" || E == "jpe" || E == "jfif")
        return "jpg";
    if (E == "tiff")
        return "tif";
    if (E == "mpeg")
        return "mpg";
    return E;
}

// Whether a signature found at a file's first cluster is of the type its name says. The
// ISO media files (MP4, MOV, 3GP, HEIC, ...) share one box layout and may be told apart by
// their brand only, so any of them matches any other.
bool SameType(const std::string& Found, const std::string& Named) {
    static const char* Iso[] = {"mp4", "mov", "m4v", "m4a", "3gp", "3g2", "heic", "heif", "avif", "cr3"};
    if (Found == Named)
        return true;
    auto InIso = [](const std::string& E) {
        for (const char* I : Iso)
            if (E == I)
                return true;
        return false;
    };
    return InIso(Found) && InIso(Named);
}

class Scanner {
public:
    Scanner(ExFATVolume& V, ByteSource& S, const ExFATScanOptions& O)
        : V(V), Source(S), Options(O), ClusterBytes(uint32_t(V.ClusterBytes())),
          SectorBytes(V.Boot().BytesPerSector()), Marked(V.UsableClusters + 1) {}

    ExFATLostData Run();

private:
    void MarkPlan(const ExFATReadPlan& P) {
        for (const auto& R : P.Runs)
            for (uint32_t K = 0; K < R.Count; ++K)
                Marked.Mark(R.First + K);
    }
    void MarkReached();
    void SearchHeap(uint32_t First, uint32_t Last);
    void TakeEntries(const uint8_t* Buffer, size_t Length, uint64_t BufferStart, size_t From, size_t Until);
    OldGeometry FindHeap();
    struct Signs {
        size_t Looked = 0, Matched = 0;
    };
    Signs FileSignatures(const OldGeometry& G);
    void BuildFolders(ExFATLostData& Out);
    void FindFiles(ExFATLostData& Out);
    // Bytes that a found file or folder, or a deleted file of the tree, holds: no file is
    // found by its signature inside them.
    void Cover(uint64_t Offset, uint64_t Length) {
        if (Length != 0)
            Covered.push_back({Offset, Offset + Length});
    }
    void MergeCovered();
    bool IsCovered(uint64_t Offset) const;

    ExFATVolume& V;
    ByteSource& Source;
    const ExFATScanOptions& Options;
    const uint32_t ClusterBytes;
    const uint32_t SectorBytes;
    VisitedMap Marked;
    std::vector<std::pair<uint64_t, uint64_t>> Covered; // [from, to) byte ranges

    std::vector<Group> Groups;
    bool Broken = true; // the next entry found starts a new folder
    // Where a file signature was seen: at a cluster's start, or at a sector inside it for a
    // format whose end can be found (files of a smaller cluster size begin there).
    struct Hit {
        uint64_t Offset;
        std::string Extension;
    };
    std::vector<Hit> Signatures;
    OldGeometry Heap;
    bool ReadErrors = false;
    bool Cancelled = false;
    uint64_t Examined = 0;
};

void Scanner::MarkReached() {
    // The live tree with its deleted folders (the deleted view shows what they hold), each
    // folder once.
    VisitedMap Walked(V.UsableClusters + 1);
    std::vector<ExFATReadPlan> Stack{V.RootPlan()};
    while (!Stack.empty()) {
        ExFATReadPlan Plan = std::move(Stack.back());
        Stack.pop_back();
        if (Plan.Runs.empty() || Walked.IsMarked(Plan.Runs[0].First))
            continue;
        for (const auto& R : Plan.Runs)
            for (uint32_t K = 0; K < R.Count; ++K)
                Walked.Mark(R.First + K);
        MarkPlan(Plan);
        ExFATDirectoryEntries Entries;
        V.ReadFolder(Plan, true, Entries);
        for (const ExFATEntrySet& Set : Entries.Sets) {
            if (Set.FirstCluster == 0)
                continue;
            ExFATReadPlan P = V.Plan(Set);
            if (Set.IsDirectory()) {
                Stack.push_back(std::move(P));
            } else if (Set.InUse) {
                MarkPlan(P);
            } else {
                // A deleted file's clusters are free and still examined for folders, but the
                // deleted view shows its data: it is not found again by its signature.
                for (const auto& R : P.Runs)
                    for (uint32_t K = 0; K < R.Count; ++K)
                        Cover(V.ClusterOffset(R.First + K), ClusterBytes);
            }
        }
    }
    for (const auto* A : {&V.BitmapEntry, &V.UpCaseEntry}) {
        if (!A->Present)
            continue;
        ExFATEntrySet Set;
        Set.FirstCluster = A->FirstCluster;
        Set.DataLength = Set.ValidDataLength = A->DataLength;
        ExFATReadPlan P = V.Plan(Set, ExFATReadPlan::Choice::FAT);
        if (!P.Complete())
            P = V.Plan(Set, ExFATReadPlan::Choice::Consecutive);
        MarkPlan(P);
    }
}

// Takes the entries of Buffer (whose byte 0 is volume offset BufferStart) from slot From up to
// slot Until into the groups. Sets that begin before Until are read whole from the buffer.
void Scanner::TakeEntries(const uint8_t* Buffer, size_t Length, uint64_t BufferStart, size_t From, size_t Until) {
    const ExFATDirectoryEntries Parsed =
        ExFATEntryParser::Parse(Buffer + From * EntryBytes, Length - From * EntryBytes, V.UpCase, true, false);
    size_t Next = 0;
    for (size_t Slot = From; Slot < Until;) {
        const size_t Rel = (Slot - From) * EntryBytes;
        while (Next < Parsed.Sets.size() && Parsed.Sets[Next].Offset < Rel)
            ++Next;
        const uint64_t At = BufferStart + Slot * EntryBytes;
        if (Next < Parsed.Sets.size() && Parsed.Sets[Next].Offset == Rel && Parsed.Sets[Next].Sound()) {
            const ExFATEntrySet& Set = Parsed.Sets[Next];
            if (Broken) {
                Groups.emplace_back();
                Groups.back().Start = At;
            }
            Broken = false;
            ExFATLostEntry E;
            E.Set = Set;
            E.SetOffset = At;
            Groups.back().Entries.push_back(std::move(E));
            Slot += 1 + Set.SecondaryCount;
            Groups.back().End = BufferStart + Slot * EntryBytes;
            continue;
        }
        const uint8_t* E = Buffer + Slot * EntryBytes;
        const uint8_t Type = E[0];
        if (IsRootEntry(E)) {
            // A root folder's own entries: they start a folder of their own after a break.
            if (Broken) {
                Groups.emplace_back();
                Groups.back().Start = At;
                Broken = false;
            }
            Group& G = Groups.back();
            if (Type != ExFATEntryParser::TypeLabel)
                G.Root = true;
            if (Type == ExFATEntryParser::TypeUpCase && G.UpCaseCluster == 0) {
                G.UpCaseCluster = exfat::Load32(E + 20);
                G.UpCaseBytes = exfat::Load64(E + 24);
            }
            G.End = At + EntryBytes;
        } else if (!IsDirectoryEntryType(Type)) {
            Broken = true;
        }
        ++Slot;
    }
}

void Scanner::SearchHeap(uint32_t First, uint32_t Last) {
    std::vector<uint8_t> Buffer;
    size_t Carry = 0; // bytes at the start of Buffer left from the previous cluster
    for (uint64_t C = First; C <= Last; ++C) {
        if (Options.Progress && !Options.Progress(uint32_t(C))) {
            Cancelled = true;
            return;
        }
        if (Marked.IsMarked(uint32_t(C)) ||
            (Options.SkipBadClusters && V.FATEntry(uint32_t(C)) == ExFATVolume::BadCluster)) {
            Broken = true;
            Carry = 0;
            continue;
        }
        ++Examined;
        if (Buffer.size() < Carry + ClusterBytes)
            Buffer.resize(Carry + ClusterBytes);
        if (!Source.ReadAt(V.ClusterOffset(uint32_t(C)), Buffer.data() + Carry, ClusterBytes)) {
            ReadErrors = true;
            Broken = true;
            Carry = 0;
            continue;
        }
        const uint64_t ClusterStart = V.ClusterOffset(uint32_t(C));
        for (uint32_t Into = 0; Into < ClusterBytes; Into += SectorBytes) {
            const uint8_t* At = Buffer.data() + Carry + Into;
            if (Into != 0 && !MayStartFile(At))
                continue;
            std::string Extension;
            SignatureKind Kind;
            if (DetectFileType(At, ClusterBytes - Into, Extension, Kind) && (Into == 0 || IsSectorStartType(Extension)))
                Signatures.push_back({ClusterStart + Into, Extension});
        }
        const size_t Length = Carry + ClusterBytes;
        const size_t Slots = Length / EntryBytes;
        // Entries in the last set's length of the cluster are left for the next cluster's
        // buffer when it follows, so that a set crossing into it is read whole.
        const bool Continues = C < Last && !Marked.IsMarked(uint32_t(C + 1));
        constexpr size_t Keep = MaxSetBytes / EntryBytes;
        const size_t Until = !Continues ? Slots : Slots > Keep ? Slots - Keep : 0;
        const uint64_t BufferStart = V.ClusterOffset(uint32_t(C)) - Carry;
        TakeEntries(Buffer.data(), Length, BufferStart, 0, Until);
        // A set read whole may have ended past Until: the next buffer starts after it.
        uint64_t Resume = BufferStart + Until * EntryBytes;
        if (!Groups.empty() && !Broken && Groups.back().End > Resume)
            Resume = Groups.back().End;
        if (Continues && Resume < BufferStart + Length) {
            Carry = size_t(BufferStart + Length - Resume);
            std::memmove(Buffer.data(), Buffer.data() + (Resume - BufferStart), Carry);
        } else {
            Carry = 0;
        }
    }
}

// Of the found files of a recognised type (up to MaxSignatureFiles), how many were looked at
// under heap G and how many of them start with a signature of their type there.
Scanner::Signs Scanner::FileSignatures(const OldGeometry& G) {
    size_t Looked = 0, Matched = 0;
    std::vector<uint8_t> Buffer(SectorBytes * 8);
    for (const Group& Gr : Groups) {
        for (const ExFATLostEntry& E : Gr.Entries) {
            if (Looked >= MaxSignatureFiles)
                break;
            if (E.Set.IsDirectory() || E.Set.FirstCluster < 2 || E.Set.DataLength < 16)
                continue;
            const std::string Named = TypeOfName(E.Set.Name);
            if (Named.empty() || Named == "txt")
                continue;
            const uint64_t At = G.SectorOf(E.Set.FirstCluster) * SectorBytes;
            const size_t Take = size_t(std::min<uint64_t>(Buffer.size(), E.Set.DataLength));
            if (At >= Source.Size() || Source.Size() - At < Take)
                continue;
            ++Looked;
            if (!Source.ReadAt(At, Buffer.data(), Take))
                continue;
            std::string Found;
            SignatureKind Kind;
            if (DetectFileType(Buffer.data(), uint32_t(Take), Found, Kind) && SameType(Found, Named))
                ++Matched;
        }
    }
    return {Looked, Matched};
}

OldGeometry Scanner::FindHeap() {
    OldGeometry Today;
    Today.DataStart = V.Boot().ClusterHeapOffset;
    Today.SectorsPerCluster = 1u << V.Boot().SectorsPerClusterShift;
    if (Groups.empty())
        return Today;
    const uint64_t VolumeSectors = Source.Size() / SectorBytes;
    // Votes: a folder entry naming cluster c and a found folder starting at sector B agree on
    // a heap whose cluster 2 is at B - (c - 2) x size, for each cluster size; and a root folder
    // found at B lies after the up-case table it names (as formats lay out the heap: bitmap,
    // up-case table, root).
    std::vector<uint32_t> Named;
    std::vector<uint64_t> Starts;
    for (const Group& G : Groups) {
        if (Starts.size() < MaxVotingFolders && G.Start % SectorBytes == 0)
            Starts.push_back(G.Start / SectorBytes);
        for (const ExFATLostEntry& E : G.Entries)
            if (E.Set.IsDirectory() && E.Set.FirstCluster >= 2 && Named.size() < MaxVotingEntries)
                Named.push_back(E.Set.FirstCluster);
    }
    // The files of a known type that vote, up to MaxSignatureFiles.
    std::vector<std::pair<uint32_t, std::string>> Typed;
    for (const Group& G : Groups)
        for (const ExFATLostEntry& E : G.Entries) {
            if (Typed.size() >= MaxSignatureFiles)
                break;
            const std::string Type = TypeOfName(E.Set.Name);
            if (!E.Set.IsDirectory() && E.Set.FirstCluster >= 2 && E.Set.DataLength >= 16 && !Type.empty() &&
                Type != "txt")
                Typed.emplace_back(E.Set.FirstCluster, Type);
        }
    const unsigned MaxShift = ExFATBootSector::MaxClusterShift - V.Boot().BytesPerSectorShift;
    std::map<std::pair<uint32_t, uint64_t>, uint64_t> Votes; // (sectors per cluster, data start)
    for (unsigned Shift = 0; Shift <= MaxShift; ++Shift) {
        const uint32_t Per = 1u << Shift;
        std::unordered_map<uint64_t, uint64_t> ForSize;
        for (uint64_t B : Starts)
            for (uint32_t C : Named) {
                const OldGeometry G = OldGeometry::Through(C, B, Per);
                if (G.Valid() && G.DataStart < VolumeSectors)
                    ++ForSize[G.DataStart];
            }
        // A found file of a known type and a signature of that type seen at sector P agree
        // on the heap that puts the file's first cluster at P.
        for (const auto& [Cluster, Type] : Typed)
            for (const Hit& H : Signatures)
                if (SameType(H.Extension, Type)) {
                    const OldGeometry G = OldGeometry::Through(Cluster, H.Offset / SectorBytes, Per);
                    if (G.Valid() && G.DataStart < VolumeSectors)
                        ++ForSize[G.DataStart];
                }
        for (const Group& Gr : Groups) {
            if (!Gr.Root || Gr.UpCaseCluster < 2 || Gr.Start % SectorBytes != 0)
                continue;
            const uint64_t ClusterSize = uint64_t(Per) * SectorBytes;
            const uint64_t Root = Gr.UpCaseCluster + (Gr.UpCaseBytes + ClusterSize - 1) / ClusterSize;
            if (Root > 0xFFFFFFF5u)
                continue;
            const OldGeometry G = OldGeometry::Through(uint32_t(Root), Gr.Start / SectorBytes, Per);
            if (G.Valid() && G.DataStart < VolumeSectors)
                ++ForSize[G.DataStart];
        }
        // The best few of each size are weighed with the files' signatures.
        std::vector<std::pair<uint64_t, uint64_t>> Best(ForSize.begin(), ForSize.end());
        std::sort(Best.begin(), Best.end(), [](const auto& A, const auto& B) {
            return A.second != B.second ? A.second > B.second : A.first < B.first;
        });
        if (Best.size() > 3)
            Best.resize(3);
        for (const auto& [Start, Count] : Best)
            Votes[{Per, Start}] = Count;
    }
    Votes.emplace(std::make_pair(Today.SectorsPerCluster, Today.DataStart), 0);
    // The evidence for a heap: its votes and the files that start with their signature under
    // it. A heap under which files were looked at and none matched is passed over; another
    // heap than today's needs two pieces of evidence; today's is taken when nothing speaks
    // against it, and wins a tie.
    OldGeometry Chosen;
    uint64_t ChosenEvidence = 0;
    for (const auto& [Key, Count] : Votes) {
        OldGeometry G;
        G.SectorsPerCluster = Key.first;
        G.DataStart = Key.second;
        const Signs S = FileSignatures(G);
        if (S.Looked > 0 && S.Matched == 0)
            continue;
        const uint64_t E = Count + S.Matched;
        const bool IsToday = G == Today;
        if (E < (IsToday ? 0u : 2u))
            continue;
        if (!Chosen.Valid() || E > ChosenEvidence || (E == ChosenEvidence && IsToday)) {
            Chosen = G;
            ChosenEvidence = E;
        }
    }
    return Chosen;
}

void Scanner::BuildFolders(ExFATLostData& Out) {
    std::map<uint64_t, int> ByStart;
    for (size_t I = 0; I < Groups.size(); ++I)
        ByStart.emplace(Groups[I].Start, int(I));
    std::vector<int> Parent(Groups.size(), -1);
    const uint64_t SourceBytes = Source.Size();
    for (size_t I = 0; I < Groups.size(); ++I) {
        for (ExFATLostEntry& E : Groups[I].Entries) {
            if (!Heap.Valid() || E.Set.FirstCluster < 2)
                continue;
            const uint64_t At = Heap.SectorOf(E.Set.FirstCluster) * SectorBytes;
            if (E.Set.IsDirectory()) {
                auto It = ByStart.find(At);
                if (It != ByStart.end() && It->second != int(I) && Parent[size_t(It->second)] < 0) {
                    Parent[size_t(It->second)] = int(I);
                    E.Folder = It->second;
                }
                continue;
            }
            if (E.Set.DataLength == 0 || At >= SourceBytes)
                continue;
            // After a format no FAT chain is left: the file is read on from its first cluster.
            const uint64_t Length = std::min<uint64_t>(E.Set.DataLength, SourceBytes - At);
            E.Data.push_back({At, Length});
        }
    }
    // Folders that name each other in a circle would all be hidden: each folder not reached
    // from the top is put at the top, the one link to it undone.
    std::vector<bool> Reached(Groups.size(), false);
    auto Reach = [&](int From) {
        std::vector<int> Stack{From};
        while (!Stack.empty()) {
            const int G = Stack.back();
            Stack.pop_back();
            if (Reached[size_t(G)])
                continue;
            Reached[size_t(G)] = true;
            for (const ExFATLostEntry& E : Groups[size_t(G)].Entries)
                if (E.Folder >= 0)
                    Stack.push_back(E.Folder);
        }
    };
    for (size_t I = 0; I < Groups.size(); ++I)
        if (Parent[I] < 0)
            Reach(int(I));
    for (size_t I = 0; I < Groups.size(); ++I) {
        if (Reached[I])
            continue;
        for (ExFATLostEntry& E : Groups[size_t(Parent[I])].Entries)
            if (E.Folder == int(I))
                E.Folder = -1;
        Parent[I] = -1;
        Reach(int(I));
    }
    const uint64_t HeapStart = V.ClusterOffset(2);
    for (size_t I = 0; I < Groups.size(); ++I) {
        Group& G = Groups[I];
        ExFATLostFolder F;
        F.Offset = G.Start;
        F.Root = G.Root;
        F.TopLevel = Parent[I] < 0;
        F.Cluster = G.Start >= HeapStart ? uint32_t(2 + (G.Start - HeapStart) / ClusterBytes) : 0;
        if (F.TopLevel) {
            F.Name = "Lost Folder" + std::to_string(F.Cluster);
            const uint64_t Into = G.Start >= HeapStart ? (G.Start - HeapStart) % ClusterBytes : 0;
            if (Into % SectorBytes != 0) // the middle of a folder: sectors and entries into the cluster
                F.Name += "+" + std::to_string(Into / SectorBytes) + "." + std::to_string(Into % SectorBytes / EntryBytes);
            else if (Into != 0)
                F.Name += "+" + std::to_string(Into / SectorBytes);
            if (F.Root)
                F.Name += " (root)";
        }
        for (const ExFATLostEntry& E : G.Entries)
            for (const ExFATByteRun& R : E.Data)
                Cover(R.Offset, R.Length);
        Cover(G.Start, G.End - G.Start);
        F.Entries = std::move(G.Entries);
        Out.Folders.push_back(std::move(F));
    }
    for (size_t I = 0; I < Out.Folders.size(); ++I)
        for (const ExFATLostEntry& E : Out.Folders[I].Entries)
            if (E.Folder >= 0)
                Out.Folders[size_t(E.Folder)].Name = E.Set.Name;
}

void Scanner::MergeCovered() {
    std::sort(Covered.begin(), Covered.end());
    std::vector<std::pair<uint64_t, uint64_t>> Merged;
    for (const auto& R : Covered) {
        if (!Merged.empty() && R.first <= Merged.back().second)
            Merged.back().second = std::max(Merged.back().second, R.second);
        else
            Merged.push_back(R);
    }
    Covered = std::move(Merged);
}

bool Scanner::IsCovered(uint64_t Offset) const {
    auto It = std::upper_bound(Covered.begin(), Covered.end(), std::make_pair(Offset, UINT64_MAX));
    return It != Covered.begin() && Offset < std::prev(It)->second;
}

void Scanner::FindFiles(ExFATLostData& Out) {
    MergeCovered();
    const uint64_t VolumeEnd = std::min<uint64_t>(Source.Size(), V.ClusterOffset(V.UsableClusters + 1) + ClusterBytes);
    const uint64_t HeapStart = V.ClusterOffset(2);
    uint64_t FoundUntil = 0; // the end of the last file found with its end
    for (const Hit& H : Signatures) {
        if (H.Offset < FoundUntil || IsCovered(H.Offset))
            continue;
        ExFATFoundFile F;
        F.Cluster = uint32_t(2 + (H.Offset - HeapStart) / ClusterBytes);
        F.Offset = H.Offset;
        F.SectorsInto = uint32_t((H.Offset - HeapStart) % ClusterBytes / SectorBytes);
        F.Extension = H.Extension;
        F.Size = Options.DefaultSize;
        if (Options.FindSizes && HasEndFinder(H.Extension)) {
            SourceBytes Bytes(Source, H.Offset, ClusterBytes, VolumeEnd);
            const FileEnd End = FindFileEnd(H.Extension, Bytes, VolumeEnd - H.Offset);
            if (End.Verdict == FileEndVerdict::NotThisType)
                continue;
            if (End.Verdict == FileEndVerdict::Found) {
                F.Size = End.Size;
                F.SizeFound = true;
                FoundUntil = H.Offset + End.Size;
            }
        } else if (F.SectorsInto != 0) {
            continue; // inside a cluster only what an end finder confirms
        }
        Out.Files.push_back(std::move(F));
    }
}

ExFATLostData Scanner::Run() {
    ExFATLostData Out;
    const uint32_t LastUsable = V.UsableClusters + 1;
    const uint32_t First = std::max<uint32_t>(Options.First, 2);
    const uint32_t Last = Options.Last == 0 ? LastUsable : std::min(Options.Last, LastUsable);
    if (V.UsableClusters == 0 || First > Last)
        return Out;
    MarkReached();
    SearchHeap(First, Last);
    // A root's own entries without any set tell nothing worth listing.
    Groups.erase(std::remove_if(Groups.begin(), Groups.end(), [](const Group& G) { return G.Entries.empty(); }),
                 Groups.end());
    Heap = FindHeap();
    Out.Heap = Heap;
    OldGeometry Today;
    Today.DataStart = V.Boot().ClusterHeapOffset;
    Today.SectorsPerCluster = 1u << V.Boot().SectorsPerClusterShift;
    Out.HeapMoved = Heap.Valid() && !(Heap == Today);
    BuildFolders(Out);
    if (Options.FindFiles && !Cancelled)
        FindFiles(Out);
    Out.Cancelled = Cancelled;
    Out.ReadErrors = ReadErrors;
    Out.ClustersExamined = Examined;
    return Out;
}

} // namespace

ExFATLostData ExFATLostScan::Run(ExFATVolume& Volume, ByteSource& Source, const ExFATScanOptions& Options) {
    Scanner S(Volume, Source, Options);
    return S.Run();
}

} // namespace stickmend
