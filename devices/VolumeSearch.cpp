/*
 * Carries out the volume search: Run resets the counters, sizes the progress bar and hands off to
 * RunQuick or RunDeep, which read candidate sectors and pass each to Examine or ExamineFormats.
 * Those turn a sector into FoundVolume records, FAT ones only after Consistent has read the
 * volume's first FAT sector and root directory. Add merges the records by first sector. Every read
 * goes through Read, which bounds it by SourceSectors and counts it for the benchmarks.
 */
#include "devices/VolumeSearch.h"

#include "devices/VolumeFormats.h"
#include "fat/FATBootSector.h"
#include "sector/Log.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace stickmend {

namespace {

constexpr size_t SectorBytes = 512;

// Bytes no short name holds.
bool ForbiddenNameByte(uint8_t C) {
    return C < 0x20 || C == '"' || C == '*' || C == '/' || C == ':' || C == '<' || C == '>' ||
           C == '?' || C == '\\' || C == '|';
}

// A long-name record passes when its order byte is the deleted mark, or a sequence 1..20 with at
// most the 0x40 flag besides (0x43 passes; 0x23 and 0x00 fail), and bytes 12, 26 and 27 are zero.
bool LongNameRecordLooksValid(const uint8_t* R) {
    const uint8_t Order = R[0];
    const bool Deleted = Order == 0xE5;
    // Sequence 1..20, with only the last-record flag (0x40) besides.
    const bool SequenceOk = (Order & ~0x5F) == 0 && (Order & 0x1F) >= 1 && (Order & 0x1F) <= 20;
    return (Deleted || SequenceOk) && R[12] == 0 && R[26] == 0 && R[27] == 0;
}

// Rejects an entry whose attribute byte has either top bit set, or whose name bytes hold a control
// or reserved character; the blank (0x20) that pads names passes.
bool ShortEntryLooksValid(const uint8_t* R) {
    if ((R[11] & 0xC0) != 0)
        return false;
    // The first byte may also be the deleted mark or 0x05 (a name starting with 0xE5).
    if (R[0] != 0xE5 && R[0] != 0x05 && ForbiddenNameByte(R[0]))
        return false;
    for (int I = 1; I < 11; ++I)
        if (ForbiddenNameByte(R[I]))
            return false;
    return true;
}

} // namespace

// The source's geometry replaces the 255/63 defaults only when both of its numbers are nonzero.
VolumeSearch::VolumeSearch(ByteSource& Source) : Source(Source) {
    uint32_t H = 0, S = 0;
    if (Source.ReportedGeometry(H, S) && H != 0 && S != 0) {
        Heads = H;
        SectorsPerTrack = S;
    }
}

bool VolumeSearch::LooksLikeDirectory(const uint8_t* Sector) {
    // A sector that opens with the end marker counts only when all 512 bytes are zero.
    if (Sector[0] == 0x00)
        return std::all_of(Sector, Sector + SectorBytes, [](uint8_t B) { return B == 0; });
    // Walks the sector's 16 records of 32 bytes. The first end marker ends the check with a pass,
    // so records after it are not looked at: valid entries at 0 and 32 followed by 0x00 at 64 give
    // true.
    for (size_t At = 0; At < SectorBytes; At += 32) {
        const uint8_t* R = Sector + At;
        if (R[0] == 0x00)
            return true;
        if (R[11] == 0x0F ? !LongNameRecordLooksValid(R) : !ShortEntryLooksValid(R))
            return false;
    }
    return true;
}

uint64_t VolumeSearch::NextQuickCandidate(uint64_t From) const {
    auto RoundUp = [From](uint64_t Unit) { return (From + Unit - 1) / Unit * Unit; };
    uint64_t Next = RoundUp(Alignment);
    // From 0 keeps 0 itself, and sector 63 stays a candidate only until From passes it. With the
    // default geometry: From 1 gives min(2048, 63, 16065) = 63; From 64 gives 2048; From 14337
    // gives min(16384, 16065) = 16065.
    if (From <= TrackStart)
        Next = std::min<uint64_t>(Next, From == 0 ? 0 : TrackStart);
    const uint64_t Cylinder = uint64_t(Heads) * SectorsPerTrack;
    if (Cylinder != 0)
        Next = std::min(Next, RoundUp(Cylinder));
    return Next;
}

bool VolumeSearch::Read(uint64_t Sector, uint8_t* Buffer, size_t Count) {
    // Written as a difference so that Sector + Count cannot wrap; a request past the end fails
    // before it reaches the source or the counters.
    if (Sector >= SourceSectors || Count > SourceSectors - Sector)
        return false;
    // Counted before the read is made, so failed reads add to ReadCalls and BytesRead too.
    ++Reads;
    Bytes += Count * SectorBytes;
    return Source.ReadAt(Sector * SectorBytes, Buffer, Count * SectorBytes);
}

bool VolumeSearch::Consistent(uint64_t VolumeStart, const FATBootSector& Boot) {
    // A volume that runs past the end of the source is rejected before any read.
    if (VolumeStart + Boot.TotalSectors > SourceSectors)
        return false;
    uint8_t Sector[SectorBytes];
    // One buffer serves both checks, both relative to VolumeStart: first the sector after the
    // reserved sectors (the first FAT), then the root directory's first sector.
    if (!Read(VolumeStart + Boot.ReservedSectors, Sector) || !Boot.FATStartMatches(Sector))
        return false;
    const uint64_t Root = Boot.RootDirectorySector();
    return Root < Boot.TotalSectors && Read(VolumeStart + Root, Sector) && LooksLikeDirectory(Sector);
}

void VolumeSearch::ExamineFormats(uint64_t Sector, const uint8_t* Data) {
    // Each format is asked twice, as primary and as backup, so one sector can yield two volumes;
    // Add folds together those that share a first sector.
    for (const VolumeFormat* Format : VolumeFormats())
        for (const bool AsBackup : {false, true}) {
            if (!(AsBackup ? Format->ClaimsBackup(Data) : Format->Claims(Data)))
                continue;
            SearchedVolume Seen;
            // The format reads through the source itself, at a byte offset. A result that does not
            // start on a 512-byte boundary cannot be given as a sector and is dropped.
            if (!Format->Examine(Source, Sector * SectorBytes, Data, AsBackup, Seen) || Seen.Start % SectorBytes != 0)
                continue;
            const uint64_t Sectors = Seen.Bytes / SectorBytes;
            // SectorCount is 32-bit, so a larger volume is logged and skipped.
            if (Sectors > UINT32_MAX) {
                Log("volume search: " + std::string(VolumeTypeName(Seen.Type)) + " volume at sector " +
                        std::to_string(Seen.Start / SectorBytes) + " is too large to be listed",
                    1);
                continue;
            }
            FoundVolume V;
            V.FirstSector = Seen.Start / SectorBytes;
            V.SectorCount = uint32_t(Sectors);
            V.Type = Seen.Type;
            V.Label = Seen.Label;
            V.FromBackup = Seen.FromBackup;
            V.BootSector = Seen.BootOffset / SectorBytes;
            Add(V);
        }
}

void VolumeSearch::Examine(uint64_t Sector, const uint8_t* Data) {
    // Every sector goes through the registry first. The FAT reading below is independent of it, so
    // a sector can be listed by both.
    ExamineFormats(Sector, Data);
    FATBootSector Boot(Data);
    if (!Boot.Plausible())
        return;
    FoundVolume V;
    V.SectorCount = Boot.TotalSectors;
    V.Type = VolumeTypeOfFAT(Boot.FATType);
    V.Label = Boot.Label;
    V.BootSector = Sector;
    // The boot sector is counted for a volume at its own sector only when the FAT and root
    // directory check out there. BootSector stays Sector in both branches.
    if (Consistent(Sector, Boot)) {
        V.FirstSector = Sector;
        Add(V);
    }
    // The same bytes as the FAT32 backup of a volume that starts BackupSector() earlier.
    const uint32_t Back = Boot.BackupSector();
    // Back must be nonzero and inside the reserved area, and Sector >= Back keeps the subtraction
    // from wrapping. For example, a sector at 2054 that names backup sector 6 is checked as the
    // boot sector of a volume at 2048.
    if (Back != 0 && Back < Boot.ReservedSectors && Sector >= Back && Consistent(Sector - Back, Boot)) {
        V.FirstSector = Sector - Back;
        V.FromBackup = true;
        Add(V);
    }
}

void VolumeSearch::Add(const FoundVolume& Volume) {
    // The match is on first sector alone, whatever the type. A primary replaces an entry known
    // only through a backup; any other duplicate is dropped. Only new entries are logged.
    for (FoundVolume& Known : Found) {
        if (Known.FirstSector != Volume.FirstSector)
            continue;
        // A volume vouched for by its boot sector needs no backup.
        if (Known.FromBackup && !Volume.FromBackup)
            Known = Volume;
        return;
    }
    Found.push_back(Volume);
    Log("volume search: " + std::string(VolumeTypeName(Volume.Type)) +
            " volume at sector " + std::to_string(Volume.FirstSector) +
            (Volume.FromBackup ? " (through its backup boot sector at sector " +
                                     std::to_string(Volume.BootSector) + ")"
                               : ""),
        1);
}

bool VolumeSearch::Advance(TStatusDialog* Progress, uint64_t Sector) {
    if (!Progress)
        return true;
    // Sector 10240 is unit 5 (10240 / 2048). The clamp matches the cap Run puts on MaxProgress,
    // and the loop steps one unit at a time up to it.
    const uint64_t Unit = std::min<uint64_t>(Sector / Alignment, Progress->MaxProgress);
    while (UnitsDone < Unit) {
        Progress->StepProgress();
        ++UnitsDone;
    }
    if (Progress->RefreshDue()) {
        Progress->UpdateTexts("", "Search volumes at sector " + std::to_string(Sector),
                              "Found volumes: " + std::to_string(Found.size()), "", "");
        PumpMessages();
    }
    return !Progress->Cancelled;
}

bool VolumeSearch::Run(TStatusDialog* Progress) {
    Found.clear();
    Reads = Bytes = Unreadable = UnitsDone = 0;
    // A trailing partial sector of the source is not searched.
    SourceSectors = Source.Size() / SectorBytes;
    if (Progress) {
        // Units are rounded up, so 5000 sectors give 3 units.
        const uint64_t Units = (SourceSectors + Alignment - 1) / Alignment;
        Progress->MaxProgress = static_cast<uint32_t>(std::min<uint64_t>(Units, UINT32_MAX));
        Progress->StepSize = 1;
        Progress->RefreshInterval = 250;
        Progress->Setup("Search volumes", "Search volumes at sector 0", "Found volumes: 0", "", "",
                        true, true);
        Progress->Show();
    }
    const bool Done = SearchMode == Mode::Deep ? RunDeep(Progress) : RunQuick(Progress);
    // Sorted even after a cancel, so Volumes is in first-sector order whichever mode found the
    // volumes.
    std::sort(Found.begin(), Found.end(),
              [](const FoundVolume& A, const FoundVolume& B) { return A.FirstSector < B.FirstSector; });
    if (Progress)
        Progress->Hide();
    return Done;
}

bool VolumeSearch::RunQuick(TStatusDialog* Progress) {
    uint8_t Sector[SectorBytes];
    // Each start is visited once, because the next one is looked for from P + 1. An unreadable
    // candidate is skipped and does not count towards UnreadableSectors.
    for (uint64_t P = NextQuickCandidate(0); P < SourceSectors; P = NextQuickCandidate(P + 1)) {
        if (Read(P, Sector))
            Examine(P, Sector);
        // The FAT32 and exFAT backup positions after each start are examined too, so a volume
        // whose boot sector is lost is still found through a backup. Positions past the source are
        // not read.
        for (const uint64_t Backup : {P + FATBootSector::DefaultBackupSector, P + ExFATBackup})
            if (Backup < SourceSectors && Read(Backup, Sector))
                Examine(Backup, Sector);
        if (!Advance(Progress, P))
            return false;
    }
    // Fills the bar to the end, since the last candidate lies before SourceSectors.
    Advance(Progress, SourceSectors);
    return true;
}

bool VolumeSearch::RunDeep(TStatusDialog* Progress) {
    // 8192 sectors per 4 MiB chunk; the last chunk covers only what remains.
    const size_t ChunkSectors = DeepChunkBytes / SectorBytes;
    constexpr size_t PieceSectors = 128; // a chunk that fails is read again in 64 KiB pieces
    std::vector<uint8_t> Chunk(DeepChunkBytes);
    std::vector<bool> Readable;
    for (uint64_t First = 0; First < SourceSectors; First += ChunkSectors) {
        const size_t Count = static_cast<size_t>(std::min<uint64_t>(ChunkSectors, SourceSectors - First));
        Readable.assign(Count, true);
        // When the whole chunk fails, it is read again in 128-sector pieces. Only pieces that
        // still fail are marked, skipped and counted; pieces that read keep their data.
        if (!Read(First, Chunk.data(), Count)) {
            for (size_t At = 0; At < Count; At += PieceSectors) {
                const size_t Piece = std::min(PieceSectors, Count - At);
                if (!Read(First + At, Chunk.data() + At * SectorBytes, Piece)) {
                    std::fill(Readable.begin() + At, Readable.begin() + At + Piece, false);
                    Unreadable += Piece;
                }
            }
        }
        // Examine reads elsewhere, into its own buffers: the chunk stays as read.
        for (size_t I = 0; I < Count; ++I) {
            const uint8_t* S = Chunk.data() + I * SectorBytes;
            if (!Readable[I])
                continue;
            // A sector that starts like a FAT boot sector gets the full Examine, which asks the
            // registry as well. Every other readable sector goes only to ExamineFormats, so each
            // sector is offered to the formats once.
            if (FATBootSector::StartsLikeBootSector(S))
                Examine(First + I, S);
            else
                ExamineFormats(First + I, S);
        }
        // Progress moves once per chunk, to the sector after the chunk's end.
        if (!Advance(Progress, First + Count))
            return false;
    }
    if (Unreadable != 0)
        Log("volume search: " + std::to_string(Unreadable) + " sectors could not be read", 1);
    return true;
}

} // namespace stickmend
