// The file reader: a cursor that walks a file's clusters through a FAT copy or as
// consecutive clusters, reading 512-byte sectors.
#include "fat/ChainCursor.h"

#include "fat/TFATFile.h"

#include "fat/TFATAnalyser.h"
#include "fat/TFATdrive.h"

#include <algorithm>
#include <cstring>

namespace stickmend {

namespace {

constexpr uint32_t SectorBytes = 512;
// Whole sectors read by one device request when they lie one after another on the volume:
// the same bytes as sector by sector, with one request instead of 128.
constexpr uint32_t MaxRunSectors = 128;

// Where a cursor stands inside its cluster.
struct Step {
    uint32_t Cluster;
    uint32_t SectorInCluster;
};

} // namespace

bool TFATdrive::OpenChain(uint32_t FirstCluster, uint32_t Size, ChainCursor& Cursor,
                          uint32_t SkipSectors) {
    // A first cluster that is no cluster of the volume has no bytes to give: reading there
    // would take the sectors before the data area, or past the volume, for the file's data.
    const bool Usable = FirstCluster >= 2 && uint64_t(FirstCluster) <= LastFATCluster();
    Cursor = ChainCursor{FirstCluster, FirstCluster, 0, Usable ? ReadableSize(Size) : 0};
    Cursor.SkipSectors = SectorsPerCluster() != 0 ? SkipSectors % SectorsPerCluster() : 0;
    return Usable;
}

ReadPlan TFATdrive::OpenFile(const TFATFile& File, uint8_t FATChoice, ChainCursor& Cursor) {
    ReadPlan Plan = PlanRead(File, FATChoice);
    OpenChain(File.FirstCluster, File.Size, Cursor, File.SkipSectors);
    // A photo that the scan followed over the free clusters is read along them, whatever
    // the choice: its bytes come from the clusters the scan decoded it from.
    if (!File.Jumps.empty()) {
        Cursor.Jumps = &File.Jumps;
        Plan.Bytes = Cursor.Size;
        Plan.Note.clear();
    }
    Cursor.Size = std::min(Cursor.Size, Plan.Bytes);
    Cursor.Planned = true;
    Cursor.Choice = Plan.Choice;
    return Plan;
}

bool TFATdrive::ReadChain(ChainCursor& Cursor, uint32_t Count, uint32_t& Got, uint8_t FATChoice,
                          void* Buffer) {
    Got = 0;
    if (Cursor.Planned)
        FATChoice = Cursor.Choice;
    if (Cursor.Position >= Cursor.Size)
        return Cursor.Position == Cursor.Size;
    // A read that failed ended the file: nothing after it is read (or asked about) again.
    if (Cursor.Ended)
        return true;
    const uint32_t PerCluster = SectorsPerCluster();
    if (PerCluster == 0)
        return false; // no geometry: nothing to divide by

    // Moves S past one sector. At the end of a cluster the cursor goes to the next cluster
    // of the chain (TFATdrive::ChainLink) when the chain goes on. A FAT chain that ends
    // before the file's size, or comes back to a cluster it has been through, goes on with
    // the clusters that follow its last one (the clusters before a loop are read once):
    // files on a card mostly lie in one run, so these are the likeliest bytes of the rest.
    // Where no cluster follows, the cursor stays and its cluster is read again (a file opened
    // by OpenFile never gets there: its size ends where its clusters do). PositionAfter is
    // the byte position after the sector.
    auto Advance = [&](Step& S, uint32_t PositionAfter) {
        if (++S.SectorInCluster < PerCluster)
            return;
        S.SectorInCluster = 0;
        if (Cursor.Jumps && !Cursor.Jumps->empty()) {
            const uint64_t Index = (uint64_t(PositionAfter) + uint64_t(Cursor.SkipSectors) * SectorBytes) /
                                   (SectorBytes * PerCluster);
            S.Cluster = static_cast<uint32_t>(std::min<uint64_t>(ClusterOfPiece(Cursor.StartCluster, *Cursor.Jumps, Index), LastFATCluster()));
            return;
        }
        if (FATChoice == 0) {
            if (S.Cluster < LastFATCluster())
                ++S.Cluster;
            return;
        }
        if (Cursor.MeasuredFor != FATChoice) {
            Cursor.ChainClusters = ChainClusters(Cursor.StartCluster, FATChoice, "ReadChain", true);
            Cursor.MeasuredFor = FATChoice;
        }
        // The index of the cluster the next byte lies in.
        const uint32_t Index =
            (uint64_t(PositionAfter) + uint64_t(Cursor.SkipSectors) * SectorBytes) / (SectorBytes * PerCluster);
        if (Index >= Cursor.ChainClusters) {
            if (S.Cluster < LastFATCluster())
                ++S.Cluster;
            return;
        }
        uint32_t Next = 0;
        if (ChainLink(S.Cluster, FATChoice, Next, true))
            S.Cluster = Next;
    };

    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    uint32_t Remaining = std::min(Count, Cursor.Size - Cursor.Position);
    Step Now{Cursor.Cluster, (Cursor.Position / SectorBytes + Cursor.SkipSectors) % PerCluster};
    uint32_t Offset = Cursor.Position % SectorBytes;
    uint32_t Available = SectorBytes - Offset;
    Step After[MaxRunSectors];

    for (;;) {
        // Whole sectors that follow each other on the volume go in one request, straight into
        // Buffer. The request does not prompt: when it fails, the same sectors are read one
        // by one below, so that the read-error prompt names the sector that failed.
        if (Offset == 0 && Remaining >= 2 * SectorBytes) {
            const uint32_t First = ClusterToSector(Now.Cluster) + Now.SectorInCluster;
            uint32_t Run = 0;
            Step S = Now;
            while (Run < MaxRunSectors && Remaining - Run * SectorBytes >= SectorBytes) {
                uint32_t Sector = ClusterToSector(S.Cluster) + S.SectorInCluster;
                if (Sector != First + Run || static_cast<int32_t>(Sector) == DataBufferSector)
                    break;
                Advance(S, Cursor.Position + (Run + 1) * SectorBytes);
                After[Run++] = S;
            }
            if (Run >= 2 && ReadSectors(static_cast<int32_t>(First), static_cast<uint16_t>(Run),
                                        Out, false)) {
                // The data buffer ends as sector-by-sector reading leaves it.
                std::memcpy(DataBuffer, Out + (Run - 1) * SectorBytes, SectorBytes);
                DataBufferSector = static_cast<int32_t>(First + Run - 1);
                const uint32_t Bytes = Run * SectorBytes;
                Out += Bytes;
                Got += Bytes;
                Cursor.Position += Bytes;
                Remaining -= Bytes;
                Now = After[Run - 1];
                Cursor.Cluster = Now.Cluster;
                if (Remaining == 0)
                    break;
                continue;
            }
        }

        const uint32_t Chunk = std::min(Available, Remaining);
        const int32_t Sector = static_cast<int32_t>(ClusterToSector(Now.Cluster) + Now.SectorInCluster);
        bool ReadOK = true;
        if (Sector != DataBufferSector) {
            // A sector that cannot be read is delivered as zeros (ReadSectors leaves them),
            // never as the bytes of the sector read before. The buffer then holds no sector
            // (nor after an Ignore, whose zeros are no sector's contents either), so a later
            // read asks the device again.
            ReadOK = ReadSectors(Sector, 1, DataBuffer, true);
            const bool Ignored = ReadOK && LastReadIgnored();
            DataBufferSector = ReadOK && !Ignored ? Sector : -1;
            if (!ReadOK || Ignored)
                ++Cursor.UnreadSectors;
            if (!ReadOK)
                Cursor.Ended = true;
        }
        std::memcpy(Out, DataBuffer + Offset, Chunk);
        Out += Chunk;
        Got += Chunk;
        Cursor.Position += Chunk;
        Offset = 0;
        if (Chunk == Available) {
            Advance(Now, Cursor.Position);
            Cursor.Cluster = Now.Cluster;
        }
        Available = SectorBytes;
        Remaining -= Chunk;
        if (Remaining == 0 || !ReadOK)
            break;
    }
    return true;
}

bool TFATdrive::SeekChain(ChainCursor& Cursor, uint32_t Position, uint8_t FATChoice) {
    if (Cursor.Planned)
        FATChoice = Cursor.Choice;
    if (Cursor.StartCluster == 0 || Position >= Cursor.Size || BytesPerCluster == 0)
        return false;
    uint32_t N = static_cast<uint32_t>(
        (uint64_t(Position) + uint64_t(Cursor.SkipSectors) * SectorBytes) / BytesPerCluster);
    if (N == 0) {
        Cursor.Cluster = Cursor.StartCluster;
        Cursor.Position = Position;
        return true;
    }
    if (Cursor.Jumps && !Cursor.Jumps->empty()) {
        Cursor.Cluster = static_cast<uint32_t>(
            std::min<uint64_t>(ClusterOfPiece(Cursor.StartCluster, *Cursor.Jumps, N), LastFATCluster()));
        Cursor.Position = Position;
        return true;
    }
    // The clusters the reading can reach from the start (without a FAT: up to the last
    // cluster the FAT has an entry for).
    if (Cursor.MeasuredFor != FATChoice || FATChoice == 0) {
        Cursor.ChainClusters = ChainClusters(Cursor.StartCluster, FATChoice, "SeekChain", true);
        Cursor.MeasuredFor = FATChoice;
    }
    // Past the end of a FAT chain the reader goes on with the clusters after its last one.
    const bool AfterChain = FollowsFAT(FATChoice) && N >= Cursor.ChainClusters && Cursor.ChainClusters > 0;
    if (N >= Cursor.ChainClusters && !AfterChain)
        return false;
    uint32_t B = Cursor.StartCluster;
    const uint32_t Links = AfterChain ? Cursor.ChainClusters - 1 : N;
    for (uint32_t K = 0; K < Links; ++K)
        if (!ChainLink(B, FATChoice, B, true))
            return false;
    if (AfterChain) {
        const uint64_t Beyond = uint64_t(B) + (N - Links);
        if (Beyond > LastFATCluster())
            return false;
        B = static_cast<uint32_t>(Beyond);
    }
    Cursor.Cluster = B;
    Cursor.Position = Position;
    return true;
}

} // namespace stickmend
