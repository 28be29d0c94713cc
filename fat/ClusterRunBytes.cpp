/*
 * Gives a file found by its data as cluster-sized pieces for FileBytes readers. Piece checks that
 * a piece stays within usable clusters. It then reads the piece in one request, or, when a file
 * that starts inside a cluster jumps, builds it in Buffer from two ReadPart calls.
 */
#include "fat/ClusterRunBytes.h"

#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <climits>
#include <cstring>

namespace stickmend {

namespace {
constexpr uint32_t SectorBytes = 512;
}

// A piece is one cluster's worth of sectors: 8 sectors per cluster make Size 4096, and no geometry
// makes it 0, which Piece refuses.
ClusterRunBytes::ClusterRunBytes(TFATdrive& Drive, uint32_t First, uint32_t SkipSectors)
    : Drive(Drive), First(First), Skip(SkipSectors),
      Size(uint32_t(Drive.SectorsPerCluster()) * SectorBytes) {}

ClusterRunBytes::ClusterRunBytes(TFATdrive& Drive, uint32_t First, const ClusterJumps& Jumps, uint32_t SkipSectors)
    : ClusterRunBytes(Drive, First, SkipSectors) {
    this->Jumps = &Jumps;
}

ClusterRunBytes::ClusterRunBytes(TFATdrive& Drive, const TFATFile& File)
    : ClusterRunBytes(Drive, File.FirstCluster, File.Jumps, File.SkipSectors) {}

bool ClusterRunBytes::ReadPart(uint64_t N, uint32_t From, uint32_t Count, uint32_t Offset) {
    const uint32_t Cluster = ClusterOfPiece(First, *Jumps, N);
    if (!Drive.IsUsableCluster(Cluster) || Cluster > Drive.LastUsableCluster())
        return false;
    const uint64_t At = uint64_t(Drive.ClusterToSector(Cluster)) + From;
    const uint8_t* Data = nullptr;
    // Sector numbers must fit the drive's int32 argument, and a null Data counts as a failed read.
    if (At > uint64_t(INT32_MAX) ||
        !Drive.ReadSectorsInPlace(static_cast<int32_t>(At), static_cast<uint16_t>(Count), Buffer.data() + Offset,
                                  false, Data) ||
        !Data)
        return false;
    // An in-place read may return bytes held elsewhere, so they are copied to Offset, where the
    // two parts join.
    if (Data != Buffer.data() + Offset)
        std::memcpy(Buffer.data() + Offset, Data, size_t(Count) * SectorBytes);
    return true;
}

bool ClusterRunBytes::Piece(uint64_t Index, const uint8_t*& Data) {
    const uint64_t PerCluster = Drive.SectorsPerCluster();
    if (Size == 0 || !Drive.IsUsableCluster(First) || Skip >= PerCluster)
        return false;
    // The piece's last sector must lie in a usable cluster.
    const uint64_t LastCluster = uint64_t(First) + (Skip + (Index + 1) * PerCluster - 1) / PerCluster;
    // Example: with Skip 2 and 4 sectors per cluster, piece 0 gives (2+4-1)/4 = 1, so it reaches
    // cluster First + 1.
    if (LastCluster > Drive.LastUsableCluster())
        return false;
    if (Buffer.size() < Size)
        Buffer.resize(Size);
    if (Jumps && !Jumps->empty()) {
        const uint32_t Here = ClusterOfPiece(First, *Jumps, Index);
        if (!Drive.IsUsableCluster(Here) || Here > Drive.LastUsableCluster())
            return false;
        // With no skip, or when the next piece's cluster follows this one, the piece is one run of
        // sectors.
        if (Skip == 0 || ClusterOfPiece(First, *Jumps, Index + 1) == uint64_t(Here) + 1) {
            // The piece lies in one run of sectors.
            const uint64_t At = uint64_t(Drive.ClusterToSector(Here)) + Skip;
            // A skipped run spills into Here + 1, which must be usable as well.
            if (Skip != 0 && uint64_t(Here) + 1 > Drive.LastUsableCluster())
                return false;
            return At <= uint64_t(INT32_MAX) &&
                   Drive.ReadSectorsInPlace(static_cast<int32_t>(At), static_cast<uint16_t>(PerCluster),
                                            Buffer.data(), false, Data);
        }
        // The rest of the file's cluster Index, then the start of the cluster it goes on at.
        const uint32_t Tail = static_cast<uint32_t>(PerCluster) - Skip;
        // Example: with 4 sectors per cluster and Skip 1, sectors 1 to 3 fill bytes 0 to 1535,
        // then the next piece's sector 0 goes at 1536.
        if (!ReadPart(Index, Skip, Tail, 0) || !ReadPart(Index + 1, 0, Skip, Tail * SectorBytes))
            return false;
        Data = Buffer.data();
        return true;
    }
    // Without jumps, piece Index starts at First's sector plus Skip plus Index times the sectors
    // per cluster.
    const uint64_t Sector = uint64_t(Drive.ClusterToSector(First)) + Skip + Index * PerCluster;
    if (Sector > uint64_t(INT32_MAX))
        return false;
    return Drive.ReadSectorsInPlace(static_cast<int32_t>(Sector),
                                    static_cast<uint16_t>(Drive.SectorsPerCluster()), Buffer.data(),
                                    false, Data);
}

} // namespace stickmend
