#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// The main or backup boot sector of an exFAT volume, read from its first 512 bytes through
// named offsets. Judging it (Problem) needs nothing else; the boot checksum of the region is
// ExFATBootRegion's.
class ExFATBootSector {
public:
    // Field offsets in the boot sector.
    static constexpr unsigned OffFileSystemName = 3;       // "EXFAT   " (8)
    static constexpr unsigned OffMustBeZero = 11;          // 53 zero bytes
    static constexpr unsigned OffPartitionOffset = 64;     // 8
    static constexpr unsigned OffVolumeLength = 72;        // 8, sectors
    static constexpr unsigned OffFatOffset = 80;           // 4, sectors
    static constexpr unsigned OffFatLength = 84;           // 4, sectors
    static constexpr unsigned OffClusterHeapOffset = 88;   // 4, sectors
    static constexpr unsigned OffClusterCount = 92;        // 4
    static constexpr unsigned OffFirstClusterOfRoot = 96;  // 4
    static constexpr unsigned OffVolumeSerialNumber = 100; // 4
    static constexpr unsigned OffFileSystemRevision = 104; // 2
    static constexpr unsigned OffVolumeFlags = 106;        // 2 (not in the boot checksum)
    static constexpr unsigned OffBytesPerSectorShift = 108;
    static constexpr unsigned OffSectorsPerClusterShift = 109;
    static constexpr unsigned OffNumberOfFats = 110;
    static constexpr unsigned OffDriveSelect = 111;
    static constexpr unsigned OffPercentInUse = 112;       // (not in the boot checksum)
    static constexpr unsigned OffBootSignature = 510;      // 0x55 0xAA
    static constexpr unsigned SectorBytes = 512;           // what this reader takes apart
    // The largest cluster the format allows: 32 MiB (shifts add up to at most 25).
    static constexpr unsigned MaxClusterShift = 25;
    // Cluster numbers above this are marks (bad cluster, end of chain).
    static constexpr uint32_t MaxClusterCount = 0xFFFFFFF5u;

    ExFATBootSector() = default;
    explicit ExFATBootSector(const uint8_t* Sector);

    bool Signature = false;      // 0x55 0xAA at 510
    bool NameMatches = false;    // "EXFAT   " at 3
    uint64_t PartitionOffset = 0;
    uint64_t VolumeLength = 0;
    uint32_t FatOffset = 0;
    uint32_t FatLength = 0;
    uint32_t ClusterHeapOffset = 0;
    uint32_t ClusterCount = 0;
    uint32_t RootCluster = 0;
    uint32_t SerialNumber = 0;
    uint16_t Revision = 0;
    uint16_t VolumeFlags = 0;
    uint8_t BytesPerSectorShift = 0;
    uint8_t SectorsPerClusterShift = 0;
    uint8_t NumberOfFats = 0;
    uint8_t PercentInUse = 0;

    // Whether a sector names itself exFAT ("EXFAT   " at offset 3): what detection asks
    // before the checks.
    static bool NamesExFAT(const uint8_t* Sector);
    // Empty when the fields describe a volume that can be read, else why not, in words:
    // the boot signature, the name, sector shift 9 to 12, cluster shift up to 25 in all,
    // one or two FATs, the FAT after the boot regions and before the heap, a FAT with an
    // entry for every cluster, the heap inside the volume, the root cluster among the
    // clusters.
    std::string Problem() const;

    uint32_t BytesPerSector() const { return 1u << BytesPerSectorShift; }
    uint64_t BytesPerCluster() const { return uint64_t(1) << (BytesPerSectorShift + SectorsPerClusterShift); }
    // Meaningful only for a sector whose Problem() is empty.
    uint64_t VolumeBytes() const { return VolumeLength << BytesPerSectorShift; }
};

} // namespace stickmend
