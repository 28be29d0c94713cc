#pragma once
#include "exfat/ExFATDeletedClaims.h"
#include "exfat/ExFATReadPlan.h"
#include "exfat/ExFATVolume.h"
#include "volume/TCustomDrive.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stickmend {

class ByteSource;
class TExFATFile;
class TExFATDirectory;
struct ExFATEntrySet;
struct ExFATByteRun;

// One exFAT volume on a device, in the browser's tree: "All files" is the live tree,
// "Deleted files" the same folders read with their deleted entry sets. Only ever reads.
class TExFATdrive : public TCustomDrive {
public:
    TExFATdrive();
    ~TExFATdrive() override;

    // The bytes of the source from the volume's sector 0 on; set by the opener before Mount
    // (0: the device's sectors from SectorOffset on).
    uint64_t SourceBytes = 0;
    // FATCopy (TCustomDrive) on an exFAT volume: how the clusters of files and folders are
    // taken. 0: consecutive; 1: the FAT; FreeClustersChoice: free clusters only;
    // AutomaticChoice (what Mount sets): as the entry set and the bitmap say
    // (ExFATReadPlan::Choice).
    static constexpr uint8_t AutomaticChoice = 254;
    static constexpr uint8_t FreeClustersChoice = 255;
    static ExFATReadPlan::Choice ChoiceOfFATCopy(uint8_t Value);
    static uint8_t FATCopyOfChoice(ExFATReadPlan::Choice Choice);
    ExFATReadPlan::Choice ReadChoice() const { return ChoiceOfFATCopy(FATCopy); }
    std::unique_ptr<ExFATVolume> Volume; // set by Mount

    // Volume sectors of 512 bytes through the device.
    bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) override;
    VolumeType Type() const override;
    // One FAT: the chains a deleted file's reading choice may follow.
    uint8_t NumberOfFATs() const override;
    // "auto", "no" (consecutive), "1" (the FAT), "free" (free clusters only).
    std::vector<ReadingChoice> DriveChoices() const override;
    bool BootSectorBlank() const override;
    // Reads the boot region, the bitmap, the up-case table and the label, and makes the
    // categories. False when the volume cannot be read; the reason is shown unless Quiet, and
    // is in MountError. Warnings hold what was wrong but did not stop the mount.
    bool Mount(bool Quiet) override;
    std::string MountError;
    bool BootBlank = false; // the last Mount found sector 0 all zeros
    const std::vector<std::string>& Warnings() const;

    // A lost file's bytes as a plan: Bytes what its runs hold of its size (no clusters).
    ExFATReadPlan LostPlan(const TExFATFile& File) const;
    // Reads Length bytes at Position of a lost file from its runs; bytes past its valid data
    // length are zeros. False when a read failed (zeros in its place).
    bool ReadLost(const TExFATFile& File, uint64_t Position, void* Buffer, size_t Length);
    bool ReadLost(const ExFATEntrySet& Set, const std::vector<ExFATByteRun>& Runs, uint64_t Position, void* Buffer,
                  size_t Length);
    // How the node's data is read with the drive's ReadChoice: a deleted folder's children
    // and a deleted entry are read as deleted. Automatic plans of deleted entries keep clear
    // of the clusters the other deleted entry sets claim (ExFATDeletedClaims).
    ExFATReadPlan PlanOf(const ExFATEntrySet& Set, ExFATReadPlan::Choice Choice);
    // Judges an entry just read: a live set that failed a check, or whose clusters do not
    // cover it, is bad; a deleted one is good when its clusters are all free and cover it.
    void Judge(const ExFATEntrySet& Set, bool Deleted, uint8_t& Status, std::string& Reason);

    // The reading choices as the save's FAT list offers them, in order (the drive's own is
    // preselected).
    static std::vector<std::pair<ExFATReadPlan::Choice, std::string>> ChoiceList();

    // What the save, the viewer and the preview read through (ExFATSave.cpp): the choices of
    // ChoiceList, each the value of its ExFATReadPlan::Choice.
    std::vector<std::string> ReadingChoices() const override;
    uint8_t ChoiceOfIndex(int Index) const override;
    int IndexOfOption(uint8_t Option) const override;
    int PresetChoiceIndex(bool WholeChains) const override;
    std::unique_ptr<FileReader> OpenReader(const TCustomFile& File, uint8_t Choice) override;
    // DataLength when the first cluster lies in the heap; a lost file: what its runs hold.
    uint64_t BytesToSave(const TCustomFile& File) override;

    // The command line's info (ExFATInfo.cpp).
    std::vector<Fact> Describe() const override;
    uint64_t VolumeBytes() const override;
    uint32_t VolumeSectorBytes() const override;
    ClusterSpan Clusters() const override;
    std::string MountFailure(const std::string& Name) const override {
        return "cannot mount the exFAT volume on '" + Name + "': " + MountError;
    }
    std::vector<std::string> MountWarnings() const override { return Warnings(); }

    void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) override;
    bool FindFiles(FindDialog& Dialog) override;

private:
    std::unique_ptr<ByteSource> Source;
    // Built on the first plan of a deleted entry, for the volume mounted.
    ExFATDeletedClaims Claims;
    void CreateCategories();
};

} // namespace stickmend
