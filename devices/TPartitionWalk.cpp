/*
 * Walks a disk's partition tables and hands each volume found to the OnPartition callback. Walk
 * resets the per-walk state and reads sector 0 once. When sector 0 has a protective entry, it
 * first tries a GUID partition table: the primary header at LBA 1, then the backup at the disk's
 * last LBA, each under both 512- and 4096-byte LBA sizes. If neither header passes its checks, it
 * falls back to the MBR scan. Scan reports a table's FAT and exFAT entries and then follows its
 * extended entries, ending a branch at a table already read or once MaxLinks links have been
 * followed. All sector access goes through the Read callback in 512-byte sectors, and ReadBytes
 * builds byte ranges from it.
 */
#include "devices/TPartitionWalk.h"

#include "devices/SourceVolumes.h"
#include "fat/DisplayName.h"
#include "volume/LittleEndian.h"
#include "sector/Log.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace stickmend {

namespace {

// Starts from zlib's initial value, so the result is the plain CRC-32 of the Count bytes, as the
// GPT header and array fields hold it.
uint32_t Crc32(const uint8_t* Data, size_t Count) {
    uLong Crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt; the arrays read are far below its limit.
    return static_cast<uint32_t>(crc32(Crc, Data, static_cast<uInt>(Count)));
}

// Offsets in a GPT header.
constexpr unsigned HdrSize = 12, HdrCrc = 16, HdrMyLba = 24, HdrFirstUsable = 40, HdrLastUsable = 48,
                   HdrEntryLba = 72, HdrEntryCount = 80, HdrEntrySize = 84, HdrArrayCrc = 88;
// Covers every header field read here, the last being the array CRC at bytes 88..91.
constexpr unsigned MinHeaderSize = 92;
// Offsets in a GPT entry.
constexpr unsigned EntFirst = 32, EntLast = 40, EntName = 56, EntNameUnits = 36;
// An entry must hold at least the name field, whose 36 UTF-16 units at offset 56 end at byte 128.
constexpr unsigned MinEntrySize = 128;
// Volumes reported from one GUID partition table at most (as many as extended links).
constexpr unsigned MaxGPTVolumes = TPartitionWalk::MaxLinks;

// A GPT entry's name: UTF-16LE up to the first NUL; a lone surrogate becomes U+FFFD.
std::string EntryName(const uint8_t* Name, unsigned Units) {
    std::vector<uint16_t> Text(Units);
    for (unsigned I = 0; I < Units; ++I)
        Text[I] = Load16(Name + 2 * I);
    return Utf16ToUtf8(Text.data(), Text.size(), std::string::npos);
}

// Only a sector 0 that passes this check is searched for a GUID partition table.
bool HasProtectiveEntry(const uint8_t* Mbr) {
    for (unsigned I = 0; I < 4; ++I)
        if (Mbr[TPartitionWalk::EntryOffset + I * TPartitionWalk::EntrySize + TPartitionWalk::EntryType] ==
            TPartitionWalk::GPTType)
            return true;
    return false;
}

} // namespace

const std::array<uint8_t, 16> TPartitionWalk::BasicDataGuid = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                               0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// DiskSectors counts 512-byte sectors. LogicalSectorSize only decides which LBA size WalkGPT tries
// first.
TPartitionWalk::TPartitionWalk(SectorReader Read, PartitionHandler OnPartition, uint64_t DiskSectors,
                               uint32_t LogicalSectorSize)
    : Read(std::move(Read)), OnPartition(std::move(OnPartition)), DiskSectors(DiskSectors),
      DeviceLBABytes(LogicalSectorSize) {}

bool TPartitionWalk::IsFATType(uint8_t Type) {
    switch (Type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

bool TPartitionWalk::IsExtendedType(uint8_t Type) { return Type == 0x05 || Type == 0x0F; }

// A null FirstSector means the boot sector could not be read. A basic data partition then still
// counts as a volume, but any other type GUID needs a FAT or exFAT boot sector.
bool TPartitionWalk::LooksLikeVolume(const std::array<uint8_t, 16>& TypeGuid, const uint8_t* FirstSector) {
    // A FAT or exFAT boot sector makes any partition a volume (exFAT names itself after the
    // jump instruction).
    if (FirstSector && (IsFATBootSector(FirstSector) || std::memcmp(FirstSector + 3, "EXFAT   ", 8) == 0))
        return true;
    if (TypeGuid != BasicDataGuid)
        return false;
    if (!FirstSector)
        return true;
    // NTFS, the other file system a basic data partition often holds, names itself there too.
    return std::memcmp(FirstSector + 3, "NTFS    ", 8) != 0;
}

std::string TPartitionWalk::GuidText(const std::array<uint8_t, 16>& G) {
    // The first three fields are stored little-endian, the last two as bytes.
    static const unsigned Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static const char Hex[] = "0123456789ABCDEF";
    std::string Text;
    // The hyphens go before output bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex digits,
    // 36 characters in all.
    for (unsigned I = 0; I < 16; ++I) {
        if (I == 4 || I == 6 || I == 8 || I == 10)
            Text += '-';
        Text += Hex[G[Order[I]] >> 4];
        Text += Hex[G[Order[I]] & 15];
    }
    return Text;
}

std::string TPartitionWalk::SchemeName(Scheme Value) {
    switch (Value) {
    case Scheme::MBR: return "MBR";
    case Scheme::GPT: return "GPT";
    case Scheme::GPTBackup: return "GPT backup header";
    default: return {};
    }
}

// Clearing these fields first lets one walker run several walks without carrying over tables,
// links or flags.
void TPartitionWalk::Walk(uint32_t TableSector, uint32_t ExtendedBase) {
    TablesRead.clear();
    Links = 0;
    RepeatSeen = LimitHit = false;
    Found = Scheme::None;
    GPTLBABytes = 0;
    if (TableSector == 0 && ExtendedBase == 0) {
        // The master boot record is read once, for both tables.
        uint8_t Mbr[512];
        // An unreadable sector 0 is still recorded as read, and nothing is reported.
        if (!Read(0, Mbr)) {
            TablesRead.insert(0);
            return;
        }
        // When no GPT header passes, the same buffer is scanned as an MBR, so sector 0 is never
        // read twice.
        if (HasProtectiveEntry(Mbr) && WalkGPT())
            return;
        Scan(0, 0, Mbr);
        return;
    }
    // A walk that starts anywhere else goes straight to the MBR-style scan, with no GPT check.
    Scan(TableSector, ExtendedBase);
}

void TPartitionWalk::Scan(uint32_t TableSector, uint32_t ExtendedBase, const uint8_t* Preread) {
    // A table read before means the chain leads back on itself: that branch ends here.
    if (!TablesRead.insert(TableSector).second) {
        RepeatSeen = true;
        Log("partition table at sector " + std::to_string(TableSector) +
                " was read before; the extended chain ends there", 1);
        return;
    }
    uint8_t Table[512];
    if (Preread)
        std::memcpy(Table, Preread, sizeof Table);
    else if (!Read(TableSector, Table))
        return;
    // A GPT result set earlier is not overwritten by a later MBR scan.
    if (Found == Scheme::None)
        Found = Scheme::MBR;
    for (unsigned I = 0; I < 4; ++I) {
        const uint8_t* Entry = Table + EntryOffset + I * EntrySize;
        if (IsFATType(Entry[EntryType]) || Entry[EntryType] == ExFATType) {
            Partition P;
            // Entry start sectors are relative to the table holding them. For example, an extended
            // boot record at sector 2048 whose entry says 63 gives a partition at 2111.
            P.FirstSector = TableSector + Load32(Entry + EntryFirst);
            P.SectorCount = Load32(Entry + EntryCount);
            P.Type = Entry[EntryType];
            OnPartition(P);
        }
    }
    for (unsigned I = 0; I < 4; ++I) {
        const uint8_t* Entry = Table + EntryOffset + I * EntrySize;
        if (!IsExtendedType(Entry[EntryType]))
            continue;
        // The limit counts links over the whole walk, not per table. Once it is hit, this table's
        // remaining extended entries are skipped too.
        if (Links >= MaxLinks) {
            LimitHit = true;
            Log("more than " + std::to_string(MaxLinks) +
                    " extended partition links; the chain ends there", 1);
            return;
        }
        ++Links;
        uint32_t S = Load32(Entry + EntryFirst);
        // An MBR's extended entry is absolute and becomes the base for the whole chain. Links
        // inside the chain count from that base: with base 1000 and an entry of 500, the next
        // table is at 1500.
        if (ExtendedBase == 0)
            Scan(S, S);
        else
            Scan(ExtendedBase + S, ExtendedBase);
    }
}

// Splits the byte range over 512-byte sectors. Offset 700 with Count 400 reads bytes 188..511 of
// sector 1 (324 bytes), then 76 bytes of sector 2.
bool TPartitionWalk::ReadBytes(uint64_t Offset, uint8_t* Buffer, size_t Count) {
    uint8_t Sector[512];
    uint64_t At = Offset / 512;
    size_t Skip = static_cast<size_t>(Offset % 512);
    while (Count > 0) {
        if (!Read(At, Sector))
            return false;
        size_t Take = std::min(Count, size_t(512) - Skip);
        std::memcpy(Buffer, Sector + Skip, Take);
        Buffer += Take;
        Count -= Take;
        Skip = 0;
        ++At;
    }
    return true;
}

bool TPartitionWalk::ReadGPT(uint64_t Lba, uint32_t Bytes, std::string& Why, std::vector<uint8_t>& Header,
                             std::vector<uint8_t>& Array) {
    // DiskLbas is 0 when the disk's size is unknown, and the checks against the disk's end are
    // then skipped.
    const uint64_t DiskBytes = DiskSectors * 512;
    const uint64_t DiskLbas = DiskBytes / Bytes;
    Header.assign(Bytes, 0);
    if (!ReadBytes(Lba * Bytes, Header.data(), Bytes)) {
        Why = "it cannot be read";
        return false;
    }
    if (std::memcmp(Header.data(), "EFI PART", 8) != 0) {
        Why = "it has no GPT signature";
        return false;
    }
    const uint32_t HeaderSize = Load32(&Header[HdrSize]);
    if (HeaderSize < MinHeaderSize || HeaderSize > Bytes) {
        Why = "its header size " + std::to_string(HeaderSize) + " is out of range";
        return false;
    }
    // The header CRC covers HeaderSize bytes with its own field taken as zero, so the field is
    // cleared in a copy.
    std::vector<uint8_t> Copy(Header.begin(), Header.begin() + HeaderSize);
    std::memset(&Copy[HdrCrc], 0, 4);
    if (Crc32(Copy.data(), Copy.size()) != Load32(&Header[HdrCrc])) {
        Why = "its header CRC32 does not match";
        return false;
    }
    // A header must name the LBA it was read from. This also rejects a header found while reading
    // under the wrong LBA size.
    if (Load64(&Header[HdrMyLba]) != Lba) {
        Why = "it names itself LBA " + std::to_string(Load64(&Header[HdrMyLba]));
        return false;
    }
    const uint64_t FirstUsable = Load64(&Header[HdrFirstUsable]), LastUsable = Load64(&Header[HdrLastUsable]);
    if (FirstUsable > LastUsable || (DiskLbas && LastUsable >= DiskLbas)) {
        Why = "its usable range " + std::to_string(FirstUsable) + ".." + std::to_string(LastUsable) +
              " does not fit the disk";
        return false;
    }
    const uint64_t EntryLba = Load64(&Header[HdrEntryLba]);
    const uint32_t Count = Load32(&Header[HdrEntryCount]), Size = Load32(&Header[HdrEntrySize]);
    // The array's size is bounded before anything is allocated for it.
    if (Size < MinEntrySize || Size % 8 != 0 || uint64_t(Count) * Size > MaxGPTArrayBytes) {
        Why = "its entry array (" + std::to_string(Count) + " entries of " + std::to_string(Size) +
              " bytes) is out of range";
        return false;
    }
    const uint64_t ArrayBytes = uint64_t(Count) * Size;
    // Rounds up to whole LBAs: 128 entries of 128 bytes take 32 LBAs of 512 bytes, or 4 of 4096.
    const uint64_t ArrayLbas = (ArrayBytes + Bytes - 1) / Bytes;
    // The limit test keeps EntryLba * Bytes and EntryLba + ArrayLbas from overflowing.
    if (EntryLba == Lba || EntryLba == 0 || EntryLba > UINT64_MAX / Bytes - ArrayLbas ||
        (DiskLbas && EntryLba + ArrayLbas > DiskLbas)) {
        Why = "its entry array at LBA " + std::to_string(EntryLba) + " lies outside the disk";
        return false;
    }
    Array.assign(static_cast<size_t>(ArrayBytes), 0);
    if (!ReadBytes(EntryLba * Bytes, Array.data(), Array.size())) {
        Why = "its entry array cannot be read";
        return false;
    }
    if (Crc32(Array.data(), Array.size()) != Load32(&Header[HdrArrayCrc])) {
        Why = "its entry array CRC32 does not match";
        return false;
    }
    return true;
}

void TPartitionWalk::ReportGPT(const std::vector<uint8_t>& Header, const std::vector<uint8_t>& Array,
                               uint32_t Bytes, Scheme From) {
    const uint32_t Count = Load32(&Header[HdrEntryCount]), Size = Load32(&Header[HdrEntrySize]);
    // Converts GPT LBAs to 512-byte sectors. With 4096-byte LBAs, an entry spanning LBAs 256..511
    // becomes sector 2048 with a count of 2048.
    const uint64_t Scale = Bytes / 512;
    unsigned Reported = 0;
    for (uint32_t I = 0; I < Count; ++I) {
        const uint8_t* E = Array.data() + size_t(I) * Size;
        Partition P;
        std::memcpy(P.TypeGuid.data(), E, 16);
        if (P.TypeGuid == std::array<uint8_t, 16>{})
            continue; // an unused entry
        const uint64_t First = Load64(E + EntFirst), Last = Load64(E + EntLast);
        const std::string Entry = "GPT entry " + std::to_string(I + 1);
        if (First > Last) {
            Log(Entry + " ends (LBA " + std::to_string(Last) + ") before it starts (LBA " + std::to_string(First) +
                    "); it is left out", 1);
            continue;
        }
        // The sector layer counts 512-byte sectors in 32 bits.
        if (Last >= (uint64_t(1) << 32) || (Last + 1) * Scale > UINT32_MAX) {
            Log(Entry + " lies beyond the 2 TiB that sector numbers reach; it is left out", 1);
            continue;
        }
        P.FirstSector = static_cast<uint32_t>(First * Scale);
        P.SectorCount = static_cast<uint32_t>((Last - First + 1) * Scale);
        P.Type = GPTType;
        P.Name = EntryName(E + EntName, EntNameUnits);
        P.From = From;
        uint8_t Boot[512];
        // The entry's boot sector decides, through LooksLikeVolume, whether the entry is reported.
        const bool Readable = Read(P.FirstSector, Boot);
        if (!LooksLikeVolume(P.TypeGuid, Readable ? Boot : nullptr)) {
            Log(Entry + " (type " + GuidText(P.TypeGuid) + ") holds no FAT volume", 2);
            continue;
        }
        // The first MaxGPTVolumes volumes are reported. The next one sets LimitHit and ends the
        // report.
        if (Reported++ >= MaxGPTVolumes) {
            LimitHit = true;
            Log("more than " + std::to_string(MaxGPTVolumes) + " GPT volumes; the rest are left out", 1);
            return;
        }
        OnPartition(P);
    }
}

bool TPartitionWalk::WalkGPT() {
    // The device's own logical size is tried first, and the other size second.
    const uint32_t Sizes[2] = {DeviceLBABytes == 4096 ? 4096u : 512u, DeviceLBABytes == 4096 ? 512u : 4096u};
    std::vector<uint8_t> Header, Array;
    // Of the two LBA sizes, the reason given is that of the one whose header has a signature.
    const std::string NoSignature = "it has no GPT signature";
    std::string PrimaryWhy, Why;
    for (uint32_t Bytes : Sizes) {
        if (ReadGPT(1, Bytes, Why, Header, Array)) {
            Found = Scheme::GPT;
            GPTLBABytes = Bytes;
            ReportGPT(Header, Array, Bytes, Found);
            return true;
        }
        // The reason kept comes from the first size tried, unless a later size's header had a
        // signature.
        if (PrimaryWhy.empty() || Why != NoSignature)
            PrimaryWhy = "the GPT header at LBA 1 (" + std::to_string(Bytes) + "-byte sectors) is not valid: " + Why;
        // A signed header that fails a later check ends the primary search, and the other size is
        // not tried.
        if (Why != NoSignature)
            break;
    }
    std::string BackupWhy = "the disk's size is not known";
    bool BackupSigned = false;
    for (uint32_t Bytes : Sizes) {
        // The backup sits at the disk's last LBA under each size. With DiskSectors 0, both sizes
        // are skipped and the unknown-size reason stays.
        const uint64_t Lbas = DiskSectors * 512 / Bytes;
        if (Lbas < 3)
            continue;
        if (ReadGPT(Lbas - 1, Bytes, Why, Header, Array)) {
            Log(PrimaryWhy + "; the backup header at LBA " + std::to_string(Lbas - 1) + " is used", 1);
            Found = Scheme::GPTBackup;
            GPTLBABytes = Bytes;
            ReportGPT(Header, Array, Bytes, Found);
            return true;
        }
        // The reason kept is that of the first signed backup header, else that of the last size
        // tried.
        if (!BackupSigned)
            BackupWhy = "the backup header at LBA " + std::to_string(Lbas - 1) + " is not valid either: " + Why;
        BackupSigned = BackupSigned || Why != NoSignature;
    }
    // Returning false makes Walk scan sector 0 as an MBR.
    Log("protective MBR without a GUID partition table: " + PrimaryWhy + "; " + BackupWhy, 1);
    return false;
}

} // namespace stickmend
