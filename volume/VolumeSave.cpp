// Saving files and folders of any volume into a folder on the Linux side: the copy of one
// file, the save of one file and of one folder with their replace prompts, and the Save
// command over the list's selection. What differs per volume type (how a file's bytes are
// read, the reading choices, names and times) comes through TCustomDrive, TCustomFile and
// TCustomDirectory.
#include "volume/DataSink.h"
#include "volume/FileFilter.h"
#include "volume/FileReader.h"
#include "volume/SaveReport.h"
#include "volume/SaveTarget.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"
#include "sector/Log.h"
#include "sector/SystemHelpers.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "ui/FolderChooser.h"
#include "ui/ListView.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace stickmend {

namespace {

constexpr uint32_t ChunkBytes = 65536;

// The status line of the file being copied: the path shortened to Limit characters the way
// display paths are, with '/' as the separator.
std::string ShortenTargetPath(const std::string& Path, int Limit) {
    std::string Display = Path;
    std::replace(Display.begin(), Display.end(), '/', '\\');
    std::string Short = ShortenPath(Display, Limit);
    std::replace(Short.begin(), Short.end(), '\\', '/');
    return Short;
}

std::string Printf(const char* Format, const std::string& A) {
    int N = std::snprintf(nullptr, 0, Format, A.c_str());
    std::string Out(N > 0 ? static_cast<size_t>(N) : 0, '\0');
    std::snprintf(Out.data(), Out.size() + 1, Format, A.c_str());
    return Out;
}

std::string Printf(const char* Format, const std::string& A, const std::string& B) {
    int N = std::snprintf(nullptr, 0, Format, A.c_str(), B.c_str());
    std::string Out(N > 0 ? static_cast<size_t>(N) : 0, '\0');
    std::snprintf(Out.data(), Out.size() + 1, Format, A.c_str(), B.c_str());
    return Out;
}

bool IsRealFolder(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// A file (anything but a folder) exists at Path; a dangling symbolic link counts.
bool FileExists(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

// Anything (a file, a folder, a link, dangling or not) stands at Path.
bool AnythingAt(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0;
}

// The first name "stem (n).ext" (n = 2, 3, ...) that nothing in Folder takes, for a file
// whose name Clean is taken. The extension is what follows the last dot that is not the
// name's first character. The number to try next is remembered per name, so that a damaged
// folder holding thousands of entries of one name is not tried from 2 for each of them.
// A name that would pass the file system's limit (Limit bytes) loses the end of its stem, at a
// character boundary.
std::string FreeName(const std::string& Folder, const std::string& Clean, size_t Limit) {
    static std::map<std::string, uint64_t> NextNumber;
    const size_t Dot = Clean.find_last_of('.');
    const bool HasExt = Dot != std::string::npos && Dot > 0;
    const std::string Stem = HasExt ? Clean.substr(0, Dot) : Clean;
    const std::string Ext = HasExt ? Clean.substr(Dot) : std::string();
    uint64_t& N = NextNumber[Folder + Clean];
    if (N < 2)
        N = 2;
    for (;; ++N) {
        const std::string Number = " (" + std::to_string(N) + ")";
        std::string Kept = Stem;
        if (Kept.size() + Number.size() + Ext.size() > Limit && Limit > Number.size() + Ext.size()) {
            size_t Cut = Limit - Number.size() - Ext.size();
            while (Cut > 0 && (static_cast<uint8_t>(Kept[Cut]) & 0xC0) == 0x80)
                --Cut;
            Kept.erase(Cut);
        }
        std::string Candidate = Kept + Number + Ext;
        if (!AnythingAt(Folder + Candidate)) {
            ++N;
            return Candidate;
        }
    }
}

void ReportOutcome(TCustomDrive& Drive, const TNode& Entry, const std::string& Target, uint64_t Bytes,
                   SaveOutcome Outcome, int Error = 0) {
    if (Drive.Report)
        Drive.Report->Saved(Entry, Target, Bytes, Outcome, Error);
}

// The nearest existing folder at or above Folder: the one whose file system receives the
// file. A folder that could not be created leaves its files to fail as target errors rather
// than to fail the free-space test.
std::string ExistingFolder(std::string Folder) {
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    struct stat St;
    while (!Folder.empty() && ::stat(Folder.c_str(), &St) != 0) {
        size_t Slash = Folder.find_last_of('/');
        if (Slash == std::string::npos)
            return ".";
        Folder.erase(Slash == 0 ? 1 : Slash);
    }
    return Folder.empty() ? std::string(".") : Folder;
}

// The directories entered while one selected folder is saved, and how deep the save now is.
// A directory met a second time (a loop back to a folder above, or folders of a damaged
// volume that share their clusters) is made but not entered again, so that a save is never
// longer than the volume's directories. User-interface thread only, like every save.
struct FolderWalk {
    unsigned Depth = 0;
    std::set<uint64_t> Entered;
};
FolderWalk& CurrentWalk() {
    static FolderWalk Walk;
    return Walk;
}

// How many of the folders being saved could not be made (or stand inside one that could not).
// Inside such a folder nothing is created or written: whatever stands at its name (a file, a
// symbolic link to a folder elsewhere) is not ours, and the paths below it would lead through
// it. Its files and folders fail as target errors instead.
unsigned& UnusableFolders() {
    static unsigned Count = 0;
    return Count;
}

// The category a node lies in: the top of its Parent chain. Search hits are copies whose
// Parent is "Searched Files", so they lie there.
const TCustomDirectory* CategoryOf(TNode* Node) {
    const TCustomDirectory* D = nullptr;
    if (auto* F = dynamic_cast<TCustomFile*>(Node))
        D = F->Parent;
    else
        D = dynamic_cast<TCustomDirectory*>(Node);
    // No chain is longer than the nodes in memory; the bound only guards against a cycle.
    for (int Guard = 0; D && D->Parent && Guard < 1 << 20; ++Guard)
        D = D->Parent;
    return D;
}

// Hides the progress window when the command ends, however it ends; the view enables the
// main window again when the window goes.
struct HideOnExit {
    TStatusDialog& Dialog;
    ~HideOnExit() { Dialog.Hide(); }
};

} // namespace

bool CopyFileData(FileReader& Reader, DataSink& Sink, TStatusDialog* Progress, uint64_t& Bytes) {
    Bytes = 0;
    // An empty file is copied as an empty file: there is nothing to read, and nothing failed.
    if (Reader.Size() == 0)
        return true;
    std::vector<uint8_t> Buffer(ChunkBytes);
    bool ReadOK = false;
    uint32_t Got = 0, Written = 0;
    do {
        ReadOK = Reader.Read(Buffer.data(), ChunkBytes, Got);
        if (Progress) {
            Progress->StepSize = static_cast<int32_t>(Got);
            Progress->StepProgress();
            // The Cancel button is heard while a large file is copied.
            if (Progress->RefreshDue())
                PumpMessages();
        }
        Written = ReadOK ? Sink.Write(Buffer.data(), Got) : 0;
        Bytes += Written;
        // A read that failed ends the file after the bytes delivered (zeros for the sector
        // that failed): the copy stops there instead of asking about every sector that follows.
    } while (!(Written == 0 || !ReadOK || Got < 4 || Reader.Ended() || (Progress && Progress->Cancelled)));
    return ReadOK;
}

bool TCustomFile::SaveToFile(const std::string& Folder, uint8_t Choice, TStatusDialog* Progress,
                             const std::string& AsName) {
    if (!Drive)
        return false;
    TCustomDrive& D = *Drive;
    std::unique_ptr<FileReader> Reader = D.OpenReader(*this, Choice);
    if (!Reader)
        return false;
    const std::string Target = Folder + (AsName.empty() ? SaveTarget::CleanName(ShownName()) : AsName);
    const std::string Note = Reader->Note();
    if (!Note.empty()) {
        D.NoteSaved(Target, Note);
        if (D.Report)
            D.Report->Noted(*this, Target, Note);
    }
    // An entry whose first cluster is not a cluster of the volume gives nothing: no file is
    // made for it (junk read as an entry would otherwise be saved as a file of zeros).
    if (Reader->NoClusters()) {
        Log("SaveToFile: " + Target + ": " + Note, 1);
        ReportOutcome(D, *this, Target, 0, SaveOutcome::NoClusters);
        return false;
    }
    if (Progress) {
        Progress->UpdateTexts("Save...", "file: " + ShortenTargetPath(Target, 30), "", "", "");
        PumpMessages();
    }
    SaveTarget Out(Target, UnusableFolders() > 0);

    // The warning of a file whose data could not be read.
    auto SourceUnreadable = [&] {
        ShowMessage("Warning",
                    "Cannot read source file! (Drive:" + (D.Device ? D.Device->Description : std::string()) +
                        ", cluster:" + std::to_string(StartCluster()) + ", size: " + std::to_string(ByteSize()) + ")",
                    MessageIcon::Warning);
        if (Progress)
            Progress->ResetEstimate();
    };

    uint64_t Bytes = 0;
    const bool ReadOK = CopyFileData(*Reader, Out, Progress, Bytes);
    // A read answered Abort (or failing where nobody can be asked) ended the file before its
    // size: what was written is not the file, and it is removed like a file that could not be
    // read at all. Ignore keeps a file whole, with zeros for the sectors that failed.
    const bool Whole = ReadOK && !Reader->Ended();
    if (!Whole) {
        if (ReadOK)
            Log("SaveToFile: " + Target + ": a read failed after " + std::to_string(Bytes) + " of " +
                    std::to_string(ByteSize()) + " bytes; the file is removed",
                1);
        SourceUnreadable();
    }

    const bool Cancelled = Progress && Progress->Cancelled;
    timespec Modified;
    if (Whole && !Cancelled && ModifiedTime(Modified))
        Out.SetTime(Modified);
    Out.Close();
    if (!Whole || Cancelled)
        Out.Delete();
    if (Out.Failed()) {
        Log("SaveToFile: " + Target + ": error " + std::to_string(Out.ErrorCode()), 1);
        Out.Delete();
        ShowMessageDetailed("Warning", "Cannot write file: " + Target + "!", std::strerror(Out.ErrorCode()),
                            MessageIcon::Warning);
        if (Progress)
            Progress->ResetEstimate();
        ReportOutcome(D, *this, Target, 0, Cancelled ? SaveOutcome::Cancelled : SaveOutcome::TargetFailed,
                      Out.ErrorCode());
        return false;
    }
    const uint32_t Unread = Reader->UnreadSectors();
    const SaveOutcome Outcome = Cancelled    ? SaveOutcome::Cancelled
                                : !Whole     ? SaveOutcome::Unreadable
                                : Unread > 0 ? SaveOutcome::Incomplete
                                             : SaveOutcome::Written;
    if (Outcome == SaveOutcome::Incomplete && D.Report)
        D.Report->Unread(*this, Target, Unread);
    // A cancelled or unreadable file was removed: nothing of it stays written.
    const bool Kept = Outcome == SaveOutcome::Written || Outcome == SaveOutcome::Incomplete;
    ReportOutcome(D, *this, Target, Kept ? Bytes : 0, Outcome);
    return Outcome == SaveOutcome::Written;
}

bool TCustomDrive::SaveFile(TCustomFile& File, const std::string& Folder, bool& ReplaceFiles,
                            TStatusDialog* Progress, uint8_t Choice) {
    const std::string Shown = File.ShownName();
    const std::string Clean = SaveTarget::CleanName(Shown);
    // A long name of 255 characters takes up to 765 bytes in UTF-8: more than a Linux file
    // system takes. It is shortened to fit, keeping its extension.
    const size_t Limit = SaveTarget::NameLimit(Folder);
    std::string AsName = SaveTarget::FitName(Clean, Limit);
    std::string Target = Folder + AsName;
    // Inside a folder that could not be made the file fails as a target error: nothing there
    // is asked about or measured.
    const bool Unusable = UnusableFolders() > 0;
    const bool KeepBoth = !Unusable && KeepBothOnSave && AnythingAt(Target);
    if (KeepBoth) {
        // Both are kept: two deleted files whose names differ only in the first letter
        // ("IMG_0005.JPG", "_MG_0005.JPG") are shown, and saved, under the same name.
        AsName = FreeName(Folder, AsName, Limit);
        Target = Folder + AsName;
    }
    if (Clean.size() > Limit && Report)
        Report->Shortened(File, Target);
    if (!KeepBoth && !Unusable && !ReplaceFiles && FileExists(Target)) {
        MessageResult R = ShowMessage(
            "Confirm",
            Printf("There is a file with the same name in the folder: '%s'.", Target) + "\r\rDo you want to replace this file?",
            MessageIcon::Question, MessageButtons::YesNoAll);
        if (Progress)
            Progress->ResetEstimate();
        if (R == MessageResult::No) {
            ReportOutcome(*this, File, Target, 0, SaveOutcome::Skipped);
            return true;
        }
        if (R == MessageResult::All)
            ReplaceFiles = true;
    }

    // The free-space test asks the file system that receives the file; a network file system
    // answers unreliably and is not asked.
    const std::string Receiving = ExistingFolder(Folder);
    const uint64_t Needed = BytesToSave(File);
    uint64_t Free = 0;
    if (!Unusable && Needed > 0 && !IsNetworkFileSystem(Receiving) && (Free = GetDiskFree(Receiving)) < Needed) {
        ShowMessageDetailed("Error", Printf("Cannot save file %s: not enough space on %s.", Shown, Receiving),
                            std::to_string(Needed) + " bytes are needed, " +
                                std::to_string(Free) + " bytes are free.",
                            MessageIcon::Error);
        ReportOutcome(*this, File, Target, 0, SaveOutcome::NoSpace, ENOSPC);
        return false;
    }
    File.SaveToFile(Folder, Choice, Progress, AsName);
    return true;
}

bool TCustomDrive::SaveFolder(TCustomDirectory& Directory, const std::string& Folder, bool& ReplaceFiles,
                              bool& ReplaceFolders, TStatusDialog* Progress, uint8_t Choice, bool Recursive,
                              bool DeletedOnly, bool WithDeleted) {
    if (Progress && Progress->Cancelled)
        return false;
    const std::string Shown = Directory.ShownName();
    const std::string Clean = SaveTarget::CleanName(Shown);
    const size_t Limit = SaveTarget::NameLimit(Folder);
    const std::string Path = Folder + SaveTarget::FitName(Clean, Limit);
    if (Clean.size() > Limit && Report)
        Report->Shortened(Directory, Path);
    // A path this long cannot be made, nor anything in it: the folder is reported once and
    // not entered, which also bounds how deep a save of a damaged volume goes.
    if (Path.size() >= PATH_MAX) {
        ShowMessageDetailed("Warning", "Cannot create folder: " + Path + "!", std::strerror(ENAMETOOLONG),
                            MessageIcon::Warning);
        ReportOutcome(*this, Directory, Path, 0, SaveOutcome::FolderFailed, ENAMETOOLONG);
        return true;
    }

    // Only a real folder is taken as a folder: a symbolic link or a file at the name, or any
    // name inside a folder that could not be made, makes this folder unusable.
    bool Usable = UnusableFolders() == 0 && IsRealFolder(Path);
    if (!Usable) {
        Usable = UnusableFolders() == 0 && ::mkdir(Path.c_str(), 0777) == 0;
        if (!Usable) {
            const int Error = UnusableFolders() > 0 ? ENOTDIR : errno;
            ShowMessageDetailed("Warning", "Cannot create folder: " + Path + "!", std::strerror(Error),
                                MessageIcon::Warning);
            ReportOutcome(*this, Directory, Path, 0, SaveOutcome::FolderFailed, Error);
        }
    } else if (!ReplaceFolders && !KeepBothOnSave) {
        MessageResult R = ShowMessage(
            "Confirm", Printf("There is a folder with the same name: '%s'.", Shown) + "\r\r" + "Do you want to replace the files in it?",
            MessageIcon::Question, MessageButtons::YesNoAll);
        if (Progress)
            Progress->ResetEstimate();
        if (R == MessageResult::No) {
            ReplaceFiles = false;
            return false;
        }
        if (R == MessageResult::Yes) {
            ReplaceFiles = true;
        } else if (R == MessageResult::All) {
            ReplaceFolders = true;
            ReplaceFiles = true;
        }
    }

    FolderWalk& Walk = CurrentWalk();
    if (Walk.Depth == 0)
        Walk.Entered.clear();
    uint64_t Key = 0;
    if (Directory.ContentKey(Key) && !Walk.Entered.insert(Key).second) {
        Log("SaveFolder: " + Path + " repeats a directory already saved; not entered", 1);
        return true;
    }
    ++Walk.Depth;
    if (!Usable)
        ++UnusableFolders();

    const bool ReadHere = !Directory.Children;
    if (ReadHere)
        Directory.ReadDirectory(WithDeleted, DeletedOnly);
    if (Progress)
        Progress->ResetEstimate();

    bool Result = true;
    if (Directory.Children) {
        for (auto& Child : *Directory.Children) {
            if (auto* F = dynamic_cast<TCustomFile*>(Child.get())) {
                if (!SaveFilter || SaveFilter->Accepts(*F))
                    Result = SaveFile(*F, Path + "/", ReplaceFiles, Progress, Choice);
            } else if (auto* Sub = dynamic_cast<TCustomDirectory*>(Child.get()); Sub && Recursive) {
                Result = SaveFolder(*Sub, Path + "/", ReplaceFiles, ReplaceFolders, Progress, Choice, Recursive,
                                    DeletedOnly, WithDeleted);
            }
            if ((Progress && Progress->Cancelled) || !Result)
                break;
        }
    }
    if (ReadHere && Directory.Children) {
        Directory.Clear();
        Directory.Children.reset();
    }
    --Walk.Depth;
    if (!Usable)
        --UnusableFolders();

    // After its files, whose writing changed it: the folder gets the entry's time.
    timespec Modified;
    if (Usable && IsRealFolder(Path) && Directory.ModifiedTime(Modified))
        SaveTarget::SetPathTime(Path, Modified);
    return Result;
}

void TCustomDrive::SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) {
    Chooser.ComboBoxFAT.Clear();
    for (const std::string& Text : ReadingChoices())
        Chooser.ComboBoxFAT.Add(Text);

    std::vector<TNode*> Selected;
    for (ListItem* Item : List.SelectedItems())
        if (Item && Item->Data())
            Selected.push_back(Item->Data());

    // The list shows the children of the tree's selected node, so the category of a selected
    // item is the category that node lies in. Deleted entries have lost their chains, and
    // lost entries never had one.
    const TCustomDirectory* Category = Selected.empty() ? nullptr : CategoryOf(Selected.front());
    const bool DeletedMode = Category && Category == DeletedFiles.get();
    const bool LostMode = Category && Category == LostFiles.get();
    Chooser.ComboBoxFAT.ItemIndex = PresetChoiceIndex(!DeletedMode && !LostMode);

    if (!Chooser.Execute())
        return;
    const uint8_t Choice = ChoiceOfIndex(Chooser.FatChoice);
    // A Linux path is not cut at 255 characters: a shorter path would name another folder.
    std::string Folder = Chooser.Folder;
    if (Folder.empty() || Folder.back() != '/')
        Folder += '/';

    // The list's filter holds for the whole save; the report hears of it once.
    const FileFilter* Filter = List.Filter();
    SaveFilter = Filter && Filter->Active() ? Filter : nullptr;
    struct FilterOff {
        const FileFilter*& Filter;
        ~FilterOff() { Filter = nullptr; }
    } Off{SaveFilter};
    if (SaveFilter && Report)
        Report->Filtered(SaveFilter->Describe());

    Progress.Setup("Save files...", "Saving...", "", "", "", true, true);
    Progress.Show();
    HideOnExit Hide{Progress};

    uint64_t Total = 0; // the bar's count is 32-bit: a selection of 4 GiB or more wraps
    for (TNode* Node : Selected) {
        if (Progress.Cancelled)
            break;
        if (auto* F = dynamic_cast<TCustomFile*>(Node)) {
            if (!SaveFilter || SaveFilter->Accepts(*F))
                Total += BytesToSave(*F);
        } else if (auto* D = dynamic_cast<TCustomDirectory*>(Node)) {
            D->ForEachEntry(
                [this, &Progress, &Total](TNode& Child, intptr_t) {
                    if (Child.IsDirectory()) {
                        PumpMessages();
                        return !Progress.Cancelled;
                    }
                    if (auto* CF = dynamic_cast<TCustomFile*>(&Child); CF && (!SaveFilter || SaveFilter->Accepts(*CF)))
                        Total += BytesToSave(*CF);
                    return !Progress.Cancelled;
                },
                DeletedMode, 0, true, DeletedMode);
        }
    }
    Progress.MaxProgress = static_cast<uint32_t>(Total);
    Progress.RefreshInterval = 0;

    if (Progress.Cancelled)
        return;
    bool ReplaceFiles = false, ReplaceFolders = false;
    SaveNotes.clear();
    // The summary comes after the progress window has gone, whatever ends the save.
    struct ShowNotes {
        TCustomDrive& Drive;
        TStatusDialog& Progress;
        ~ShowNotes() {
            if (Drive.SaveNotes.empty())
                return;
            Progress.Hide();
            ShowMessage("Save", Drive.SaveNotesText(), MessageIcon::Information);
            Drive.SaveNotes.clear();
        }
    } Notes{*this, Progress};
    for (TNode* Node : Selected) {
        bool Result = true;
        if (auto* F = dynamic_cast<TCustomFile*>(Node)) {
            if (!SaveFilter || SaveFilter->Accepts(*F))
                Result = SaveFile(*F, Folder, ReplaceFiles, &Progress, Choice);
        } else if (auto* D = dynamic_cast<TCustomDirectory*>(Node)) {
            Result = SaveFolder(*D, Folder, ReplaceFiles, ReplaceFolders, &Progress, Choice, true, DeletedMode,
                                DeletedMode);
        }
        if (!Result || Progress.Cancelled)
            break;
    }
    // The save is done when what it wrote is on the disk, whatever ended it: the files kept
    // (a cancelled file is removed) are written out once, at the end.
    SaveTarget::FinishSave(Folder, &Progress);
}

void TCustomDrive::NoteSaved(const std::string& Target, const std::string& Note) {
    SaveNotes.emplace_back(Target, Note);
}

std::string TCustomDrive::SaveNotesText() const {
    constexpr size_t MaxListed = 20;
    const size_t N = SaveNotes.size();
    std::string Text = N == 1 ? std::string("1 file was saved with bytes that did not come from its own clusters, "
                                            "or was not saved:")
                              : std::to_string(N) + " files were saved with bytes that did not come from their own "
                                                    "clusters, or were not saved:";
    for (size_t I = 0; I < N && I < MaxListed; ++I)
        Text += "\r\n" + SaveNotes[I].first + ": " + SaveNotes[I].second;
    if (N > MaxListed)
        Text += "\r\n... and " + std::to_string(N - MaxListed) + " more";
    return Text;
}

} // namespace stickmend
