#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace stickmend {

// The walk over a disk's partition tables: the classic tables of a master boot record and of
// the extended boot records it leads to, or the GUID partition table that a protective master
// boot record (an entry of type 0xEE) stands for. Device detection and the volume table both
// use it, so a disk and the drive letters made from it always agree on which volumes it holds
// and in which order.
//
// Classic tables: a table's own FAT entries first, then whatever its extended entries lead
// to, depth first. Data entries are relative to the table that holds them; links to further
// extended boot records are relative to the first extended boot record (the MBR's extended
// entry). Entries are taken as they stand: the boot flag, the CHS fields and the 0x55 0xAA
// signature are not examined, and a FAT-typed entry with a start or count of 0 is still
// reported. A damaged chain must not be followed forever: the walk remembers every table
// sector it has read and ends a branch at a repeat, and it follows at most MaxLinks extended
// entries.
//
// GUID partition table: when the master boot record holds an entry of type 0xEE, the header
// at LBA 1 is read and checked (signature, header size, header CRC32, its own LBA, the usable
// range, the entry count and size and where the entry array lies) and so is the entry array
// (its CRC32). A damaged header or array gives way to the backup header at the disk's last
// LBA (logged). LBAs are logical sectors of 512 or 4096 bytes: the size the device reports
// is tried first, then the other. The entries that hold a volume (LooksLikeVolume) are
// reported in entry order, with their name. Without a valid header anywhere the classic walk
// runs over the master boot record (whose protective entry is no FAT partition).
class TPartitionWalk {
public:
    // Reads one 512-byte sector (device-relative) into Buffer; false when it cannot.
    using SectorReader = std::function<bool(uint64_t Sector, uint8_t* Buffer)>;

    // Where a walk's partitions came from.
    enum class Scheme : uint8_t { None, MBR, GPT, GPTBackup };

    // One partition that holds a volume, in 512-byte sectors whatever the disk's LBA size.
    struct Partition {
        uint32_t FirstSector = 0;
        uint32_t SectorCount = 0;
        uint8_t Type = 0;                 // the MBR type; GPTType for a GPT entry
        std::array<uint8_t, 16> TypeGuid{}; // GPT entries: the type GUID as stored
        std::string Name;                 // GPT entries: the name in UTF-8, up to its first NUL
        Scheme From = Scheme::MBR;
    };
    // Called for each FAT partition, and each MBR partition of type ExFATType (the handler
    // tells an exFAT volume of that type from NTFS and HPFS, which share it, by its boot sector).
    using PartitionHandler = std::function<void(const Partition&)>;

    static constexpr unsigned MaxLinks = 128;
    static constexpr unsigned EntryOffset = 446; // first of four 16-byte entries
    static constexpr unsigned EntrySize = 16;
    static constexpr unsigned EntryType = 4;     // offsets inside an entry
    static constexpr unsigned EntryFirst = 8;
    static constexpr unsigned EntryCount = 12;
    static constexpr uint8_t GPTType = 0xEE;     // the protective entry
    // Largest GPT entry array read (the usual one is 128 entries of 128 bytes: 16 KiB).
    static constexpr uint32_t MaxGPTArrayBytes = 1u << 20;

    // DiskSectors: the disk's size in 512-byte sectors (0 when unknown: no backup header is
    // looked for); LogicalSectorSize: the LBA size the device reports (0 or 512 for files).
    TPartitionWalk(SectorReader Read, PartitionHandler OnPartition, uint64_t DiskSectors = 0,
                   uint32_t LogicalSectorSize = 0);

    // Walks the table at TableSector; ExtendedBase is 0 for the master boot record, else the
    // first extended boot record's sector. The master boot record (0, 0) is where a GUID
    // partition table is looked for.
    void Walk(uint32_t TableSector, uint32_t ExtendedBase);

    // How the last walk ended, for diagnostics and tests.
    unsigned LinksFollowed() const { return Links; }
    bool StoppedAtRepeat() const { return RepeatSeen; }
    bool StoppedAtLimit() const { return LimitHit; }
    // The table the last walk's partitions came from: MBR, GPT, GPTBackup (the primary
    // header or its array was damaged), or None (the first table could not be read).
    Scheme TableScheme() const { return Found; }
    // The LBA size of the GUID partition table read (512 or 4096), 0 for none.
    uint32_t GPTSectorSize() const { return GPTLBABytes; }

    // FAT12 (0x01), FAT16 below 32 MiB (0x04), FAT16 (0x06), FAT32 (0x0B), FAT32 LBA (0x0C),
    // FAT16 LBA (0x0E).
    static bool IsFATType(uint8_t Type);
    // Extended partition, CHS (0x05) or LBA (0x0F) addressed.
    static bool IsExtendedType(uint8_t Type);
    // The type exFAT partitions carry (as NTFS and HPFS do).
    static constexpr uint8_t ExFATType = 0x07;
    // Whether a GPT entry holds a volume that joins the tables: its first sector (512 bytes,
    // null when unreadable) is a FAT or exFAT boot sector, whatever the type; or it is a basic data
    // partition whose first sector names no other file system (a FAT volume whose boot
    // sector is damaged still counts, as a FAT-typed MBR entry does).
    static bool LooksLikeVolume(const std::array<uint8_t, 16>& TypeGuid, const uint8_t* FirstSector);
    // The basic data partition type, EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, as stored.
    static const std::array<uint8_t, 16> BasicDataGuid;
    // A stored GUID in its usual text form (upper case).
    static std::string GuidText(const std::array<uint8_t, 16>& Guid);
    // "MBR", "GPT", "GPT backup header"; empty for None.
    static std::string SchemeName(Scheme Value);

private:
    // Preread: the table's sector when it was read already.
    void Scan(uint32_t TableSector, uint32_t ExtendedBase, const uint8_t* Preread = nullptr);
    // Reads Count bytes at byte Offset through the 512-byte reader.
    bool ReadBytes(uint64_t Offset, uint8_t* Buffer, size_t Count);
    // Reads the GUID partition table and reports its volumes; false when no valid header
    // and array was found (nothing reported then).
    bool WalkGPT();
    // Checks the header at Lba (LBA size Bytes); on success Array holds its entry array.
    bool ReadGPT(uint64_t Lba, uint32_t Bytes, std::string& Why, std::vector<uint8_t>& Header,
                 std::vector<uint8_t>& Array);
    void ReportGPT(const std::vector<uint8_t>& Header, const std::vector<uint8_t>& Array,
                   uint32_t Bytes, Scheme From);

    SectorReader Read;
    PartitionHandler OnPartition;
    uint64_t DiskSectors = 0;
    uint32_t DeviceLBABytes = 0;
    std::set<uint32_t> TablesRead;
    unsigned Links = 0;
    bool RepeatSeen = false;
    bool LimitHit = false;
    Scheme Found = Scheme::None;
    uint32_t GPTLBABytes = 0;
};

} // namespace stickmend
