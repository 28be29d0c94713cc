// The FAT volume: boot sector, geometry, FAT entries and the sector and record cursors.
// On-disk layout after the published FAT format (Microsoft, "FAT: General Overview of
// On-Disk Format"); the fields are read through named offsets, never a struct overlay.
#include "fat/TFATdrive.h"

#include "fat/DirectoryContinuation.h"
#include "fat/FATBootSector.h"
#include "fat/TFATDirectory.h"
#include "sector/Log.h"
#include "sector/TDevice.h"
#include "ui/MessageBox.h"
#include "volume/LittleEndian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace stickmend {

namespace {

// The drive's buffers hold one 512-byte sector each.
constexpr uint32_t SectorBytes = 512;
constexpr uint32_t RecordsPerSector = SectorBytes / 32;

std::string Format(const char* Fmt, uint64_t A, uint64_t B) {
    char Text[160];
    std::snprintf(Text, sizeof Text, Fmt, static_cast<unsigned long long>(A),
                  static_cast<unsigned long long>(B));
    return Text;
}

} // namespace

TFATdrive::TFATdrive() : Analyser(std::make_unique<TFATAnalyser>()) {}

// The category directories (and their children) and the analyser are owned members.
TFATdrive::~TFATdrive() = default;

uint16_t TFATdrive::BytesPerSector() const { return Load16(BootRecord + FATBootSector::BPB_BytsPerSec); }
uint8_t TFATdrive::NumberOfFATs() const { return BootRecord[FATBootSector::BPB_NumFATs]; }

bool TFATdrive::UsableGeometry() const {
    return FATBootSector::SupportedSectorSize(BytesPerSector()) && SectorsPerCluster() != 0 && BytesPerCluster != 0;
}

// The device sector of volume sector Sector; false (and nothing read) without a device or
// for a device whose sectors are not 512 bytes, which every buffer of the engine counts.
bool TFATdrive::DeviceSectorOf(int32_t Sector, int32_t& DeviceSector) const {
    if (!Device)
        return false;
    if (Device->BytesPerSector != 0 && Device->BytesPerSector != SectorBytes) {
        Log(Format("ReadSectors error, device sector size %llu is not supported (%llu)",
                   Device->BytesPerSector, SectorBytes),
            3);
        return false;
    }
    DeviceSector =
        static_cast<int32_t>(static_cast<uint32_t>(Sector) + static_cast<uint32_t>(SectorOffset));
    return true;
}

// A read that fails leaves zeros in the buffer: what a failed transfer left there (or what an
// earlier read put there) is never taken for the sectors asked for.
bool TFATdrive::ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) {
    int32_t DeviceSector = 0;
    if (DeviceSectorOf(Sector, DeviceSector) && Device->ReadSectors(DeviceSector, Count, Buffer, Prompt))
        return true;
    std::memset(Buffer, 0, size_t(Count) * SectorBytes);
    return false;
}

bool TFATdrive::ReadSectorsInPlace(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt,
                                   const uint8_t*& Data) {
    Data = static_cast<const uint8_t*>(Buffer);
    int32_t DeviceSector = 0;
    if (DeviceSectorOf(Sector, DeviceSector) &&
        Device->ReadSectorsInPlace(DeviceSector, Count, Buffer, Prompt, Data))
        return true;
    Data = static_cast<const uint8_t*>(Buffer);
    std::memset(Buffer, 0, size_t(Count) * SectorBytes);
    return false;
}

bool TFATdrive::LastReadIgnored() const { return Device && Device->LastReadIgnored(); }

bool TFATdrive::BootSectorBlank() const {
    return std::all_of(std::begin(BootRecord), std::end(BootRecord), [](uint8_t B) { return B == 0; });
}

bool TFATdrive::Mount(bool Quiet) {
    uint8_t Boot[SectorBytes];
    std::memset(Boot, 0, sizeof Boot);
    int32_t Sector =
        static_cast<int32_t>(static_cast<uint32_t>(BootSector) - static_cast<uint32_t>(SectorOffset));
    const bool ReadOk = ReadSectors(Sector, 1, Boot, true);
    BootRecordSector = 0;
    const bool FromBackup =
        !(ReadOk && FATBootSector(Boot).PassesMountChecks()) && UseBackupBootRecord(Boot, ReadOk);
    if (!ReadOk && !FromBackup)
        return false;
    if (!FromBackup)
        std::memcpy(BootRecord, Boot, sizeof BootRecord);
    ChainSteps.clear();
    bool Result = ComputeGeometry(Quiet);
    CreateCategories();
    return Result;
}

bool TFATdrive::UseBackupBootRecord(const uint8_t* Primary, bool ReadOk) {
    // The primary names its backup only when it still reads as FAT32; a wiped or unreadable
    // one leaves the usual place: sector 6 of the volume's own sectors, whose size is then
    // not known (6, 12, 24 or 48 in 512-byte units).
    std::vector<uint32_t> Places;
    if (ReadOk)
        Places.push_back(FATBootSector(Primary).BackupSectorOfDamaged());
    for (uint32_t Scale = 1; Scale <= 8; Scale *= 2)
        if (std::find(Places.begin(), Places.end(), FATBootSector::DefaultBackupSector * Scale) == Places.end())
            Places.push_back(FATBootSector::DefaultBackupSector * Scale);
    uint8_t Backup[SectorBytes];
    uint32_t At = 0;
    for (uint32_t Place : Places) {
        // A backup that cannot be read is no backup: no read-error prompt for it.
        if (!ReadSectors(static_cast<int32_t>(Place), 1, Backup, false))
            continue;
        FATBootSector Candidate(Backup);
        if (Candidate.Plausible() && Candidate.FATType == 3 && Candidate.BackupSector() == Place &&
            Candidate.PassesMountChecks()) {
            At = Place;
            break;
        }
    }
    if (At == 0)
        return false;
    std::memcpy(BootRecord, Backup, sizeof BootRecord);
    BootRecordSector = At;
    Log("the boot sector " + std::string(ReadOk ? "fails the mount checks" : "cannot be read") +
            "; mounted from its backup at sector " + std::to_string(At),
        1);
    return true;
}

// Whatever is raised while the geometry is set up (a failing platform call below the sector
// layer, memory) ends mounting as a failed read would; the fields computed so far keep
// their values.
bool TFATdrive::ComputeGeometry(bool Quiet) {
    try {
        return GeometryFromBootRecord(Quiet);
    } catch (...) {
        try {
            if (!Quiet)
                ShowMessage("Error", "Error reading the drive", MessageIcon::Information);
        } catch (...) {
        }
        return false;
    }
}

bool TFATdrive::GeometryFromBootRecord(bool Quiet) {
    // A boot sector the arithmetic cannot work with ends here, as a failed read would;
    // the fields computed so far keep their values.
    auto Fail = [Quiet](const std::string& Text) {
        if (!Quiet)
            ShowMessage("Error", Text, MessageIcon::Information);
        return false;
    };
    const FATBootSector B(BootRecord);
    SectorScale = B.Scale;
    ClusterSectors = B.SectorsPerCluster;
    ReservedCount = B.ReservedSectors;
    FATClusters = SourceClusters = UsableClusters = 0;
    uint32_t Bps = B.BytesPerSector;
    if (Bps == 0)
        return Fail("Error reading the drive");
    // The drive counts in 512-byte sectors (FATBootSector scales the boot sector's counts);
    // other sector sizes than 512, 1024, 2048 and 4096 bytes are refused rather than read
    // wrongly.
    if (!FATBootSector::SupportedSectorSize(Bps))
        return Fail("Error: bytes per sector (" + std::to_string(Bps) +
                    ") not supported, only 512, 1024, 2048 or 4096!");
    // Sector numbers of the drive are 32-bit 512-byte sectors: a volume of larger sectors
    // that counts beyond them (more than 2 TiB) is not read.
    if (B.TotalSectors > UINT32_MAX) {
        Log("the boot sector counts " + std::to_string(B.TotalSectors) +
                " sectors of 512 bytes, more than the engine numbers",
            1);
        return Fail("Error reading the drive");
    }
    RootDirSectors = static_cast<uint16_t>(B.RootDirSectors);
    FATSize = static_cast<int32_t>(B.FATSize);
    FATAreaSectors = static_cast<uint32_t>(B.FATSize * B.NumberOfFATs);
    FirstDataSector = static_cast<uint32_t>(B.FirstDataSector);
    TotalSectors = static_cast<uint32_t>(B.TotalSectors);
    DataSectors = TotalSectors - FirstDataSector;
    if (B.SectorsPerClusterField == 0)
        return Fail("Error reading the drive");
    // The format knows 1, 2, 4, ..., 128 sectors per cluster and nothing else: another value
    // is damage, and every cluster would be read from the wrong place.
    if (!FATBootSector::ValidSectorsPerCluster(B.SectorsPerClusterField))
        return Fail("Error: sectors per cluster (" + std::to_string(B.SectorsPerClusterField) +
                    ") is not a power of two from 1 to 128!");
    // A data region that would start past the end of the volume is no volume: the unsigned
    // difference would make up billions of clusters.
    if (B.TotalSectors < B.FirstDataSector)
        return Fail("Error reading the drive");
    ClusterCount = DataSectors / B.SectorsPerCluster;
    FATType = FATBootSector::FATTypeOfClusters(ClusterCount);
    ComputeUsableClusters();

    BytesPerCluster = SectorBytes * B.SectorsPerCluster;
    if (!Quiet && BytesPerCluster > 32768)
        ShowMessage("Error", "Error: bytes per cluster (" + std::to_string(BytesPerCluster) + ") > 32768!",
                    MessageIcon::Information);

    uint32_t R = 0;
    if (FATType == 3) {
        R = B.RootCluster;
        if (!Quiet && R > ClusterCount)
            ShowMessage("Error", "Error in the boot sector: root folder cluster (" + std::to_string(R) + ") > number of clusters!",
                        MessageIcon::Information);
        else if (!Quiet && R < 2)
            ShowMessage("Error", "Error in the boot sector: root folder cluster (" + std::to_string(R) + ") < 2!",
                        MessageIcon::Information);
        RootSector = static_cast<int32_t>((R - 2) * B.SectorsPerCluster + FirstDataSector);
    } else {
        RootSector = static_cast<int32_t>(B.RootDirectorySector());
    }
    RootCluster = FATType == 3 ? R : 0;

    FATBufferSector = 0;
    DirBufferSector = 0;
    DataBufferSector = 0;
    FATCopy = 1;

    VolumeLabel = B.Label;

    // Unused-FAT test: a FAT whose first entries hold no link (other than to the root
    // cluster) belongs to a volume formatted after its data was written; its chains are
    // then taken as consecutive clusters.
    uint64_t Last = std::min<uint64_t>(16, uint64_t(ClusterCount) + 1);
    bool InUse = false;
    for (uint64_t N = 2; N <= Last && !InUse; ++N) {
        uint32_t V = GetFAT(static_cast<uint32_t>(N), 0);
        if (V != RootCluster && TFATAnalyser::ClassifyEntry(FATType, V) == FatLink)
            InUse = true;
    }
    if (!InUse) {
        StateFlags |= 4;
        FATCopy = 0;
    }
    return true;
}

void TFATdrive::ComputeUsableClusters() {
    // Entries of one FAT copy; entries 0 and 1 name no cluster.
    const uint64_t FatBytes = uint64_t(static_cast<uint32_t>(FATSize)) * SectorBytes;
    const uint64_t Entries = FATType == 1 ? FatBytes * 2 / 3 : FATType == 2 ? FatBytes / 2 : FatBytes / 4;
    FATClusters = static_cast<uint32_t>(std::min<uint64_t>(Entries > 2 ? Entries - 2 : 0, ClusterCount));
    SourceClusters = ClusterCount;
    if (SourceSectors != 0) {
        const uint64_t OnSource = SourceSectors > FirstDataSector
                                      ? (SourceSectors - FirstDataSector) / SectorsPerCluster()
                                      : 0;
        SourceClusters = static_cast<uint32_t>(std::min<uint64_t>(OnSource, ClusterCount));
    }
    UsableClusters = std::min(FATClusters, SourceClusters);
    if (UsableClusters < ClusterCount)
        Log("The boot sector counts " + std::to_string(ClusterCount) + " clusters, but the FAT has entries for " +
                std::to_string(FATClusters) + " and the source holds " +
                (SourceSectors != 0 ? std::to_string(SourceClusters) : std::string("an unknown number of")) +
                "; chain walks and the scan stay within clusters 2-" + std::to_string(LastUsableCluster()),
            1);
}

void TFATdrive::CreateCategories() {
    auto Make = [this](const char* Name, uint32_t Cluster, int32_t Sector, bool EmptyList) {
        auto D = std::make_unique<TFATDirectory>();
        D->Name = Name;
        D->Expanded = 0;
        D->Kind = 0;
        D->Drive = this;
        D->FirstCluster = Cluster;
        D->FirstSector = Sector;
        if (EmptyList)
            D->Children = std::make_unique<NodeList>();
        return D;
    };
    AllFiles = Make("All Files", RootCluster, RootSector, false);
    DeletedFiles = Make("Deleted Files", RootCluster, RootSector, false);
    LostFiles = Make("Lost Files", 0, 0, true);
    SearchedFiles = Make("Searched Files", 0, 0, true);
}

uint32_t TFATdrive::ClusterToSector(uint32_t Cluster) const {
    return (Cluster - 2) * SectorsPerCluster() + FirstDataSector;
}

uint32_t TFATdrive::ReadableSize(uint32_t Size) const {
    uint64_t DataArea = uint64_t(DataSectors) * SectorBytes;
    // Nor more than the source holds, when it ends before the volume does (an image cut
    // short, a boot sector that counts more sectors than the card has): past its end a read
    // only fails, and with Ignore a file would be filled with zeros (or with its last cluster)
    // up to what the boot sector promises. A file that runs past the end up to that bound
    // keeps its zeros there, so that it keeps its size as far as the source allows.
    if (SourceSectors != 0)
        DataArea = std::min<uint64_t>(DataArea, SourceSectors * SectorBytes);
    return DataArea < Size ? static_cast<uint32_t>(DataArea) : Size;
}

// The three readers answer an error raised below them like a failed read: 0 or false.
uint32_t TFATdrive::GetFAT(uint32_t Cluster, uint32_t CopyIndex) {
    try {
        return ReadFATEntry(Cluster, CopyIndex);
    } catch (...) {
        return 0;
    }
}

bool TFATdrive::ReadDataSec(uint32_t& Cluster, int32_t& Sector, void* Buffer, uint32_t& Count) {
    try {
        return NextDataSector(Cluster, Sector, Buffer, Count);
    } catch (...) {
        return false;
    }
}

bool TFATdrive::GetNextRecord(uint32_t& Cluster, int32_t& Sector, uint8_t* Record, uint16_t& Index) {
    try {
        return NextRecord(Cluster, Sector, Record, Index);
    } catch (...) {
        return false;
    }
}

uint32_t TFATdrive::ReadFATEntry(uint32_t Cluster, uint32_t CopyIndex) {
    if (Cluster < 2 || uint64_t(Cluster) > uint64_t(ClusterCount) + 1) {
        Log(Format("GetFAT error, wrong parameter: N %llu (valid range is 2-%llu)", Cluster,
                   uint64_t(ClusterCount) + 1),
            3);
        return 0;
    }
    if (!UsableGeometry())
        return 0;
    uint32_t Offset;
    switch (FATType) {
    case 2: Offset = Cluster * 2; break;
    case 3: Offset = Cluster * 4; break;
    default: Offset = Cluster + Cluster / 2; break;
    }
    uint32_t S = Offset / SectorBytes + CopyIndex * static_cast<uint32_t>(FATSize) + ReservedSectors();
    if (S != FATBufferSector) {
        // An unreadable FAT sector reads as zeros (free entries), and is asked for again by
        // the next entry that lies in it.
        FATBufferSector = ReadSectors(static_cast<int32_t>(S), 1, FATBuffer, true) ? S : NoSector;
    }
    uint32_t E = Offset % SectorBytes;
    // FATBuffer2 = FATBuffer + 512: a FAT12 entry whose first byte is the sector's last takes
    // its high byte from the next FAT sector.
    if (FATType != 2 && FATType != 3 && E == SectorBytes - 1)
        ReadSectors(static_cast<int32_t>(S + 1), 1, FATBuffer + SectorBytes, true);
    switch (FATType) {
    case 2: return Load16(FATBuffer + E);
    case 3: return Load32(FATBuffer + E) & 0x0FFFFFFF;
    default: {
        uint16_t W = Load16(FATBuffer + E);
        return (Cluster & 1) ? uint32_t(W >> 4) : uint32_t(W & 0xFFF);
    }
    }
}

bool TFATdrive::IsEndOfChain(uint32_t Value) const {
    switch (FATType) {
    case 1: return Value >= 0xFF8;
    case 2: return Value >= 0xFFF8;
    case 3: return Value >= 0x0FFFFFF8;
    default: return false;
    }
}

uint32_t TFATdrive::NextCluster(uint32_t Cluster, uint8_t FATChoice) {
    if (FATChoice == 0)
        return Cluster + 1;
    if (FATChoice == FreeClustersChoice) {
        uint32_t Next = 0;
        return NextFreeCluster(Cluster, LastFATCluster(), Next) ? Next : 0;
    }
    return GetFAT(Cluster, FATChoice - 1u);
}

int TFATdrive::FATChoiceOfListIndex(int Index, unsigned NumberOfFATs) {
    const int Copies = static_cast<int>(std::min<unsigned>(NumberOfFATs, MaxListedFATCopies));
    if (Index < 0 || Index > Copies + 1)
        return -1;
    return Index == Copies + 1 ? FreeClustersChoice : Index;
}

std::vector<ReadingChoice> TFATdrive::DriveChoices() const {
    std::vector<ReadingChoice> Choices{{0, "no"}};
    for (unsigned Copy = 1; Copy <= std::min<unsigned>(NumberOfFATs(), MaxListedFATCopies); ++Copy)
        Choices.push_back({uint8_t(Copy), std::to_string(Copy)});
    Choices.push_back({FreeClustersChoice, "free"});
    return Choices;
}

int TFATdrive::ListIndexOfFATChoice(uint8_t FATChoice, unsigned NumberOfFATs) {
    const int Copies = static_cast<int>(std::min<unsigned>(NumberOfFATs, MaxListedFATCopies));
    if (FATChoice == FreeClustersChoice)
        return Copies + 1;
    return FATChoice <= Copies ? FATChoice : -1;
}

bool TFATdrive::IsFreeCluster(uint32_t Cluster) {
    if (Cluster < 2 || uint64_t(Cluster) > LastFATCluster())
        return false;
    return TFATAnalyser::ClassifyEntry(FATType, GetFAT(Cluster, FreeMapCopy())) == FatFree;
}

bool TFATdrive::NextFreeCluster(uint32_t Cluster, uint64_t Last, uint32_t& Next) {
    Last = std::min<uint64_t>(Last, LastFATCluster());
    for (uint64_t C = std::max<uint64_t>(uint64_t(Cluster) + 1, 2); C <= Last; ++C)
        if (IsFreeCluster(static_cast<uint32_t>(C))) {
            Next = static_cast<uint32_t>(C);
            return true;
        }
    return false;
}

uint32_t TFATdrive::FolderContinuation(uint32_t Last) {
    // Which clusters count as free depends on the FAT copy followed: links made for another
    // copy are forgotten.
    if (!Continuations || ContinuationsCopy != FreeMapCopy()) {
        Continuations = std::make_unique<DirectoryContinuation>(*this);
        ContinuationsCopy = FreeMapCopy();
    }
    return Continuations->Find(Last);
}

bool TFATdrive::ChainLink(uint32_t Cluster, uint8_t FATChoice, uint32_t& Next, bool FileData) {
    const uint64_t Last = FileData ? LastFATCluster() : LastUsableCluster();
    if (Cluster < 2 || Cluster > Last)
        return false;
    if (FATChoice == 0) {
        Next = Cluster + 1;
        return Next <= Last;
    }
    if (FATChoice == FreeClustersChoice)
        return NextFreeCluster(Cluster, Last, Next);
    uint32_t Value = GetFAT(Cluster, FATChoice - 1u);
    if (IsEndOfChain(Value) || TFATAnalyser::ClassifyEntry(FATType, Value) == FatReserved || Value < 2 ||
        Value > Last)
        return false;
    Next = Value;
    return true;
}

uint32_t TFATdrive::ChainClusters(uint32_t First, uint8_t FATChoice, const char* Walker, bool FileData) {
    const uint64_t Last = FileData ? LastFATCluster() : LastUsableCluster();
    if (First < 2 || First > Last)
        return 0;
    // Without a FAT the walk only goes up, so it never loops: the clusters up to the last
    // bound it (free-cluster reading passes over some of them).
    if (!FollowsFAT(FATChoice))
        return static_cast<uint32_t>(Last - First + 1);
    // Brent: the hare walks on, the tortoise waits at the hare's position of the last power of
    // two; the hare meets it again only inside a loop, after Lambda (the loop's length) steps.
    uint32_t Tortoise = First, Hare = First;
    uint64_t Power = 1, Lambda = 0, Count = 1;
    for (;;) {
        uint32_t Next = 0;
        if (!ChainLink(Hare, FATChoice, Next, FileData))
            return static_cast<uint32_t>(Count); // no loop: every cluster met was new
        Hare = Next;
        ++Lambda;
        if (Hare == Tortoise)
            break;
        // Brent meets a loop within three times the chain's clusters; only a FAT that changes
        // under the walk (failed reads answered differently) could get past this.
        if (++Count > 4 * Last)
            return static_cast<uint32_t>(Last - 1);
        if (Lambda == Power) {
            Tortoise = Hare;
            Power *= 2;
            Lambda = 0;
        }
    }
    // Mu, the number of clusters before the loop: a second hare Lambda steps ahead of a
    // second tortoise meets it at the loop's first cluster. The walk's clusters are the Mu
    // before the loop and the Lambda of the loop.
    uint32_t Behind = First, Ahead = First;
    for (uint64_t I = 0; I < Lambda; ++I)
        if (!ChainLink(Ahead, FATChoice, Ahead, FileData))
            return static_cast<uint32_t>(std::min<uint64_t>(Count, Last - 1));
    uint64_t Mu = 0;
    while (Behind != Ahead) {
        if (!ChainLink(Behind, FATChoice, Behind, FileData) || !ChainLink(Ahead, FATChoice, Ahead, FileData) ||
            ++Mu > Count)
            return static_cast<uint32_t>(std::min<uint64_t>(Count, Last - 1));
    }
    Log(std::string(Walker) + Format(" error, chain from cluster %llu loops back to cluster %llu", First, Behind) +
            " after " + std::to_string(Mu + Lambda) + " clusters",
        3);
    return static_cast<uint32_t>(Mu + Lambda);
}

void TFATdrive::StartWalk(const uint32_t& Cluster) {
    // Walks abandoned before their end leave their state behind; forget them all now and
    // then (a running walk then merely starts counting again from where it is).
    if (ChainSteps.size() >= 4096)
        ChainSteps.clear();
    ChainSteps[&Cluster] = WalkState{};
}

bool TFATdrive::StepChain(uint32_t& Cluster, const char* Walker) {
    WalkState& Walk = ChainSteps[&Cluster];
    // Only a walk that leaves its first cluster needs its chain's length; a reader that looks
    // at a folder's first records does not pay for it.
    if (Walk.Clusters == 0) {
        Walk.Steps = 0;
        // A folder read without a FAT may go on at a continuation below its first cluster:
        // no walk takes more steps than the volume has clusters.
        Walk.Clusters = FollowsFAT(FATCopy) ? ChainClusters(Cluster, FATCopy, Walker) : UsableClusters + 1;
    }
    if (!IsUsableCluster(Cluster)) {
        // A first cluster past what the volume holds: its FAT entry is no part of the FAT.
        Log(std::string(Walker) + Format(" error, cluster %llu lies past the volume's last usable cluster %llu",
                                         Cluster, LastUsableCluster()),
            3);
        return false;
    }
    uint32_t Next = 0;
    if (FATCopy == FreeClustersChoice) {
        // No free cluster after this one: the folder ends here.
        if (!NextFreeCluster(Cluster, LastUsableCluster(), Next))
            return false;
    } else {
        Next = NextCluster(Cluster, FATCopy);
    }
    if (FollowsFAT(FATCopy) && IsEndOfChain(Next)) {
        Cluster = Next;
        ChainSteps.erase(&Cluster);
        return false;
    }
    // Only a usable cluster number continues a chain: a free entry, a bad or reserved mark or
    // a number past the clusters the volume holds ends the walk instead of reading sectors
    // that belong to no chain.
    bool Reserved = FollowsFAT(FATCopy) && TFATAnalyser::ClassifyEntry(FATType, Next) == FatReserved;
    if (FollowsFAT(FATCopy) && Next == 0) {
        // A folder's chain broken in the FAT: what was read of it is all it lists.
        Log(std::string(Walker) + Format(" error, chain runs into a free cluster after cluster %llu (FAT %llu)",
                                         Cluster, FATCopy) +
                "; the folder is read as far as its chain goes",
            1);
        return false;
    }
    if (!IsUsableCluster(Next) || Reserved) {
        Log(std::string(Walker) + Format(" error, chain leaves the volume: cluster %llu links to %llu",
                                         Cluster, Next),
            3);
        return false;
    }
    // The next cluster was read before: the walk ends where the chain comes back.
    if (uint64_t(Walk.Steps) + 1 >= Walk.Clusters)
        return false;
    ++Walk.Steps;
    Cluster = Next;
    return true;
}

bool TFATdrive::JumpToContinuation(uint32_t& Cluster) {
    const uint32_t Next = FolderContinuation(Cluster);
    if (Next == 0)
        return false;
    WalkState& Walk = ChainSteps[&Cluster];
    if (Walk.Clusters == 0) {
        Walk.Steps = 0;
        Walk.Clusters = UsableClusters + 1;
    }
    if (uint64_t(Walk.Steps) + 1 >= Walk.Clusters)
        return false;
    ++Walk.Steps;
    Cluster = Next;
    return true;
}

bool TFATdrive::ReadDirSector(uint32_t Sector, const char* Walker) {
    if (ReadSectors(static_cast<int32_t>(Sector), 1, DirBuffer, true)) {
        DirBufferSector = Sector;
        return true;
    }
    // The buffer holds zeros now, not the sector: the next request reads it again.
    DirBufferSector = NoSector;
    Log(std::string(Walker) + " error, sector " + std::to_string(Sector) + " cannot be read; the walk ends", 1);
    return false;
}

bool TFATdrive::FixedSectorMayAdvance(int32_t Sector) const {
    int64_t Next = int64_t(Sector) + 1;
    // The fixed root directory of FAT12 and FAT16 ends after RootDirSectors sectors.
    if (RootDirSectors > 0 && Next == int64_t(RootSector) + RootDirSectors)
        return false;
    return Next >= 0 && Next < int64_t(TotalSectors);
}

bool TFATdrive::NextDataSector(uint32_t& Cluster, int32_t& Sector, void* Buffer, uint32_t& Count) {
    if (uint64_t(Cluster) > uint64_t(ClusterCount) + 1) {
        Log(Format("ReadDataSec error, wrong parameter: cluster %llu (valid range is 0-%llu)", Cluster,
                   uint64_t(ClusterCount) + 1),
            3);
        return false;
    }
    if (!UsableGeometry())
        return false;
    uint32_t S;
    if (Cluster != 0) {
        if (Count == 0)
            StartWalk(Cluster);
        if (Count >= SectorsPerCluster()) {
            if (!StepChain(Cluster, "ReadDataSec"))
                return false;
            Count = 0;
        }
        S = ClusterToSector(Cluster) + Count;
    } else {
        if (Count > 0) {
            if (!FixedSectorMayAdvance(Sector))
                return false;
            Count = 0;
            Sector = Sector + 1;
        }
        S = static_cast<uint32_t>(Sector);
    }
    if (S != DirBufferSector && !ReadDirSector(S, "ReadDataSec"))
        return false;
    std::memcpy(Buffer, DirBuffer, SectorBytes);
    ++Count;
    return true;
}

bool TFATdrive::NextRecord(uint32_t& Cluster, int32_t& Sector, uint8_t* Record, uint16_t& Index) {
    if (uint64_t(Cluster) > uint64_t(ClusterCount) + 1) {
        Log(Format("GetNextRecord error, wrong parameter: cluster %llu (valid range is 0-%llu)", Cluster,
                   uint64_t(ClusterCount) + 1),
            3);
        return false;
    }
    if (!UsableGeometry())
        return false;
    uint32_t S;
    if (Cluster != 0) {
        if (Index == 0)
            StartWalk(Cluster);
        if (Index >= BytesPerCluster / 32) {
            // Without a FAT a folder is read on into the next cluster (or the next free one)
            // only while that cluster holds more of its records. The data of a file or
            // another folder's first cluster there: the folder goes on at its continuation
            // among the free clusters when one is certain, else it ends (the cursor stays on
            // its last cluster).
            if (!FollowsFAT(FATCopy)) {
                uint32_t Next = Cluster + 1;
                const bool HasNext = FATCopy == 0 ? uint64_t(Next) <= LastUsableCluster()
                                                  : NextFreeCluster(Cluster, LastUsableCluster(), Next);
                if (HasNext && TFATAnalyser::ContinuesDirectory(*this, Cluster, Next)) {
                    if (!StepChain(Cluster, "GetNextRecord"))
                        return false;
                } else if (!JumpToContinuation(Cluster)) {
                    return false;
                }
            } else if (!StepChain(Cluster, "GetNextRecord")) {
                return false;
            }
            Index = 0;
        }
        S = ClusterToSector(Cluster) + uint32_t(Index) * 32 / SectorBytes;
    } else {
        if (Index >= RecordsPerSector) {
            if (!FixedSectorMayAdvance(Sector))
                return false;
            Index = 0;
            Sector = Sector + 1;
        }
        S = static_cast<uint32_t>(Sector);
    }
    if (S != DirBufferSector && !ReadDirSector(S, "GetNextRecord"))
        return false;
    std::memcpy(Record, DirBuffer + (Index % RecordsPerSector) * 32, 32);
    ++Index;
    return true;
}

} // namespace stickmend
