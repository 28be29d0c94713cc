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
class SaveReport;
class TExFATFile;
class TExFATDirectory;
struct ExFATEntrySet;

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
    // The lost-data scan sizes found files by their format's end; off, every one gets the
    // default size of lost files.
    bool FindFileEnds = true;

    // Volume sectors of 512 bytes through the device.
    bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) override;
    VolumeType Type() const override;
    // One FAT: the chains a deleted file's reading choice may follow.
    uint8_t NumberOfFATs() const override;
    // "auto", "no" (consecutive), "1" (the FAT), "free" (free clusters only).
    std::vector<ReadingChoice> ReadingChoices() const override;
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
    // How the node's data is read with the drive's ReadChoice: a deleted folder's children
    // and a deleted entry are read as deleted. Automatic plans of deleted entries keep clear
    // of the clusters the other deleted entry sets claim (ExFATDeletedClaims).
    ExFATReadPlan PlanOf(const ExFATEntrySet& Set, ExFATReadPlan::Choice Choice);
    // Judges an entry just read: a live set that failed a check, or whose clusters do not
    // cover it, is bad; a deleted one is good when its clusters are all free and cover it.
    void Judge(const ExFATEntrySet& Set, bool Deleted, uint8_t& Status, std::string& Reason);

    // Saving files and folders into a folder of the Linux side. Folder ends with '/'. False
    // stops the whole save. Report and KeepBothOnSave as for FAT volumes.
    SaveReport* Report = nullptr;
    bool KeepBothOnSave = false;
    bool SaveFile(TExFATFile& File, const std::string& Folder, bool& ReplaceFiles, TStatusDialog* Progress,
                  ExFATReadPlan::Choice Choice);
    bool SaveFolder(TExFATDirectory& Directory, const std::string& Folder, bool& ReplaceFiles,
                    bool& ReplaceFolders, TStatusDialog* Progress, ExFATReadPlan::Choice Choice,
                    bool Recursive, bool DeletedOnly, bool WithDeleted);
    // Writes the file's bytes as the plan reads them to Target, with its modification time;
    // false when a read failed (the file is removed) or the target failed.
    bool CopyFile(TExFATFile& File, const std::string& Target, TStatusDialog* Progress,
                  ExFATReadPlan::Choice Choice);
    // The reading choices as the save's FAT list offers them, in order (the drive's own is
    // preselected).
    static std::vector<std::pair<ExFATReadPlan::Choice, std::string>> ChoiceList();

    void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) override;
    void BuildTree(TreeView& Tree) override;
    void SetupColumns(ListView& List) override;
    bool FindFiles(FindDialog& Dialog) override;
    void SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) override;

private:
    std::unique_ptr<ByteSource> Source;
    // Built on the first plan of a deleted entry, for the volume mounted.
    ExFATDeletedClaims Claims;
    void CreateCategories();
};

} // namespace stickmend
