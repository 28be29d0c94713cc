// Saving files and folders of a volume into a folder on the Linux side: the copy of one
// file, and the save of one file and of one folder with their replace prompts.
#include "fat/DisplayName.h"
#include "fat/FileFilter.h"
#include "volume/SaveReport.h"
#include "fat/SaveTarget.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"
#include "ui/MessageBox.h"
#include "sector/SystemHelpers.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>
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

void ReportOutcome(TFATdrive& Drive, const TNode& Entry, const std::string& Target, uint64_t Bytes,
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
    std::set<std::pair<uint32_t, int32_t>> Entered;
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

} // namespace

bool TFATFile::SaveToFile(const std::string& Folder, uint8_t FATChoice, TStatusDialog* Progress,
                          const std::string& AsName) {
    auto* D = dynamic_cast<TFATdrive*>(Drive);
    if (!D)
        return false;
    ChainCursor Cursor;
    const ReadPlan Plan = D->OpenFile(*this, FATChoice, Cursor);
    const std::string Target = Folder + (AsName.empty() ? SaveTarget::CleanName(DisplayName(Name)) : AsName);
    if (!Plan.Note.empty()) {
        D->NoteSaved(Target, Plan.Note);
        if (D->Report)
            D->Report->Noted(*this, Target, Plan.Note);
    }
    // An entry whose first cluster is not a cluster of the volume gives nothing: no file is
    // made for it (junk read as an entry would otherwise be saved as a file of zeros).
    if (Size > 0 && !D->FirstClusterOfVolume(FirstCluster)) {
        Log("SaveToFile: " + Target + ": " + Plan.Note, 1);
        ReportOutcome(*D, *this, Target, 0, SaveOutcome::NoClusters);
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
                    "Cannot read source file! (Drive:" + (D->Device ? D->Device->Description : std::string()) +
                        ", cluster:" + std::to_string(FirstCluster) + ", size: " + std::to_string(Size) + ")",
                    MessageIcon::Warning);
        if (Progress)
            Progress->ResetEstimate();
    };

    uint64_t Bytes = 0;
    const bool ReadOK = CopyData(Cursor, Out, FATChoice, Progress, Bytes);
    // A read answered Abort (or failing where nobody can be asked) ended the file before its
    // size: what was written is not the file, and it is removed like a file that could not be
    // read at all. Ignore keeps a file whole, with zeros for the sectors that failed.
    const bool Whole = ReadOK && !Cursor.Ended;
    if (!Whole) {
        if (ReadOK)
            Log("SaveToFile: " + Target + ": a read failed after " + std::to_string(Bytes) + " of " +
                    std::to_string(Size) + " bytes; the file is removed",
                1);
        SourceUnreadable();
    }

    const bool Cancelled = Progress && Progress->Cancelled;
    if (Whole && !Cancelled)
        Out.SetFatTime(Date, Time);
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
        ReportOutcome(*D, *this, Target, 0, Cancelled ? SaveOutcome::Cancelled : SaveOutcome::TargetFailed,
               Out.ErrorCode());
        return false;
    }
    const SaveOutcome Outcome = Cancelled                  ? SaveOutcome::Cancelled
                                : !Whole                   ? SaveOutcome::Unreadable
                                : Cursor.UnreadSectors > 0 ? SaveOutcome::Incomplete
                                                           : SaveOutcome::Written;
    if (Outcome == SaveOutcome::Incomplete && D->Report)
        D->Report->Unread(*this, Target, Cursor.UnreadSectors);
    // A cancelled or unreadable file was removed: nothing of it stays written.
    const bool Kept = Outcome == SaveOutcome::Written || Outcome == SaveOutcome::Incomplete;
    ReportOutcome(*D, *this, Target, Kept ? Bytes : 0, Outcome);
    return Outcome == SaveOutcome::Written;
}

bool TFATFile::CopyData(ChainCursor& Cursor, DataSink& Sink, uint8_t FATChoice, TStatusDialog* Progress,
                        uint64_t& Bytes) {
    Bytes = 0;
    auto* D = dynamic_cast<TFATdrive*>(Drive);
    // An empty file is copied as an empty file: there is nothing to read, and nothing failed.
    if (Size == 0)
        return true;
    if (!D)
        return false;
    std::vector<uint8_t> Buffer(ChunkBytes);
    bool ReadOK = false;
    uint32_t Got = 0, Written = 0;
    do {
        ReadOK = D->ReadChain(Cursor, ChunkBytes, Got, FATChoice, Buffer.data());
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
    } while (!(Written == 0 || !ReadOK || Got < 4 || Cursor.Ended || (Progress && Progress->Cancelled)));
    return ReadOK;
}

bool TFATdrive::SaveFile(TFATFile& File, const std::string& Folder, bool& ReplaceFiles,
                         TStatusDialog* Progress, uint8_t FATChoice) {
    const std::string Shown = DisplayName(File.Name);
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
    // An entry whose first cluster is no cluster of the volume gives nothing, and needs no space.
    const std::string Receiving = ExistingFolder(Folder);
    const uint32_t Needed = FirstClusterOfVolume(File.FirstCluster) ? ReadableSize(File.Size) : 0;
    uint64_t Free = 0;
    if (!Unusable && Needed > 0 && !IsNetworkFileSystem(Receiving) && (Free = GetDiskFree(Receiving)) < Needed) {
        ShowMessageDetailed("Error", Printf("Cannot save file %s: not enough space on %s.", Shown, Receiving),
                            std::to_string(Needed) + " bytes are needed, " +
                                std::to_string(Free) + " bytes are free.",
                            MessageIcon::Error);
        ReportOutcome(*this, File, Target, 0, SaveOutcome::NoSpace, ENOSPC);
        return false;
    }
    File.SaveToFile(Folder, FATChoice, Progress, AsName);
    return true;
}

bool TFATdrive::SaveFolder(TFATDirectory& Directory, const std::string& Folder, bool& ReplaceFiles,
                           bool& ReplaceFolders, TStatusDialog* Progress, uint8_t FATChoice,
                           bool Recursive, bool DeletedOnly, bool WithDeleted) {
    if (Progress && Progress->Cancelled)
        return false;
    const std::string Shown = DisplayName(Directory.Name);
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
    if (!Walk.Entered.insert({Directory.FirstCluster, Directory.FirstSector}).second) {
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
            if (auto* F = dynamic_cast<TFATFile*>(Child.get())) {
                if (!SaveFilter || SaveFilter->Accepts(*F))
                    Result = SaveFile(*F, Path + "/", ReplaceFiles, Progress, FATChoice);
            } else if (auto* Sub = dynamic_cast<TFATDirectory*>(Child.get()); Sub && Recursive) {
                Result = SaveFolder(*Sub, Path + "/", ReplaceFiles, ReplaceFolders, Progress, FATChoice,
                                    Recursive, DeletedOnly, WithDeleted);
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
    if (Usable && IsRealFolder(Path))
        SaveTarget::SetPathFatTime(Path, Directory.Date, Directory.Time);
    return Result;
}

} // namespace stickmend
