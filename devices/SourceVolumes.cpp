#include "devices/SourceVolumes.h"

#include "devices/FoundVolumeTable.h"
#include "devices/TPartitionWalk.h"
#include "fat/FATBootSector.h"
#include "sector/DiskTable.h"
#include "sector/SectorAccess.h"
#include "sector/VolumeTable.h"
#include "volume/LittleEndian.h"

#include <cerrno>
#include <memory>

namespace stickmend {

namespace {

// A window [Offset, Offset + Length) of another source, for disks that have no path (tests).
class WindowSource : public ByteSource {
public:
    WindowSource(std::unique_ptr<ByteSource> Inner, uint64_t Offset, uint64_t Length)
        : Inner(std::move(Inner)), Offset(Offset), Length(Length) {}
    bool ReadAt(uint64_t At, void* Buffer, size_t Count) override {
        if (At > Length || Count > Length - At) {
            LastErrno = ENOSPC;
            return false;
        }
        bool Ok = Inner->ReadAt(Offset + At, Buffer, Count);
        LastErrno = Inner->LastError();
        return Ok;
    }
    uint64_t Size() const override { return Length; }

private:
    std::unique_ptr<ByteSource> Inner;
    uint64_t Offset, Length;
};

void AddVolumes(const DiskEntry& Disk, int DiskIndex, VolumeTable& Volumes) {
    if (!Disk.Open)
        return;
    std::unique_ptr<ByteSource> Source = Disk.Open();
    if (!Source || Source->Size() < 512)
        return;
    std::vector<SourceVolume> Found;
    bool Partitioned = false;
    if (!FindSourceVolumes(*Source, Found, Partitioned))
        return;
    // Volumes a search found join as if the partition table named them.
    FoundVolumeTable::Instance().Merge(Disk.Path, Found, Partitioned);
    for (const SourceVolume& V : Found) {
        // The system makes no volume of an entry without sectors.
        if (V.SectorCount == 0)
            continue;
        VolumeEntry Entry;
        Entry.Path = Disk.Path;
        Entry.Offset = uint64_t(V.FirstSector) * 512;
        Entry.Length = Partitioned ? uint64_t(V.SectorCount) * 512 : Source->Size();
        Entry.Type = DriveType::Removable;
        Entry.FoundFileSystem = V.FoundFileSystem;
        Entry.FoundLabel = V.FoundLabel;
        Entry.PartitionName = V.PartitionName;
        Entry.PartitionTable = V.PartitionTable;
        Entry.DiskIndex = DiskIndex;
        if (Disk.Path.empty()) {
            auto Open = Disk.Open;
            uint64_t Offset = Entry.Offset, Length = Entry.Length;
            Entry.Open = [Open, Offset, Length]() -> std::unique_ptr<ByteSource> {
                auto Inner = Open();
                if (!Inner)
                    return nullptr;
                return std::make_unique<WindowSource>(std::move(Inner), Offset, Length);
            };
        }
        if (Volumes.Add(std::move(Entry)) == 0)
            return; // all letters taken
    }
}

} // namespace

bool IsFATBootSector(const uint8_t* S) { return FATBootSector(S).LooksLikeBootSector(); }

bool LooksPartitioned(const uint8_t* S) {
    if (S[510] != 0x55 || S[511] != 0xAA || IsFATBootSector(S))
        return false;
    bool AnyEntry = false;
    for (unsigned I = 0; I < 4; ++I) {
        const uint8_t* Entry = S + TPartitionWalk::EntryOffset + I * TPartitionWalk::EntrySize;
        if (Entry[0] != 0x00 && Entry[0] != 0x80)
            return false;
        const uint32_t Count = Load32(Entry + 12);
        if (Entry[TPartitionWalk::EntryType] != 0 && Count != 0)
            AnyEntry = true;
    }
    return AnyEntry;
}

bool FindSourceVolumes(ByteSource& Source, std::vector<SourceVolume>& Volumes, bool& Partitioned) {
    Volumes.clear();
    Partitioned = false;
    uint8_t Sector0[512];
    if (!Source.ReadAt(0, Sector0, sizeof Sector0))
        return false;
    if (!LooksPartitioned(Sector0)) {
        uint64_t Sectors = Source.Size() / 512;
        Volumes.push_back({0, Sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Sectors), 0});
        return true;
    }
    Partitioned = true;
    TPartitionWalk Walk(
        [&Source](uint64_t Sector, uint8_t* Table) {
            return Sector < UINT64_MAX / 512 && Source.ReadAt(Sector * 512, Table, 512);
        },
        [&Volumes](const TPartitionWalk::Partition& P) {
            SourceVolume V(P.FirstSector, P.SectorCount, P.Type);
            V.PartitionName = P.Name;
            V.PartitionTable = TPartitionWalk::SchemeName(P.From);
            Volumes.push_back(std::move(V));
        },
        Source.Size() / 512, Source.SectorSize());
    Walk.Walk(0, 0);
    return true;
}

void BuildVolumeTable(const DiskTable& Disks, VolumeTable& Volumes) {
    Volumes.Clear();
    for (size_t I = 0; I < Disks.Count(); ++I) {
        const DiskEntry* Disk = Disks.Get(I);
        if (!Disk->IsImage && Disk->Removable && !Disk->CdRom)
            AddVolumes(*Disk, static_cast<int>(I), Volumes);
    }
    for (size_t I = 0; I < Disks.Count(); ++I) {
        const DiskEntry* Disk = Disks.Get(I);
        if (Disk->IsImage)
            AddVolumes(*Disk, static_cast<int>(I), Volumes);
    }
}

void LoadSystemTables(const std::vector<std::string>& Images, const std::string& SysRoot,
                      const std::string& DevRoot) {
    CloseSectorReaders();
    DiskTable& Disks = DiskTable::Instance();
    Disks.Clear();
    Disks.ScanSysfs(SysRoot, DevRoot);
    for (const std::string& Image : Images)
        Disks.AddImage(Image);
    BuildVolumeTable(Disks, VolumeTable::Instance());
}

} // namespace stickmend
