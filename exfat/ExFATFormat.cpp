#include "exfat/ExFATFormat.h"

#include "exfat/ExFATBootSector.h"
#include "exfat/ExFATVolume.h"
#include "exfat/TExFATdrive.h"
#include "sector/ByteSource.h"

namespace stickmend {

namespace {

// The bytes of a borrowed source from Offset on, as a source of their own.
class TailSource : public ByteSource {
public:
    TailSource(ByteSource& Inner, uint64_t Offset) : Inner(Inner), Offset(Offset) {}
    bool ReadAt(uint64_t At, void* Buffer, size_t Length) override {
        if (At > Size() || Length > Size() - At)
            return false;
        const bool Ok = Inner.ReadAt(Offset + At, Buffer, Length);
        LastErrno = Inner.LastError();
        return Ok;
    }
    uint64_t Size() const override { return Inner.Size() > Offset ? Inner.Size() - Offset : 0; }
    uint32_t SectorSize() const override { return Inner.SectorSize(); }

private:
    ByteSource& Inner;
    uint64_t Offset;
};

} // namespace

bool ExFATFormat::Claims(const uint8_t* Sector) const { return ExFATBootSector::NamesExFAT(Sector); }

bool ExFATFormat::ClaimsBackup(const uint8_t* Sector12) const { return ExFATBootSector::NamesExFAT(Sector12); }

std::unique_ptr<TCustomDrive> ExFATFormat::CreateDrive() const { return std::make_unique<TExFATdrive>(); }

bool ExFATFormat::Examine(ByteSource& Source, uint64_t At, const uint8_t* Sector, bool AsBackup,
                          SearchedVolume& Out) const {
    const ExFATBootSector Seen(Sector);
    if (!Seen.Problem().empty())
        return false;
    // A backup lies twelve of its sectors after the volume's start.
    const uint64_t Back = uint64_t(ExFATBootRegion::BackupSector) << Seen.BytesPerSectorShift;
    if (AsBackup && At < Back)
        return false;
    const uint64_t Start = AsBackup ? At - Back : At;
    if (Start >= Source.Size())
        return false;
    TailSource Tail(Source, Start);
    ExFATVolume Volume(Tail);
    // The mount reads the boot region (the backup when the main one fails), then the root
    // folder: a volume counts when its fields pass the mount's checks, it ends within the
    // source, and its root names the allocation bitmap and the up-case table.
    if (!Volume.Mount() || Volume.Boot().VolumeBytes() > Tail.Size() ||
        !Volume.BitmapEntry.Present || !Volume.UpCaseEntry.Present)
        return false;
    // The sector examined must be the region the mount used: a backup sector stands for its
    // volume only when the main region failed (else the main sector finds it).
    if (Volume.BootRegion.FromBackup != AsBackup)
        return false;
    Out.Start = Start;
    Out.Bytes = Volume.Boot().VolumeBytes();
    Out.Type = VolumeType::ExFAT;
    Out.Label = Volume.Label;
    Out.FromBackup = Volume.BootRegion.FromBackup;
    Out.BootOffset = Start + (Out.FromBackup ? uint64_t(ExFATBootRegion::BackupSector) << Volume.Boot().BytesPerSectorShift : 0);
    return true;
}

} // namespace stickmend
