// The lost-data scan's view of files: how far a file reaches beyond its first cluster, and
// the lost files that the third pass adds, with the size their format gives them.
#include "fat/ClusterRunBytes.h"
#include "fat/FileEnds.h"
#include "fat/FileSignatures.h"
#include "fat/KeptPieces.h"
#include "fat/LostDataScan.h"
#include "fat/PictureCheck.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"
#include "settings/TOptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace stickmend {

namespace {
constexpr uint64_t SectorSize = 512;
}

// The clusters a file of Bytes bytes that starts SkipSectors into its first cluster lies in.
uint64_t LostDataScan::ClustersOf(uint64_t Bytes, uint32_t SkipSectors) const {
    const uint64_t Per = Drive.BytesPerCluster;
    return Per == 0 ? 0 : (Bytes + uint64_t(SkipSectors) * SectorSize + Per - 1) / Per;
}

// " (N sectors into it)" for a file that starts inside a cluster, for the log.
std::string LostDataScan::PlaceSuffix(uint32_t SkipSectors) {
    return SkipSectors == 0 ? std::string() : " (" + std::to_string(SkipSectors) + " sectors into it)";
}

// A found file that leaves its consecutive clusters (Jumps): the clusters it lies in after its
// first are covered, up to the one before its last; that last one is covered only when the
// file fills it. Where it ends inside it, the sectors up to its end are noted (TailSectors),
// so that the rest of that cluster is still searched for the next file when the pass gets
// there (after a format with another cluster size, the next old file begins right after it).
// The sectors of its first cluster before its first jump are its own (CoveredTo).
void LostDataScan::CoverJumpedFile(const TFATFile& File) {
    const uint64_t PerCluster = Drive.SectorsPerCluster();
    if (File.Jumps.empty() || PerCluster == 0)
        return;
    const uint64_t Pieces = ClustersOf(File.Size, File.SkipSectors);
    const uint64_t Used = (uint64_t(File.Size) + uint64_t(File.SkipSectors) * SectorSize + SectorSize - 1) / SectorSize;
    const uint64_t InLast = Used - (Pieces - 1) * PerCluster; // sectors of its last cluster it uses
    for (uint64_t K = 1; K < Pieces; ++K) {
        const uint32_t C = ClusterOfPiece(File.FirstCluster, File.Jumps, K);
        if (K + 1 < Pieces || InLast >= PerCluster)
            Cover(C);
        else
            TailSectors[C] = static_cast<uint32_t>(InLast);
    }
    CoveredTo = std::max(CoveredTo, uint64_t(Drive.ClusterToSector(File.FirstCluster)) +
                                        File.Jumps.front().Piece * PerCluster);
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

// The jumps over the clusters in use (in the FAT copy that tells free clusters) after First, up
// to the end of the range (at most 65536 clusters on): from the first cluster in use on, each run
// of them is passed over.
// False when no cluster in use interrupts the run (nothing to pass over), or the volume's FAT
// marks nothing in use at all (a format: every cluster is free).
bool LostDataScan::FreeClusterJumps(uint32_t First, ClusterJumps& Jumps) {
    Jumps.clear();
    // Within 65536 clusters (a formatted volume, all free, costs that many lookups per file).
    constexpr size_t MaxJumps = 4096;
    const uint64_t Last = std::min<uint64_t>(End, uint64_t(First) + 65536);
    uint64_t Piece = 1;
    for (uint64_t C = uint64_t(First) + 1; C <= Last && Jumps.size() < MaxJumps; ++C, ++Piece) {
        if (Drive.IsFreeCluster(static_cast<uint32_t>(C)))
            continue;
        uint64_t Next = C + 1;
        while (Next <= Last && !Drive.IsFreeCluster(static_cast<uint32_t>(Next)))
            ++Next;
        if (Next > Last)
            break;
        Jumps.push_back({Piece, static_cast<uint32_t>(Next)});
        C = Next;
    }
    return !Jumps.empty();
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
    // A picture's bytes are kept as the end search reads them, for the look at the picture
    // below (up to 64 MiB: larger ones are read again).
    const bool Picture = Drive.FindFileEnds && PictureCheck::Decodes(Extension);
    ClusterRunBytes Run(Drive, Cluster, SkipSectors);
    KeptPieces Kept(Run, Picture ? 64u << 20 : 0, PictureBuffer);
    if (Drive.FindFileEnds) {
        Found = FindFileEnd(Extension, Kept, EndSearchBound(Cluster, SkipSectors));
        if (Found.Verdict == FileEndVerdict::NotThisType)
            return false;
    }
    // Not found along the consecutive clusters: on a volume whose files are still there, the
    // file may have been written around live ones. Read over the free clusters (passing over
    // the clusters in use), its end is looked for again (JPEGs are followed by decoding,
    // below). A file that starts inside a cluster is read so too: the clusters it passes over
    // are today's, so it goes on at the same sector of the cluster after them.
    ClusterJumps FreeJumps;
    if (Drive.FindFileEnds && Found.Verdict == FileEndVerdict::NotFound && Extension != "jpg" &&
        FreeClusterJumps(Cluster, FreeJumps)) {
        ClusterRunBytes Bytes(Drive, Cluster, FreeJumps, SkipSectors);
        FileEnd Around = FindFileEnd(Extension, Bytes, EndSearchBound(Cluster, SkipSectors));
        if (Around.Verdict == FileEndVerdict::Found) {
            Found = Around;
            const uint64_t Pieces = ClustersOf(Found.Size, SkipSectors);
            std::erase_if(FreeJumps, [&](const ClusterJump& J) { return J.Piece >= Pieces; });
            Log("Scan: the file at cluster " + std::to_string(Cluster) + PlaceSuffix(SkipSectors) +
                    " is read over the free clusters (" + std::to_string(FreeJumps.size()) +
                    " jump(s) over clusters in use)",
                2);
        } else {
            FreeJumps.clear();
        }
    } else {
        FreeJumps.clear();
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
    // A file read over the free clusters: a picture there (not a JPEG) is decoded along them.
    if (!FreeJumps.empty()) {
        File->Jumps = FreeJumps;
        if (PictureCheck::Decodes(Extension)) {
            ClusterRunBytes Bytes(Drive, *File);
            const PictureVerdict Verdict = PictureCheck::Check(Extension, Bytes, File->Size);
            if (Verdict.State != PictureState::NotChecked)
                File->Status = Verdict.State == PictureState::Whole ? 1 : 2;
        }
        CoverJumpedFile(*File);
        File->Drive = &Drive;
        File->Parent = Drive.LostFiles.get();
        static_cast<TFATDirectory&>(*Drive.LostFiles).Children->push_back(std::move(File));
        return true;
    }
    // A picture is judged whole or damaged (with the end search only: without it the scan
    // reports what the detector alone sees). A JPEG whose structure is sound is left "not
    // decoded" (decoding costs about fifty times the reading: it is done when the file is
    // viewed, or for every found picture with DecodeFoundPictures); one whose structure is
    // broken or suspect is decoded now, and when it breaks after its first cluster it may go
    // on in later free clusters (FollowPicture).
    const bool Sound =
        Picture && PictureCheck::Inspect(Extension, Kept, File->Size).State == PictureStructure::Sound;
    if (Sound) {
        File->Status = FoundPictureNotDecoded;
    } else if (Picture) {
        const PictureVerdict Verdict = PictureCheck::Check(Extension, Kept, File->Size);
        if (Verdict.State != PictureState::NotChecked)
            File->Status = Verdict.State == PictureState::Whole ? 1 : 2;
        ClusterJumps Jumps;
        uint64_t Size = 0;
        // The break must lie after the cluster the photo starts in (its first cluster is
        // its own whatever follows).
        const uint64_t FirstPart = Drive.BytesPerCluster - uint64_t(SkipSectors) * SectorSize;
        if (Verdict.State == PictureState::Damaged && Extension == "jpg" && Verdict.BrokenAt >= FirstPart &&
            FollowPicture(Cluster, SkipSectors, Verdict.BrokenAt, Jumps, Size)) {
            Log("Scan: the photo at cluster " + std::to_string(Cluster) + PlaceSuffix(SkipSectors) +
                    " goes on at cluster " + std::to_string(Jumps.front().Cluster) + " (" +
                    std::to_string(Jumps.size()) + " jump(s))",
                2);
            File->Size = static_cast<uint32_t>(Size);
            File->Status = 1;
            File->Jumps = Jumps;
            CoverJumpedFile(*File);
            File->Drive = &Drive;
            File->Parent = Drive.LostFiles.get();
            static_cast<TFATDirectory&>(*Drive.LostFiles).Children->push_back(std::move(File));
            return true;
        }
    }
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
        if (!MayStartFile(P)) {
            // Directory records that begin here (not the rest of a cluster of them begun in
            // the sector before): a later folder cluster of an earlier geometry, perhaps.
            if (PartsInside && TFATAnalyser::EntriesLookValid(Drive, P, SectorSize)) {
                if (LastRecordSector == 0 || Base + K != LastRecordSector + 1)
                    NoteOldPart(Base + K);
                LastRecordSector = Base + K;
            }
            continue;
        }
        SignatureKind Kind = SignatureKind::FileStart;
        std::string Extension;
        if (!DetectFileType(P, static_cast<uint32_t>(Bytes - size_t(K) * SectorSize), Extension, Kind) ||
            !HasEndFinder(Extension) || Extension == "tar" || Extension == "dbf")
            continue;
        AddLostFile(Cluster, Extension, K);
    }
}

// Whether Cluster may hold the next piece of a photo written around other files: in the range,
// free in the FAT, used by no entry and covered by no file found, and its first sector
// neither the start of a file or folder nor one byte over and over (zeros decode without a
// fault, and no photo's data looks so).
bool LostDataScan::MayContinue(uint32_t Cluster) {
    if (!InRange(Cluster) || Map->IsMarked(Cluster) || CoveredMap->IsMarked(Cluster) || TailSectors.count(Cluster))
        return false;
    if (!Drive.IsFreeCluster(Cluster))
        return false;
    uint8_t Sector[512];
    const uint64_t At = Drive.ClusterToSector(Cluster);
    if (At > uint64_t(INT32_MAX) || !Drive.ReadSectors(static_cast<int32_t>(At), 1, Sector, false))
        return false;
    if (std::all_of(Sector, Sector + sizeof Sector, [&](uint8_t B) { return B == Sector[0]; }))
        return false;
    return !MayStartFile(Sector) && std::memcmp(Sector, ".          ", 11) != 0;
}

// A JPEG that breaks after its first cluster may have been written around other files: from
// each of the MaxLag clusters before the one where the decoder met the break (it notices a
// break after it) and that one, the next clusters that may continue it (MayContinue) are tried in
// ascending order in place of the consecutive one, and the first with which the decoding goes
// on past where it broke and over one more cluster is taken; then the same at the next break.
// Bounded: at most MaxBreaks breaks, MaxTries clusters tried per place, within MaxReach
// clusters of it. True only when the photo then ends (its end found on the new path) and decodes whole:
// Jumps and Size are then the path and the size.
bool LostDataScan::FollowPicture(uint32_t Cluster, uint32_t SkipSectors, uint64_t BrokenAt, ClusterJumps& Jumps,
                                 uint64_t& Size) {
    constexpr int MaxBreaks = 4;
    constexpr int MaxTries = 8;
    constexpr uint64_t MaxReach = 1024;
    // How many clusters before the one where the decoder noticed a break the break may lie
    // (it notices at the next restart marker, or when the codes stop making sense).
    constexpr uint64_t MaxLag = 4;
    const uint64_t Piece = Drive.BytesPerCluster;
    const uint64_t Bound = EndSearchBound(Cluster, SkipSectors);
    if (Piece == 0 || Bound == 0 || !Map || !CoveredMap)
        return false;
    // Byte positions in the file and the clusters it lies in (a file that starts inside a
    // cluster has the sectors before it in front of its first byte).
    const uint64_t Before = uint64_t(SkipSectors) * SectorSize;
    ClusterJumps Path;
    uint64_t Broken = BrokenAt;
    for (int Break = 0; Break < MaxBreaks; ++Break) {
        const uint64_t B = (Broken + Before) / Piece;
        bool Taken = false;
        // From the earliest place on: a wrong cluster taken too late could decode on for a
        // while (the decoder notices only at the next restart marker), while at the real
        // break only the right one goes on past where the decoding broke before.
        uint64_t Lo = B > MaxLag ? B - MaxLag : 1;
        if (!Path.empty())
            Lo = std::max(Lo, Path.back().Piece + 1);
        for (uint64_t J = std::max<uint64_t>(Lo, 1); J <= B && !Taken; ++J) {
            const uint64_t Prev = ClusterOfPiece(Cluster, Path, J - 1);
            int Tries = 0;
            for (uint64_t C = Prev + 2; C <= End && C <= Prev + 1 + MaxReach && Tries < MaxTries; ++C) {
                if (!MayContinue(static_cast<uint32_t>(C)))
                    continue;
                ++Tries;
                ClusterJumps Try = Path;
                Try.push_back({J, static_cast<uint32_t>(C)});
                ClusterRunBytes Bytes(Drive, Cluster, Try, SkipSectors);
                // Taken when the decoding goes on past where it broke before, and over the
                // cluster after the one tried.
                const uint64_t Past = std::max((J + 2) * Piece - Before, Broken + Piece);
                if (PictureCheck::Check("jpg", Bytes, Bound, Past).State == PictureState::Whole) {
                    Path = std::move(Try);
                    Taken = true;
                    break;
                }
            }
        }
        if (!Taken)
            return false;
        ClusterRunBytes Bytes(Drive, Cluster, Path, SkipSectors);
        const FileEnd Found = FindFileEnd("jpg", Bytes, Bound);
        const uint64_t Upto = Found.Verdict == FileEndVerdict::Found ? Found.Size : Bound;
        ClusterRunBytes Again(Drive, Cluster, Path, SkipSectors);
        const PictureVerdict V = PictureCheck::Check("jpg", Again, Upto);
        if (V.State == PictureState::Whole && Found.Verdict == FileEndVerdict::Found) {
            Jumps = std::move(Path);
            Size = Found.Size;
            return true;
        }
        if (V.State != PictureState::Damaged || (V.BrokenAt + Before) / Piece <= Path.back().Piece)
            return false;
        Broken = V.BrokenAt;
    }
    return false;
}

} // namespace stickmend
