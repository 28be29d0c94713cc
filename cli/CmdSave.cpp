// save SOURCE --to DIR [PATH...] [--deleted] [--lost] [--fat N|free] [--replace ask|all|skip|rename]
//
// The window's Save: the entries named (default: the whole view) are the list's selection,
// DIR is the folder chooser's answer, and the volume's SaveSelected does the rest. The
// volume's save report tells what became of each file, for the summary, -v and --json.
#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "cli/CliProgress.h"
#include "cli/CliSource.h"
#include "cli/EntryOutput.h"
#include "cli/FatOption.h"
#include "cli/FilterOptions.h"
#include "cli/InterruptAsCancel.h"
#include "cli/LostScan.h"
#include "cli/OptionRange.h"
#include "cli/RunSettings.h"
#include "cli/ViewPath.h"
#include "ui/ClusterDialog.h"
#include "fat/DisplayName.h"
#include "ui/FolderChooser.h"
#include "ui/ListView.h"
#include "volume/SaveReport.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"
#include "ui/MessageBox.h"
#include "ui/StatusDialogView.h"
#include "sector/TStatusDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace stickmend::cli {

namespace {

class SelectedItem : public ListItem {
public:
    explicit SelectedItem(TNode* N) : Node(N) {}
    std::string Caption() const override { return {}; }
    void SetCaption(const std::string&) override {}
    int SubItemCount() const override { return 0; }
    std::string SubItem(int) const override { return {}; }
    void AddSubItem(const std::string&) override {}
    void SetSubItem(int, const std::string&) override {}
    void SetIcon(const std::string&) override {}
    TNode* Data() const override { return Node; }
    void SetData(TNode* N) override { Node = N; }

private:
    TNode* Node;
};

// The entries named on the command line, as a list whose items are all selected.
class Selection : public ListView {
public:
    void Add(TNode* Node) { Items.push_back(std::make_unique<SelectedItem>(Node)); }
    void AddColumn(const std::string&, int) override {}
    void Clear() override { Items.clear(); }
    ListItem* AddItem() override {
        Items.push_back(std::make_unique<SelectedItem>(nullptr));
        return Items.back().get();
    }
    int ItemCount() const override { return static_cast<int>(Items.size()); }
    ListItem* Item(int Index) const override { return Items.at(static_cast<size_t>(Index)).get(); }
    std::vector<ListItem*> SelectedItems() const override {
        std::vector<ListItem*> R;
        for (const auto& I : Items)
            R.push_back(I.get());
        return R;
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void Sort(TCustomDirectory&) override {}
    const FileFilter* Filter() const override { return Shown; }
    const FileFilter* Shown = nullptr; // not owned

private:
    std::vector<std::unique_ptr<SelectedItem>> Items;
};

// --to and --fat as the folder chooser's answer.
class OptionChooser : public FolderChooser {
public:
    std::string Target;
    int ForcedChoice = -1; // --fat N, or -1 for the preselected entry
    bool Execute() override {
        FatChoice = static_cast<uint8_t>(ForcedChoice >= 0 ? ForcedChoice : ComboBoxFAT.ItemIndex);
        Folder = Target;
        return true;
    }
};

// The CLI's boxes during a save: the replace questions follow --replace, everything else
// goes to the terminal box. A warning or an error shown means the save is incomplete. The
// engine's warning about one file is held back until the file's outcome arrives: the
// outcome's own line says the same in the terminal's words, so the warning is dropped then.
class SaveBoxes : public MessageBox {
public:
    SaveBoxes(MessageBox* Inner, std::string Replace, CliProgress& Bar)
        : Inner(Inner), Replace(std::move(Replace)), Bar(Bar) {}
    ~SaveBoxes() override { Flush(); }
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override {
        if (Buttons == MessageButtons::YesNoAll && Replace != "ask") {
            if (Replace == "all")
                return MessageResult::All;
            // skip: an existing file is left as it is; an existing folder is entered, and its
            // files are asked about (and skipped) one by one.
            const bool Folder = Text.rfind("There is a folder with the same name", 0) == 0;
            return Folder ? MessageResult::Cancel : MessageResult::No;
        }
        Flush();
        // The read-error prompt answers for itself: the terminal box counts it.
        if (Buttons != MessageButtons::AbortRetryIgnore &&
            (Icon == MessageIcon::Warning || Icon == MessageIcon::Error)) {
            Failed = true;
            if (Buttons == MessageButtons::Ok) {
                Held = {Caption, Text, Icon, true};
                return MessageResult::Ok;
            }
        }
        Bar.Clear();
        return Inner ? Inner->Show(Caption, Text, Icon, Buttons) : MessageResult::Ok;
    }
    // A file's outcome was reported: the warning held back for it is not shown.
    void Reported() { Held.Set = false; }
    // Shows the warning held back, if any.
    void Flush() {
        if (!Held.Set)
            return;
        Held.Set = false;
        Bar.Clear();
        if (Inner)
            Inner->Show(Held.Caption, Held.Text, Held.Icon, MessageButtons::Ok);
    }
    bool Failed = false;

private:
    struct HeldMessage {
        std::string Caption, Text;
        MessageIcon Icon = MessageIcon::Warning;
        bool Set = false;
    };
    MessageBox* Inner;
    std::string Replace;
    CliProgress& Bar;
    HeldMessage Held;
};

// What became of each file of the save: counted for the summary, listed with -v, one JSON
// object each with --json, and each failure's reason on standard error right after the
// engine's message. Also the progress bar's view, to learn where each file's copy starts: a
// read error answered Abort after that point leaves that file incomplete.
// Failures listed again in the summary; the rest are counted (and all were shown as they
// happened, and are all in --json).
constexpr size_t MaxFailuresListed = 20;

std::string Plural(uint64_t N, const char* One, const char* Many) {
    return std::to_string(N) + " " + (N == 1 ? One : Many);
}

class SaveTally : public SaveReport, public StatusDialogView {
public:
    SaveTally(const CliArgs& Args, CliProgress& Bar, CliMessageBox* Terminal)
        : Json(Args.Json), Verbose(Args.Verbose), Bar(Bar), Terminal(Terminal) {}

    SaveBoxes* Boxes = nullptr;

    void TextsChanged(const TStatusDialog& Dialog) override {
        if (Dialog.Caption() == "Save...") {
            AbortsAtStart = Aborts();
            ErrorsAtStart = Errors();
            Copying = true;
        }
        Bar.TextsChanged(Dialog);
    }
    void ProgressChanged(const TStatusDialog& Dialog) override { Bar.ProgressChanged(Dialog); }
    void VisibilityChanged(const TStatusDialog& Dialog) override { Bar.VisibilityChanged(Dialog); }

    void Unread(const TNode&, const std::string&, uint32_t UnreadSectors) override {
        LastUnreadSectors = UnreadSectors;
    }

    void Noted(const TNode&, const std::string&, const std::string& Note) override { LastNote = Note; }
    void Filtered(const std::string& Description) override { FilterText = Description; }
    std::string FilterText; // the filter the save went through, in words; empty: none

    void Shortened(const TNode& Entry, const std::string& Target) override {
        ++ShortenedNames;
        ShortenedTargets.insert(Target);
        if (Entry.IsDirectory() && Verbose && !Json) {
            EndRun();
            std::printf("folder  %s  (name shortened to fit the target)\n", ShownText(Target).c_str());
        }
    }

    void Saved(const TNode& Entry, const std::string& Target, uint64_t Bytes, SaveOutcome Outcome,
               int Error) override {
        std::string Status, Reason;
        bool Partial = false; // kept, with zeros for sectors the user chose to ignore
        switch (Outcome) {
        case SaveOutcome::Written:
            if (Aborts() != AbortsAtStart) {
                Status = "incomplete";
                Reason = "incomplete: " + ReadReason();
            } else {
                Status = "written";
            }
            break;
        case SaveOutcome::Incomplete:
            // Kept whole: the sectors the user chose to ignore were written as zeros. Kept,
            // but counted apart from the whole files; a failure when another read for it (of
            // the FAT) was answered Abort.
            Status = "incomplete";
            if (Aborts() != AbortsAtStart) {
                Reason = "incomplete: " + ReadReason();
            } else {
                Reason = Plural(LastUnreadSectors, "unreadable sector", "unreadable sectors") + " saved as zeros";
                Partial = true;
            }
            break;
        case SaveOutcome::Skipped: Status = "skipped"; break;
        case SaveOutcome::Unreadable:
            Status = "unreadable";
            Reason = ReadReason();
            break;
        case SaveOutcome::TargetFailed:
        case SaveOutcome::FolderFailed:
            Status = "failed";
            Reason = std::strerror(Error);
            break;
        case SaveOutcome::NoSpace:
            Status = "failed";
            Reason = "not enough space";
            break;
        case SaveOutcome::Cancelled: Status = "cancelled"; break;
        case SaveOutcome::NoClusters:
            Status = "failed";
            Reason = LastNote;
            break;
        }
        if (Copying)
            InFileErrors += Errors() - ErrorsAtStart;
        Copying = false;
        if (Status == "written" || Partial) {
            Kept[Target] = {Bytes, Partial};
        } else {
            Kept.erase(Target);
            if (Status == "skipped")
                ++Skipped;
            else if (Status != "cancelled")
                Failures.push_back(ShownText(Target) + ": " + Reason);
        }
        LastUnreadSectors = 0;
        // This line tells of the file; the engine's warning about it is not shown as well.
        if (Boxes)
            Boxes->Reported();
        EndRun();
        LastNote.clear();
        Bar.Clear();
        if (!Reason.empty())
            std::fprintf(stderr, "stickmend-cli: %s: %s\n", ShownText(Target).c_str(), Reason.c_str());
        const std::string EntryPath = FolderPathOf(Entry) + "\\" + EntryName(Entry);
        const bool Short = ShortenedTargets.count(Target) > 0;
        if (Json) {
            std::printf("{\"path\":%s,\"entry\":%s,\"bytes\":%llu,\"status\":\"%s\"%s%s}\n", JsonText(Target).c_str(),
                        JsonText(EntryPath).c_str(), static_cast<unsigned long long>(Bytes), Status.c_str(),
                        Reason.empty() ? "" : (",\"error\":" + JsonText(Reason)).c_str(),
                        Short ? ",\"name_shortened\":true" : "");
        } else if (Verbose) {
            std::printf("%s  %s%s%s\n", Status.c_str(), ShownText(Target).c_str(),
                        Status == "written" ? ("  " + std::to_string(Bytes) + " bytes").c_str()
                        : Reason.empty()    ? ""
                                            : ("  " + Reason).c_str(),
                        Short ? "  (name shortened to fit the target)" : "");
        }
        std::fflush(stdout);
    }

    // Files kept: whole, and with zeros for unreadable sectors.
    uint64_t WholeFiles() const { return CountKept(false); }
    uint64_t PartialFiles() const { return CountKept(true); }
    uint64_t Bytes() const {
        uint64_t Sum = 0;
        for (const auto& [Target, File] : Kept)
            Sum += File.Bytes;
        return Sum;
    }
    // Read errors answered while no file was being copied: in mounting, in folders.
    unsigned ErrorsOutsideFiles() const { return Errors() - InFileErrors; }

    std::vector<std::string> Failures;
    unsigned Skipped = 0;
    unsigned ShortenedNames = 0;

private:
    struct KeptFile {
        uint64_t Bytes = 0;
        bool Partial = false;
    };
    uint64_t CountKept(bool Partial) const {
        uint64_t N = 0;
        for (const auto& [Target, File] : Kept)
            N += File.Partial == Partial;
        return N;
    }
    unsigned Aborts() const { return Terminal ? Terminal->ReadErrorsAborted : 0; }
    unsigned Errors() const { return Terminal ? Terminal->ReadErrorsAborted + Terminal->ReadErrorsIgnored : 0; }
    void EndRun() {
        if (Terminal)
            Terminal->EndRun();
    }
    std::string ReadReason() const {
        return Terminal && !Terminal->LastReadError.empty() ? Terminal->LastReadError
                                                            : std::string("the volume could not be read");
    }
    static std::string EntryName(const TNode& N) { return ShownNameOf(N); }

    bool Json, Verbose;
    CliProgress& Bar;
    CliMessageBox* Terminal;
    // Targets kept, with their bytes: a target written twice (--replace all over a name shown
    // twice) is one file.
    std::map<std::string, KeptFile> Kept;
    std::set<std::string> ShortenedTargets;
    // What the engine told of the file being reported (SaveReport::Unread, SaveReport::Noted).
    uint32_t LastUnreadSectors = 0;
    std::string LastNote;
    unsigned AbortsAtStart = 0, ErrorsAtStart = 0, InFileErrors = 0;
    bool Copying = false;
};

// The target folder of a save, made when the first entry is about to be written rather than
// before the source is known to be usable; made but left empty, it is removed again, with
// the folders above it that were made for it.
class TargetFolder {
public:
    explicit TargetFolder(std::filesystem::path Path) : Path(std::move(Path)) {}
    ~TargetFolder() {
        std::error_code Ec;
        if (Made.empty() || !std::filesystem::is_empty(Path, Ec) || Ec)
            return;
        for (std::filesystem::path P = Path;; P = P.parent_path()) {
            if (!std::filesystem::remove(P, Ec) || Ec || P == Made || !std::filesystem::is_empty(P.parent_path(), Ec))
                break;
        }
    }
    // Makes the folder (and the folders above it) when missing; false with Error set when it
    // cannot be made.
    bool Make(std::string& Error) {
        std::error_code Ec;
        if (std::filesystem::is_directory(Path, Ec))
            return true;
        std::filesystem::path Top = Path;
        while (Top.has_parent_path() && Top.parent_path() != Top &&
               !std::filesystem::exists(Top.parent_path(), Ec))
            Top = Top.parent_path();
        std::filesystem::create_directories(Path, Ec);
        if (Ec || !std::filesystem::is_directory(Path)) {
            Error = Ec ? Ec.message() : "not a folder";
            return false;
        }
        Made = Top;
        return true;
    }

private:
    std::filesystem::path Path;
    std::filesystem::path Made; // the topmost folder made here
};

} // namespace

int CmdSave(const CliArgs& Args) {
    const char* Usage =
        "usage: save SOURCE --to DIR [PATH...] [--deleted | --lost] [--fat N|free] [--replace ask|all|skip|rename] "
        "[FILTER]";
    auto To = Args.Value("to");
    if (Args.Positionals.empty() || !To || To->empty()) {
        PrintError(Usage);
        return 2;
    }
    const bool Deleted = Args.Flag("deleted"), Lost = Args.Flag("lost");
    if (Deleted && Lost) {
        PrintError("--deleted and --lost choose different views; give one of them");
        return 2;
    }
    const bool Terminal = isatty(0) && isatty(2);
    std::string Replace = Args.Value("replace").value_or(Terminal ? "ask" : "rename");
    if (Replace != "ask" && Replace != "all" && Replace != "skip" && Replace != "rename") {
        PrintError("--replace takes ask, all, skip or rename");
        return 2;
    }
    // Without a terminal nobody can answer: both files are kept.
    if (Replace == "ask" && !Terminal)
        Replace = "rename";
    std::string Error;
    FatOption Fat;
    FileFilter Filter;
    if (!Fat.Parse(Args, Error) || !ParseFilterOptions(Args, Filter, Error)) {
        PrintError(Error);
        return 2;
    }

    // The target folder is checked now and made only when something is about to be written.
    std::error_code Ec;
    std::filesystem::path Target = std::filesystem::absolute(*To, Ec);
    if (!Ec && std::filesystem::exists(Target, Ec) && !std::filesystem::is_directory(Target, Ec))
        Ec = std::make_error_code(std::errc::not_a_directory);
    if (Ec) {
        PrintError("cannot use '" + *To + "' as the target folder: " + Ec.message());
        return 2;
    }

    RunSettings Settings;
    OpenedVolume Volume;
    if (!OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TCustomDrive& Drive = *Volume.Drive;
    if (!Fat.FitsVolume(Drive, Error)) {
        PrintError(Error);
        return 2;
    }

    // The view: the option, or the view the paths name ("Deleted Files\..."); one per save,
    // as the window saves from the one view it shows.
    std::optional<View> In = Deleted ? std::optional<View>(View::Deleted)
                             : Lost  ? std::optional<View>(View::Lost)
                                     : std::nullopt;
    const bool OptionGiven = In.has_value();
    for (size_t I = 1; I < Args.Positionals.size(); ++I) {
        std::optional<View> Named = PathView(Drive, Args.Positionals[I]);
        if (Named && In && *Named != *In) {
            PrintError("'" + Args.Positionals[I] + "' lies in the " + ViewWord(*Named) + " view, not the " +
                       ViewWord(*In) + " view" + (OptionGiven ? "" : "; save from one view at a time"));
            return 2;
        }
        if (Named)
            In = Named;
    }
    const View Shown = In.value_or(View::Live);
    // The reading choice: --fat, else the volume's own for the deleted view (on FAT the free
    // clusters only: deleted files and folders have lost their chains, and a deleted file is
    // read without the clusters of the files that are still there), else the window's
    // preselection. The deleted view's folders are read with the same choice.
    std::optional<uint8_t> Choice = Fat.Choice();
    if (Shown == View::Deleted) {
        Choice = Fat.DeletedViewChoice(Drive);
        if (Choice)
            Drive.FATCopy = *Choice;
    }

    TStatusDialog Progress;
    CliProgress Bar(Args.Quiet);
    auto* TerminalBox = dynamic_cast<CliMessageBox*>(GetMessageBox());
    SaveTally Tally(Args, Bar, TerminalBox);
    Progress.SetView(&Tally);
    InterruptAsCancel Interrupt(Progress);

    if (Shown == View::Lost && !ScanForLostView(Volume, Args.Quiet)) {
        PrintError("cancelled");
        return 130;
    }
    TCustomDirectory* Root = ViewRoot(Drive, Shown);
    if (Shown != View::Lost && !Root->Children)
        Root->ReadDirectory(Shown == View::Deleted, true);

    Selection List;
    List.Shown = &Filter;
    if (Args.Positionals.size() > 1) {
        for (size_t I = 1; I < Args.Positionals.size(); ++I) {
            ResolvedPath Found = ResolvePath(Drive, Args.Positionals[I], Shown);
            if (!Found.Node || Found.Node == Root) {
                PrintError(Found.Node ? "'" + Args.Positionals[I] + "' is the whole view; give no PATH to save it"
                                      : Found.Error);
                return 2;
            }
            // Entries that look the same as the one named are saved with it (and kept apart
            // by --replace rename): the path cannot tell them apart either.
            for (TNode* Same : SameShownEntries(*Found.Node))
                List.Add(Same);
        }
    } else if (Root->Children) {
        for (auto& Child : *Root->Children)
            List.Add(Child.get());
    }
    if (List.ItemCount() == 0) {
        if (!Args.Quiet)
            std::fprintf(stderr, "nothing to save\n");
        return 0;
    }

    TargetFolder Folder(Target);
    if (!Folder.Make(Error)) {
        PrintError("cannot use '" + *To + "' as the target folder: " + Error);
        return 2;
    }
    OptionChooser Chooser;
    Chooser.Target = Target.string();
    Chooser.ForcedChoice = Choice ? Drive.IndexOfOption(*Choice) : -1;
    MessageBox* Previous = GetMessageBox();
    bool BoxesFailed = false;
    {
        SaveBoxes Boxes(Previous, Replace, Bar);
        Tally.Boxes = &Boxes;
        SetMessageBox(&Boxes);
        Drive.Report = &Tally;
        Drive.KeepBothOnSave = Replace == "rename";
        Drive.SaveSelected(List, Chooser, Progress);
        Drive.Report = nullptr;
        Boxes.Flush();
        BoxesFailed = Boxes.Failed;
        Tally.Boxes = nullptr;
        SetMessageBox(Previous);
    }
    Bar.Clear();
    if (TerminalBox)
        TerminalBox->EndRun();

    if (Interrupt.Seen() || Progress.Cancelled) {
        PrintError("cancelled; the file being written was removed");
        return 130;
    }
    const bool ReadErrors = TerminalBox && TerminalBox->Incomplete();
    if (!Args.Quiet) {
        // saved 3 files, 1 incomplete (N bytes) into DIR; ...; 2 files failed:
        std::string Line = "saved " + Plural(Tally.WholeFiles(), "file", "files");
        if (Tally.PartialFiles())
            Line += ", " + std::to_string(Tally.PartialFiles()) + " incomplete";
        Line += " (" + std::to_string(Tally.Bytes()) + " bytes) into " + ShownText(Chooser.Folder);
        if (!Tally.FilterText.empty())
            Line += "; only the files the filter accepts (" + Tally.FilterText + ")";
        if (Tally.Skipped)
            Line += "; " + Plural(Tally.Skipped, "existing file", "existing files") + " left as " +
                    (Tally.Skipped == 1 ? "it was" : "they were");
        if (Tally.ShortenedNames)
            Line += "; " + Plural(Tally.ShortenedNames, "name", "names") +
                    " too long for the target shortened to fit" + (Args.Verbose || Args.Json ? "" : " (-v lists them)");
        if (ReadErrors) {
            Line += "; " + TerminalBox->ReadErrorSummary();
            if (Tally.ErrorsOutsideFiles() > 0)
                Line += std::string(", folders or the FAT may not have been read completely");
        }
        std::fputs(Line.c_str(), stderr);
        if (!Tally.Failures.empty()) {
            std::fprintf(stderr, "; %s failed:\n", Plural(Tally.Failures.size(), "file", "files").c_str());
            const size_t Listed = std::min<size_t>(Tally.Failures.size(), MaxFailuresListed);
            for (size_t I = 0; I < Listed; ++I)
                std::fprintf(stderr, "  %s\n", Tally.Failures[I].c_str());
            if (Listed < Tally.Failures.size())
                std::fprintf(stderr, "  ... and %zu more (--json lists every file)\n", Tally.Failures.size() - Listed);
        } else {
            std::fputc('\n', stderr);
        }
    } else if (ReadErrors && Tally.Failures.empty()) {
        PrintError(TerminalBox->ReadErrorSummary() + ": what was saved may be incomplete");
    }
    // Exit status 1 whenever some of the work could not be done as asked: a file not saved,
    // a file saved with zeros for unreadable sectors, a folder not read.
    return BoxesFailed || !Tally.Failures.empty() || ReadErrors || Tally.PartialFiles() > 0 ? 1 : 0;
}

} // namespace stickmend::cli
