// The lost-data scan's view of files: how far a file reaches beyond its first cluster, and
// the lost files that the third pass adds, with the size their format gives them.
#include "fat/ClusterRunBytes.h"
#include "fat/FileEnds.h"
#include "fat/FileSignatures.h"
#include "fat/LostDataScan.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "settings/TOptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace stickmend {

namespace {
constexpr uint64_t SectorSize = 512;
}

void LostDataScan::Cover(uint64_t Cluster) {
    if (CoveredMap && InRange(Cluster))
        CoveredMap->Mark(static_cast<uint32_t>(Cluster));
}

// A live file of the tree covers its chain; a deleted file, and a file of a lost folder whose
// chain a format has cleared, covers as many clusters as its size needs from its first
// cluster on, passing over the clusters that the FAT gives to other files (where a file
// deleted around a live one lies). The FAT copy is the one the volume follows, the first when
// it follows none. With a FAT followed, the chains of live files have been marked already.
// Without the end search (FindFileEnds off) nothing is covered: the scan then reports what
// the detector alone sees.
void LostDataScan::CoverFileClusters(uint32_t First, uint32_t Size, bool Deleted) {
    if (!Drive.FindFileEnds || !CoveredMap || !Drive.IsUsableCluster(First) ||
        Drive.BytesPerCluster == 0)
        return;
    const uint8_t Copy = TFATdrive::FollowsFAT(Drive.FATCopy) ? Drive.FATCopy : 1;
    auto Free = [&](uint64_t Cluster) {
        const uint32_t Entry = Drive.GetFAT(static_cast<uint32_t>(Cluster), Copy - 1u);
        return TFATAnalyser::ClassifyEntry(Drive.FATType, Entry) == FatFree;
    };
    const uint64_t Last = Drive.LastUsableCluster();
    if (Free(First)) {
        const uint64_t Count = (uint64_t(Size) + Drive.BytesPerCluster - 1) / Drive.BytesPerCluster;
        uint64_t Taken = 1;
        for (uint64_t C = uint64_t(First) + 1; Taken < Count && C <= Last; ++C) {
            if (!Free(C))
                continue;
            Cover(C);
            ++Taken;
        }
        return;
    }
    if (Deleted || TFATdrive::FollowsFAT(Drive.FATCopy))
        return; // a deleted file whose first cluster another file has taken: nothing of it is left
    // The chain, with Brent's cycle test as in MarkFileClusters.
    uint32_t G = First, Parked = First;
    uint64_t Power = 1, Lambda = 0;
    for (;;) {
        uint32_t Next = 0;
        if (!Drive.ChainLink(G, Copy, Next))
            return;
        G = Next;
        if (G == Parked)
            return;
        Cover(G);
        if (++Lambda == Power) {
            Parked = G;
            Power *= 2;
            Lambda = 0;
        }
    }
}

// How far the end search of a file that starts SkipSectors into Cluster may read: to the end
// of the range the scan searches, and no further than a file size can reach (4 GiB - 1).
uint64_t LostDataScan::EndSearchBound(uint32_t Cluster, uint32_t SkipSectors) const {
    const uint64_t Start = uint64_t(SkipSectors) * SectorSize;
    if (Empty || Cluster > End || Drive.BytesPerCluster == 0 || Start >= Drive.BytesPerCluster)
        return 0;
    const uint64_t Bytes = (uint64_t(End) - Cluster + 1) * Drive.BytesPerCluster - Start;
    return std::min<uint64_t>(Bytes, UINT32_MAX);
}

// Covers the clusters that lie wholly inside the sectors [From, To) of the data area.
void LostDataScan::CoverSectors(uint64_t From, uint64_t To) {
    const uint64_t PerCluster = Drive.SectorsPerCluster();
    if (PerCluster == 0 || To <= From)
        return;
    const uint64_t Data = Drive.ClusterToSector(2);
    if (From < Data)
        return;
    const uint64_t First = (From - Data + PerCluster - 1) / PerCluster; // index of cluster 2 = 0
    const uint64_t Last = (To - Data) / PerCluster;                     // first not wholly inside
    for (uint64_t K = First; K < Last; ++K)
        Cover(K + 2);
}

// Adds the lost file that starts at Cluster, or SkipSectors sectors into it, unless the end
// search shows that its bytes are no file of that type (false then). A file whose end is
// found gets its exact size, however large (up to the end of the range searched), and covers
// its sectors; else it gets the size LostDefaultSize and covers the pieces that its structure
// has shown to be its own.
bool LostDataScan::AddLostFile(uint32_t Cluster, const std::string& Extension, uint32_t SkipSectors) {
    const uint32_t DefaultSize = ActiveOptions().LostDefaultSize;
    FileEnd Found;
    if (Drive.FindFileEnds) {
        ClusterRunBytes Bytes(Drive, Cluster, SkipSectors);
        Found = FindFileEnd(Extension, Bytes, EndSearchBound(Cluster, SkipSectors));
        if (Found.Verdict == FileEndVerdict::NotThisType)
            return false;
    }
    const bool Known = Found.Verdict == FileEndVerdict::Found;
    auto File = std::make_unique<TFATFile>();
    File->Name = "Lost file(s)" + std::to_string(Cluster) +
                 (SkipSectors != 0 ? "+" + std::to_string(SkipSectors) : std::string()) + "." + Extension;
    File->FirstCluster = Cluster;
    File->SkipSectors = static_cast<uint16_t>(SkipSectors);
    File->Size = Known ? static_cast<uint32_t>(Found.Size) : DefaultSize;
    File->Attributes = 0x20;
    File->Kind = 2;
    File->Drive = &Drive;
    File->Parent = Drive.LostFiles.get();
    static_cast<TFATDirectory&>(*Drive.LostFiles).Children->push_back(std::move(File));
    const uint64_t First = uint64_t(Drive.ClusterToSector(Cluster)) + SkipSectors;
    if (Known) {
        const uint64_t After = First + (Found.Size + SectorSize - 1) / SectorSize;
        CoverSectors(First, After);
        CoveredTo = std::max(CoveredTo, After);
    }
    // A file whose end is not known: the pieces that its data showed to be its own.
    const uint64_t PerCluster = Drive.SectorsPerCluster();
    for (size_t I = 0; I < Found.HeldPieces.size();) {
        size_t J = I + 1;
        while (J < Found.HeldPieces.size() && Found.HeldPieces[J] == Found.HeldPieces[J - 1] + 1)
            ++J;
        CoverSectors(First + Found.HeldPieces[I] * PerCluster, First + (Found.HeldPieces[J - 1] + 1) * PerCluster);
        I = J;
    }
    return true;
}

namespace {

// Whether a sector that begins with these bytes may begin a file whose format has an end
// finder: a cheap look at the first bytes, so that the detector runs on few sectors.
bool MayStartFile(const uint8_t* P) {
    auto Is = [P](const char* Text, size_t Length) { return std::memcmp(P, Text, Length) == 0; };
    switch (P[0]) {
    case 0x00:
        return P[1] == 0 && ((P[2] == 1 && P[3] == 0xBA) || std::memcmp(P + 4, "ftyp", 4) == 0 ||
                             std::memcmp(P + 4, "moov", 4) == 0);
    case 0xFF: return P[1] == 0xD8 && P[2] == 0xFF;
    case 0x89: return Is("\x89PNG", 4);
    case 'G': return Is("GIF8", 4);
    case 'B': return P[1] == 'M';
    case '%': return Is("%PDF-", 5);
    case 'P': return Is("PK\x03\x04", 4);
    case 'I': return Is("ID3", 3) || Is("II*", 3);
    case 'R': return Is("RIFF", 4) || Is("Rar!", 4);
    case 'M': return Is("MThd", 4) || Is("MM\0*", 4) || Is("MM*", 3);
    case 'O': return Is("OggS", 4);
    case 'f': return Is("fLaC", 4);
    case 0x1A: return Is("\x1A\x45\xDF\xA3", 4);
    case 0x09: return true;
    case 0xD0: case 0xDC: case 0xDB: case 0xEC: return true;
    case 0x60: return P[1] == 0xEA;
    default: return false;
    }
}

} // namespace

// The sectors of Cluster after its first: a volume formatted with a smaller cluster size or
// another data start before has its old files begin at any sector. Each sector that no found
// file covers is looked at with the detector (over the rest of the cluster); a hit counts
// when its format has an end finder (the finder then confirms the type) and is not text.
// Only with the end search on: without it, the scan reports what the detector sees at the
// starts of clusters.
void LostDataScan::ExamineSectors(uint32_t Cluster) {
    const uint32_t PerCluster = Drive.SectorsPerCluster();
    if (!Drive.FindFileEnds || PerCluster < 2)
        return;
    const uint64_t Base = Drive.ClusterToSector(Cluster);
    if (Base + PerCluster <= CoveredTo || Base + PerCluster - 1 > uint64_t(INT32_MAX))
        return;
    const size_t Bytes = size_t(PerCluster) * SectorSize;
    if (SectorBuffer.size() < Bytes)
        SectorBuffer.resize(Bytes);
    const uint8_t* Data = nullptr;
    if (!Drive.ReadSectorsInPlace(static_cast<int32_t>(Base), static_cast<uint16_t>(PerCluster),
                                  SectorBuffer.data(), false, Data) || !Data)
        return;
    // The end search reads through the device, which may reuse the slot Data points into.
    if (Data != SectorBuffer.data())
        std::memcpy(SectorBuffer.data(), Data, Bytes);
    for (uint32_t K = 1; K < PerCluster; ++K) {
        if (Base + K < CoveredTo)
            continue;
        const uint8_t* P = SectorBuffer.data() + size_t(K) * SectorSize;
        if (P[0] == '.') {
            NoteOldFolder(Base + K, P);
            continue;
        }
        if (!MayStartFile(P))
            continue;
        SignatureKind Kind = SignatureKind::FileStart;
        std::string Extension;
        if (!DetectFileType(P, static_cast<uint32_t>(Bytes - size_t(K) * SectorSize), Extension, Kind) ||
            !HasEndFinder(Extension) || Extension == "tar" || Extension == "dbf")
            continue;
        AddLostFile(Cluster, Extension, K);
    }
}

} // namespace stickmend
