#pragma once
#include "volume/ReadingChoice.h"
#include "volume/VolumeType.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stickmend {

class TDevice;
class TCustomDirectory;
class TStatusDialog;
class TreeView;
class ListView;
class FindDialog;
class ClusterDialog;
class FolderChooser;
class SaveReport;
class FileFilter;
class FileReader;
class TCustomFile;

// A volume as the browser, the command line and the detection see it; each volume type
// implements it (TFATdrive for FAT12, FAT16 and FAT32).
class TCustomDrive {
public:
    virtual ~TCustomDrive();

    TDevice* Device = nullptr; // not owned
    std::string VolumeLabel;
    uint8_t StateFlags = 0;    // bit of value 4: the FAT looks unused
    int32_t BootSector = 0;    // device sector of the boot sector
    int32_t SectorOffset = 0;  // device sector of volume sector 0
    uint32_t SectorCount = 0;  // sectors of the partition as detection found it
    uint64_t SourceSectors = 0; // set by the opener before Mount: the source's sectors from the
                                // volume's sector 0 on; 0 = not known
    // How files are read: 0 = their clusters taken as consecutive, k = the chains of FAT copy
    // k, a type's own values beyond (TFATdrive::FreeClustersChoice).
    uint8_t FATCopy = 0;
    bool SkipBadClusters = false; // read only by the lost-data scan
    // The lost-data scan sizes found files by their format's end (and, on FAT, leaves out hits
    // inside the files it knows); off, every found file gets the default size of lost files.
    // Read only by the scan.
    bool FindFileEnds = true;
    // The volume sector the mounted boot sector was read from: 0 for the volume's own, else
    // the backup that Mount fell back on because its own failed the mount checks.
    uint32_t BootRecordSector = 0;
    bool BootFromBackup() const { return BootRecordSector != 0; }
    // Receives the outcome of each file a save writes; none: nobody listens.
    SaveReport* Report = nullptr;
    // A file whose name is taken in the target folder is written under the first free name
    // "name (2).ext", "name (3).ext", ... instead of asking, and an existing folder is entered
    // without asking.
    bool KeepBothOnSave = false;
    // While SaveSelected runs: the list's filter when it is active (files it does not accept
    // are not saved, from folders or selected), else none.
    const FileFilter* SaveFilter = nullptr;
    // The save's summary of files whose bytes did not all come from their own clusters
    // (FileReader::Note): SaveSelected starts it empty and shows it, when it holds any, in one
    // message box (caption "Save") after the last file; the window and the CLI both show it.
    std::vector<std::pair<std::string, std::string>> SaveNotes; // (target, note)
    void NoteSaved(const std::string& Target, const std::string& Note);
    std::string SaveNotesText() const;
    std::unique_ptr<TCustomDirectory> AllFiles;
    std::unique_ptr<TCustomDirectory> DeletedFiles;
    std::unique_ptr<TCustomDirectory> LostFiles;
    std::unique_ptr<TCustomDirectory> SearchedFiles;

    // The volume's file system, as its mounted boot sector tells it; None before a mount
    // that succeeded. Front ends ask this, never the type's own fields.
    virtual VolumeType Type() const = 0;
    // The FAT copies the volume keeps (the reading choices a front end offers besides
    // consecutive clusters).
    virtual uint8_t NumberOfFATs() const = 0;
    // The values of FATCopy this volume type reads by, in the order the drive dialog lists
    // them; the one equal to FATCopy is the drive's own.
    virtual std::vector<ReadingChoice> DriveChoices() const = 0;
    // Whether the boot sector the last Mount read holds only zeros (no file system at all).
    virtual bool BootSectorBlank() const = 0;
    // Sector is volume-relative.
    virtual bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt) = 0;
    virtual bool Mount(bool Quiet) = 0;
    // What went wrong in the last Mount, as the command line says it of the source Name.
    virtual std::string MountFailure(const std::string& Name) const {
        return "cannot mount the volume on '" + Name + "'";
    }
    // What the last Mount found wrong without failing (a damaged main boot region read from
    // its backup), one sentence each; front ends show them as warnings.
    virtual std::vector<std::string> MountWarnings() const { return {}; }

    // One line of the volume's description (the command line's info), in the type's own terms.
    struct Fact {
        enum class Kind : uint8_t { Number, Text, Flag, Unknown };
        std::string Label; // for a reader: "bytes per cluster"
        std::string Key;   // for a machine: "bytes_per_cluster"
        Kind Type = Kind::Number;
        std::string Value; // Number: decimal digits; Text: the text's bytes; Flag: "true" or "false"
        std::string Shown; // what a reader sees
    };
    // The facts of the mounted volume after its type, in order.
    virtual std::vector<Fact> Describe() const = 0;
    // The bytes the volume counts, as its boot sector says.
    virtual uint64_t VolumeBytes() const = 0;
    // The bytes of one of the volume's own sectors (what its facts count sectors in).
    virtual uint32_t VolumeSectorBytes() const = 0;
    // The data clusters (numbered from 2) as the mounted boot sector counts them, and the ones
    // walks and the scan keep to.
    struct ClusterSpan {
        uint64_t Counted = 0;   // clusters the boot sector counts
        uint64_t Usable = 0;    // clusters 2 to Usable + 1 are read; fewer when the source ends
                                // first or the FAT has entries for fewer
        uint64_t FATEntries = 0; // clusters the FAT has entries for
        uint64_t OnSource = 0;  // clusters that lie wholly on the source
    };
    virtual ClusterSpan Clusters() const = 0;
    // Decodes a picture the lost-data scan left "not decoded" (FoundPictureNotDecoded) and sets
    // its status; false when File had no such status.
    virtual bool DecodeFoundPicture(TCustomFile& File) {
        (void)File;
        return false;
    }
    // Decodes the pictures under Folder that the lost-data scan left "not decoded"; the count
    // decoded. None for a type whose scan decodes as it goes.
    virtual size_t DecodeFoundPictures(TCustomDirectory& Folder) {
        (void)Folder;
        return 0;
    }
    virtual void ScanLostData(TStatusDialog& Progress, ClusterDialog& Range) = 0;
    // Adds the four category nodes ("All files", "Deleted files", "Lost files", "Searched
    // files") to the tree, each marked as having children when it has subfolders.
    virtual void BuildTree(TreeView& Tree);
    // The folder whose deleted subfolders the "Deleted files" node shows when the tree is built.
    virtual TCustomDirectory* DeletedTreeRoot() { return DeletedFiles.get(); }
    virtual void SetupColumns(ListView& List);
    virtual bool FindFiles(FindDialog& Dialog) = 0;

    // Reading files (each type in its own way, behind one interface).
    // The reading choices a front end lists (the folder chooser's and the viewer's lists), in
    // order; a choice travels as its list index to ChoiceOfIndex.
    virtual std::vector<std::string> ReadingChoices() const = 0;
    // The type's own value of the reading choice at list index Index (what OpenReader and the
    // save take); an index past the list gives the type's reading of it.
    virtual uint8_t ChoiceOfIndex(int Index) const = 0;
    // The list index of a reading choice written as the command line's --fat writes it
    // (0 consecutive clusters, k the FAT copy k, FreeClustersOption the free clusters only);
    // -1 when the volume has no such choice.
    static constexpr uint8_t FreeClustersOption = 255;
    virtual int IndexOfOption(uint8_t Option) const = 0;
    // The list index preselected for the files of a view: WholeChains false for the deleted
    // and lost views, whose files have no chain of their own to follow any more.
    virtual int PresetChoiceIndex(bool WholeChains) const = 0;
    // The choice, written as --fat writes it, that the command line's deleted view reads with
    // when none is given (folders and files alike); none: the preselected one.
    virtual std::optional<uint8_t> DeletedViewOption() const { return std::nullopt; }
    // How File is read for Choice (ChoiceOfIndex): its bytes, and why some are not its own.
    virtual std::unique_ptr<FileReader> OpenReader(const TCustomFile& File, uint8_t Choice) = 0;
    // The bytes a save of File writes at the most (the free-space test and the progress):
    // nothing when its first cluster is no cluster of the volume.
    virtual uint64_t BytesToSave(const TCustomFile& File) = 0;

    // Saving files and folders into a folder of the Linux side (volume/VolumeSave.cpp), the
    // same for every volume type. Folder ends with '/'. False stops the whole save. Choice:
    // ChoiceOfIndex's value. Recursive: folders below folders too. DeletedOnly and WithDeleted:
    // how folders not read yet are read (TCustomDirectory::ReadDirectory).
    bool SaveFile(TCustomFile& File, const std::string& Folder, bool& ReplaceFiles, TStatusDialog* Progress,
                  uint8_t Choice);
    bool SaveFolder(TCustomDirectory& Directory, const std::string& Folder, bool& ReplaceFiles,
                    bool& ReplaceFolders, TStatusDialog* Progress, uint8_t Choice, bool Recursive,
                    bool DeletedOnly, bool WithDeleted);
    // The Save command: what is selected in List is saved into the folder Chooser asks for,
    // read with the reading choice chosen in its list, with progress in bytes and
    // cancellation; the summary of the notes comes last.
    void SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress);
};

} // namespace stickmend
