/*
 * Picks the exFAT boot region to trust. Read tries the main region at byte 0 through ReadRegion,
 * then the backup twelve sectors on at each sector size, and falls back to the main region's
 * fields when no checksum holds. ReadRegion first judges the 512-byte boot sector, then reads all
 * twelve sectors at the size that sector names and compares sector 11 with Checksum over sectors 0
 * to 10. Read resets every result field on each call.
 */
#include "exfat/ExFATBootRegion.h"

#include "exfat/LittleEndian.h"
#include "sector/ByteSource.h"

#include <vector>

namespace stickmend {

uint32_t ExFATBootRegion::Checksum(const uint8_t* Bytes, uint32_t SectorSize) {
    uint32_t Sum = 0;
    const uint64_t Length = uint64_t(SectorSize) * ChecksumSector;
    for (uint64_t I = 0; I < Length; ++I) {
        if (I == ExFATBootSector::OffVolumeFlags || I == ExFATBootSector::OffVolumeFlags + 1 ||
            I == ExFATBootSector::OffPercentInUse)
            continue;
        // The 32-bit sum is rotated right by one before each byte is added. Skipping offsets 106,
        // 107 and 112 lets VolumeFlags and PercentInUse change without breaking the sum.
        Sum = ((Sum & 1) ? 0x80000000u : 0u) + (Sum >> 1) + Bytes[I];
    }
    return Sum;
}

bool ExFATBootRegion::ReadRegion(ByteSource& Source, uint64_t Offset, unsigned Shift,
                                 ExFATBootSector& Out, bool& ChecksumMatches, std::string& Problem) {
    ChecksumMatches = false;
    uint8_t First[ExFATBootSector::SectorBytes];
    if (!Source.ReadAt(Offset, First, sizeof First)) {
        Problem = "the boot sector cannot be read";
        return false;
    }
    Out = ExFATBootSector(First);
    Problem = Out.Problem();
    if (!Problem.empty())
        return false;
    // Shift 0 accepts any size. A backup looked for at 1 << 10 whose sector names shift 9 was read
    // at the wrong byte for its own size, so it is refused.
    if (Shift != 0 && Out.BytesPerSectorShift != Shift) {
        Problem = "its sector size does not match the region's place";
        return false;
    }
    const uint32_t SectorSize = Out.BytesPerSector();
    std::vector<uint8_t> Region(size_t(SectorSize) * RegionSectors);
    if (!Source.ReadAt(Offset, Region.data(), Region.size())) {
        Problem = "the region's sectors cannot be read";
        // True with ChecksumMatches false: for the main region, Read can still keep these fields
        // as a last resort.
        return true; // the fields pass; the checksum is unknown
    }
    const uint32_t Sum = Checksum(Region.data(), SectorSize);
    const uint8_t* Stored = Region.data() + size_t(SectorSize) * ChecksumSector;
    ChecksumMatches = true;
    // Sector 11 holds the sum repeated in each 4-byte word, so one mismatching word fails the
    // whole check.
    for (uint32_t I = 0; I < SectorSize; I += 4)
        if (exfat::Load32(Stored + I) != Sum)
            ChecksumMatches = false;
    if (!ChecksumMatches)
        Problem = "the boot checksum does not match";
    return true;
}

bool ExFATBootRegion::Read(ByteSource& Source) {
    Error.clear();
    Warning.clear();
    FromBackup = false;
    ChecksumOk = false;

    ExFATBootSector Main;
    bool MainSum = false;
    std::string MainProblem;
    const bool MainFields = ReadRegion(Source, 0, 0, Main, MainSum, MainProblem);
    if (MainFields && MainSum) {
        Boot = Main;
        ChecksumOk = true;
        return true;
    }

    // The backup lies 12 sectors on; without a usable main sector its size is not known, so
    // each size the format allows is tried, the main sector's first.
    std::vector<unsigned> Shifts;
    if (MainFields)
        Shifts.push_back(Main.BytesPerSectorShift);
    // With a main shift of 12 the order is 12, 9, 10, 11, and the backup offsets are 49152, then
    // 6144, 12288 and 24576 bytes.
    for (unsigned Shift = 9; Shift <= 12; ++Shift)
        if (Shifts.empty() || Shifts[0] != Shift)
            Shifts.push_back(Shift);
    std::string BackupProblem;
    for (unsigned Shift : Shifts) {
        ExFATBootSector Backup;
        bool BackupSum = false;
        std::string Problem;
        const bool Fields = ReadRegion(Source, uint64_t(BackupSector) << Shift, Shift, Backup, BackupSum, Problem);
        if (Fields && BackupSum) {
            Boot = Backup;
            FromBackup = true;
            ChecksumOk = true;
            Warning = "the main boot region is damaged (" + MainProblem + "); the backup region is used";
            return true;
        }
        // Only the first backup problem is kept: the one at the main sector's size when its fields
        // passed, else the one at 512-byte sectors.
        if (BackupProblem.empty())
            BackupProblem = Problem;
    }
    // The main fields passed but no region's checksum held, so Boot takes them with a warning and
    // ChecksumOk stays false.
    if (MainFields) {
        Boot = Main;
        Warning = "the boot region's checksum does not match and the backup region is no better";
        return true;
    }
    Error = "not a readable exFAT volume: " + MainProblem;
    if (!BackupProblem.empty() && BackupProblem != MainProblem)
        Error += "; the backup region: " + BackupProblem;
    return false;
}

} // namespace stickmend
