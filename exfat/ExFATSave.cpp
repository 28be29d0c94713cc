// Saving the files and folders of an exFAT volume into a folder on the Linux side, with
// their modification times; the same prompts, outcomes and name rules as a FAT volume's save.
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "volume/SaveReport.h"
#include "fat/SaveTarget.h"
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
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace stickmend {

namespace {

constexpr size_t ChunkBytes = 65536;

bool IsRealFolder(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool AnythingAt(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0;
}

// The first "stem (n).ext" that nothing in Folder takes.
std::string FreeName(const std::string& Folder, const std::string& Name) {
    const size_t Dot = Name.find_last_of('.');
    const bool HasExt = Dot != std::string::npos && Dot > 0;
    const std::string Stem = HasExt ? Name.substr(0, Dot) : Name;
    const std::string Ext = HasExt ? Name.substr(Dot) : std::string();
    for (uint64_t N = 2;; ++N) {
        std::string Candidate = Stem + " (" + std::to_string(N) + ")" + Ext;
        if (!AnythingAt(Folder + Candidate))
            return Candidate;
    }
}

void Report(TExFATdrive& Drive, const TNode& Entry, const std::string& Target, uint64_t Bytes, SaveOutcome Outcome,
            int Error = 0) {
    if (Drive.Report)
        Drive.Report->Saved(Entry, Target, Bytes, Outcome, Error);
}

struct HideOnExit {
    TStatusDialog& Dialog;
    ~HideOnExit() { Dialog.Hide(); }
};

} // namespace

bool TExFATdrive::CopyFile(TExFATFile& File, const std::string& Target, TStatusDialog* Progress,
                           ExFATReadPlan::Choice Choice) {
    const ExFATReadPlan Plan = File.IsLost() ? LostPlan(File) : PlanOf(File.Set, Choice);
    if (!Plan.Note.empty() && Report)
        Report->Noted(File, Target, Plan.Note);
    if (File.Set.DataLength > 0 && Plan.ClustersPlanned == 0) {
        Log("exFAT save: " + Target + ": " + Plan.Note, 1);
        ::stickmend::Report(*this, File, Target, 0, SaveOutcome::NoClusters);
        return false;
    }
    if (Progress) {
        Progress->UpdateTexts("Save...", "file: " + ShortenPath(Target, 30), "", "", "");
        PumpMessages();
    }
    SaveTarget Out(Target);
    std::vector<uint8_t> Buffer(ChunkBytes);
    uint64_t Done = 0;
    bool ReadOk = true;
    while (Done < Plan.Bytes && ReadOk && !Out.Failed() && !(Progress && Progress->Cancelled)) {
        const size_t Take = size_t(std::min<uint64_t>(ChunkBytes, Plan.Bytes - Done));
        ReadOk = File.IsLost() ? ReadLost(File, Done, Buffer.data(), Take)
                               : Volume->Read(Plan, Done, Buffer.data(), Take);
        if (!ReadOk)
            break;
        if (Out.Write(Buffer.data(), uint32_t(Take)) != Take)
            break;
        Done += Take;
        if (Progress) {
            Progress->StepSize = int32_t(Take);
            Progress->StepProgress();
            if (Progress->RefreshDue())
                PumpMessages();
        }
    }
    const bool Cancelled = Progress && Progress->Cancelled;
    if (!ReadOk) {
        ShowMessage("Warning",
                    "Cannot read source file! (Drive:" + (Device ? Device->Description : std::string()) +
                        ", cluster:" + std::to_string(File.Set.FirstCluster) + ", size: " +
                        std::to_string(File.Set.DataLength) + ")",
                    MessageIcon::Warning);
    }
    timespec Modified;
    if (ReadOk && !Cancelled && File.Set.Modified.ToTimespec(Modified))
        Out.SetTime(Modified);
    Out.Close();
    if (!ReadOk || Cancelled)
        Out.Delete();
    if (Out.Failed()) {
        Out.Delete();
        ShowMessageDetailed("Warning", "Cannot write file: " + Target + "!", std::strerror(Out.ErrorCode()),
                            MessageIcon::Warning);
        ::stickmend::Report(*this, File, Target, 0, Cancelled ? SaveOutcome::Cancelled : SaveOutcome::TargetFailed,
                            Out.ErrorCode());
        return false;
    }
    const SaveOutcome Outcome = Cancelled ? SaveOutcome::Cancelled : !ReadOk ? SaveOutcome::Unreadable : SaveOutcome::Written;
    ::stickmend::Report(*this, File, Target, Outcome == SaveOutcome::Written ? Done : 0, Outcome);
    return Outcome == SaveOutcome::Written;
}

bool TExFATdrive::SaveFile(TExFATFile& File, const std::string& Folder, bool& ReplaceFiles, TStatusDialog* Progress,
                           ExFATReadPlan::Choice Choice) {
    const std::string Clean = SaveTarget::CleanName(File.Name);
    const size_t Limit = SaveTarget::NameLimit(Folder);
    std::string AsName = SaveTarget::FitName(Clean, Limit);
    std::string Target = Folder + AsName;
    const bool KeepBoth = KeepBothOnSave && AnythingAt(Target);
    if (KeepBoth) {
        AsName = FreeName(Folder, AsName);
        Target = Folder + AsName;
    }
    if (Clean.size() > Limit && Report)
        Report->Shortened(File, Target);
    if (!KeepBoth && !ReplaceFiles && AnythingAt(Target) && !IsRealFolder(Target)) {
        MessageResult R = ShowMessage("Confirm",
                                      "There is a file with the same name in the folder: '" + Target +
                                          "'.\r\rDo you want to replace this file?",
                                      MessageIcon::Question, MessageButtons::YesNoAll);
        if (Progress)
            Progress->ResetEstimate();
        if (R == MessageResult::No) {
            ::stickmend::Report(*this, File, Target, 0, SaveOutcome::Skipped);
            return true;
        }
        if (R == MessageResult::All)
            ReplaceFiles = true;
    }
    CopyFile(File, Target, Progress, Choice);
    return !(Progress && Progress->Cancelled);
}

bool TExFATdrive::SaveFolder(TExFATDirectory& Directory, const std::string& Folder, bool& ReplaceFiles,
                             bool& ReplaceFolders, TStatusDialog* Progress, ExFATReadPlan::Choice Choice,
                             bool Recursive, bool DeletedOnly, bool WithDeleted) {
    if (Progress && Progress->Cancelled)
        return false;
    const std::string Clean = SaveTarget::CleanName(Directory.Name);
    const size_t Limit = SaveTarget::NameLimit(Folder);
    const std::string Path = Folder + SaveTarget::FitName(Clean, Limit);
    if (Clean.size() > Limit && Report)
        Report->Shortened(Directory, Path);
    if (Path.size() >= PATH_MAX) {
        ShowMessageDetailed("Warning", "Cannot create folder: " + Path + "!", std::strerror(ENAMETOOLONG),
                            MessageIcon::Warning);
        ::stickmend::Report(*this, Directory, Path, 0, SaveOutcome::FolderFailed, ENAMETOOLONG);
        return true;
    }
    if (IsRealFolder(Path)) {
        if (!ReplaceFolders && !KeepBothOnSave) {
            MessageResult R = ShowMessage("Confirm",
                                          "There is a folder with the same name: '" + Directory.Name +
                                              "'.\r\rDo you want to replace the files in it?",
                                          MessageIcon::Question, MessageButtons::YesNoAll);
            if (Progress)
                Progress->ResetEstimate();
            if (R == MessageResult::No) {
                ReplaceFiles = false;
                return false;
            }
            ReplaceFiles = true;
            if (R == MessageResult::All)
                ReplaceFolders = true;
        }
    } else if (::mkdir(Path.c_str(), 0777) != 0) {
        const int Error = errno;
        ShowMessageDetailed("Warning", "Cannot create folder: " + Path + "!", std::strerror(Error), MessageIcon::Warning);
        ::stickmend::Report(*this, Directory, Path, 0, SaveOutcome::FolderFailed, Error);
        return true;
    }

    // A folder met again below itself (clusters shared by damage) is made but not entered.
    static std::set<uint32_t> Entered;
    static unsigned Depth = 0;
    if (Depth == 0)
        Entered.clear();
    const uint32_t Key = Directory.IsRoot ? (Volume ? Volume->Boot().RootCluster : 0) : Directory.Set.FirstCluster;
    if ((Directory.Kind & 2) == 0 && !Entered.insert(Key).second) {
        Log("exFAT save: " + Path + " repeats a folder already saved; not entered", 1);
        return true;
    }
    ++Depth;
    const bool ReadHere = !Directory.Children;
    if (ReadHere)
        Directory.ReadDirectory(WithDeleted, DeletedOnly);
    bool Result = true;
    for (size_t I = 0; Result && Directory.Children && I < Directory.Children->size(); ++I) {
        TNode* Child = (*Directory.Children)[I].get();
        if (auto* F = dynamic_cast<TExFATFile*>(Child))
            Result = SaveFile(*F, Path + "/", ReplaceFiles, Progress, Choice);
        else if (auto* Sub = dynamic_cast<TExFATDirectory*>(Child); Sub && Recursive)
            Result = SaveFolder(*Sub, Path + "/", ReplaceFiles, ReplaceFolders, Progress, Choice, Recursive,
                                DeletedOnly, WithDeleted);
        if (Progress && Progress->Cancelled)
            Result = false;
    }
    if (ReadHere && Directory.Children) {
        Directory.Clear();
        Directory.Children.reset();
    }
    --Depth;
    timespec Modified;
    if (!Directory.IsRoot && Directory.Set.Modified.ToTimespec(Modified))
        SaveTarget::SetPathTime(Path, Modified);
    return Result;
}

void TExFATdrive::SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) {
    const auto Choices = ChoiceList();
    Chooser.ComboBoxFAT.Clear();
    for (const auto& C : Choices)
        Chooser.ComboBoxFAT.Add(C.second);
    Chooser.ComboBoxFAT.ItemIndex = 0;
    for (size_t I = 0; I < Choices.size(); ++I)
        if (Choices[I].first == ReadChoice())
            Chooser.ComboBoxFAT.ItemIndex = int(I);
    std::vector<TNode*> Selected;
    for (ListItem* Item : List.SelectedItems())
        if (Item && Item->Data())
            Selected.push_back(Item->Data());
    // The category of the first selected node: the top of its parent chain.
    const TCustomDirectory* Category = nullptr;
    if (!Selected.empty()) {
        if (auto* F = dynamic_cast<TCustomFile*>(Selected.front()))
            Category = F->Parent;
        else
            Category = dynamic_cast<TCustomDirectory*>(Selected.front());
        for (int Guard = 0; Category && Category->Parent && Guard < 1 << 20; ++Guard)
            Category = Category->Parent;
    }
    const bool DeletedMode = Category && Category == DeletedFiles.get();
    if (!Chooser.Execute())
        return;
    const ExFATReadPlan::Choice Choice =
        Chooser.FatChoice < Choices.size() ? Choices[Chooser.FatChoice].first : ExFATReadPlan::Choice::Automatic;
    std::string Folder = Chooser.Folder;
    if (Folder.empty() || Folder.back() != '/')
        Folder += '/';

    Progress.Setup("Save files...", "Saving...", "", "", "", true, true);
    Progress.Show();
    HideOnExit Hide{Progress};
    uint64_t Total = 0;
    for (TNode* Node : Selected) {
        if (auto* F = dynamic_cast<TExFATFile*>(Node))
            Total += F->ByteSize();
        else if (auto* D = dynamic_cast<TExFATDirectory*>(Node))
            D->ForEachEntry(
                [&Total, &Progress](TNode& Child, intptr_t) {
                    if (auto* CF = dynamic_cast<TCustomFile*>(&Child))
                        Total += CF->ByteSize();
                    return !Progress.Cancelled;
                },
                DeletedMode, 0, true, DeletedMode);
    }
    Progress.MaxProgress = uint32_t(Total); // the bar's count is 32-bit and wraps, as for FAT
    Progress.RefreshInterval = 0;
    bool ReplaceFiles = false, ReplaceFolders = false;
    for (TNode* Node : Selected) {
        bool Result = true;
        if (auto* F = dynamic_cast<TExFATFile*>(Node))
            Result = SaveFile(*F, Folder, ReplaceFiles, &Progress, Choice);
        else if (auto* D = dynamic_cast<TExFATDirectory*>(Node))
            Result = SaveFolder(*D, Folder, ReplaceFiles, ReplaceFolders, &Progress, Choice, true, DeletedMode,
                                DeletedMode);
        if (!Result || Progress.Cancelled)
            break;
    }
    SaveTarget::FinishSave(Folder, &Progress);
}

} // namespace stickmend
