/*
 * Runs the info, ls, find, scan and save commands on an exFAT volume. A source counts as exFAT
 * when its boot sector, or the backup boot sector, names exFAT. OpenExFAT mounts the volume and
 * hands ownership of the drive to OpenedExFAT. The drive holds three root folders, one per view
 * (live, deleted, lost). ChooseView picks one view per command, and Resolve walks a display path
 * inside that view, reading folders as it reaches them. The lost view is empty until ScanExFAT has
 * run, so ls and save scan first when they use it. Save routes replace questions through
 * ReplaceAnswers and counts results in Tally. Both are restored or detached before it returns.
 */
#include "cli/ExFATCommands.h"

#include "devices/VolumeOpener.h"

#include "cli/CliCommands.h"
#include "cli/CliProgress.h"
#include "cli/InterruptAsCancel.h"
#include "cli/OptionRange.h"
#include "cli/EntryOutput.h"
#include "cli/FolderListing.h"
#include "cli/RunSettings.h"
#include "cli/ViewPath.h"
#include "exfat/ExFATBootSector.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "fat/DisplayName.h"
#include "volume/SaveReport.h"
#include "fat/Wildcard.h"
#include "settings/TOptions.h"
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"
#include "ui/FindDialog.h"
#include "ui/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace stickmend::cli {

namespace {

// Short alias, so the field table in ExFATInfo stays readable.
std::string Json(const std::string& Text) { return JsonString(Text); }

// The view's folder: "All Files", "Deleted Files" or "Lost Files".
TExFATDirectory* Root(TExFATdrive& Drive, View V) {
    // Any view other than Deleted or Lost maps to the drive's AllFiles folder.
    return static_cast<TExFATDirectory*>(V == View::Deleted ? Drive.DeletedFiles.get()
                                         : V == View::Lost  ? Drive.LostFiles.get()
                                                            : Drive.AllFiles.get());
}

std::string NameOf(const TNode& N) {
    return N.IsDirectory() ? static_cast<const TCustomDirectory&>(N).Name : static_cast<const TCustomFile&>(N).Name;
}

// The view a path names by its first name ("All Files", "Deleted Files", "Lost Files"), if any.
std::optional<View> ViewOf(TExFATdrive& Drive, const std::string& Path) {
    // Only the first name is checked, ignoring ASCII case: "all files\DCIM" names the live view,
    // "DCIM\All Files" names none.
    std::vector<std::string> Parts = SplitDisplayPath(Path);
    for (View V : {View::Live, View::Deleted, View::Lost})
        if (!Parts.empty() && SameIgnoringAsciiCase(Parts[0], Root(Drive, V)->Name))
            return V;
    return std::nullopt;
}

// The node at Path in view In; a first name that names a view (ViewOf) is left out. Names
// match exactly, else apart from ASCII case.
TNode* Resolve(TExFATdrive& Drive, const std::string& Path, View In, std::string& Error) {
    std::vector<std::string> Parts = SplitDisplayPath(Path);
    // Example: "Deleted Files\DCIM\a.jpg" with In = Deleted walks DCIM, then a.jpg. The first name
    // is dropped whatever In is, so ChooseView is what keeps the two in agreement.
    if (ViewOf(Drive, Path))
        Parts.erase(Parts.begin());
    const bool Deleted = In == View::Deleted;
    TNode* Node = Root(Drive, In);
    for (const std::string& Part : Parts) {
        auto* Dir = dynamic_cast<TExFATDirectory*>(Node);
        TNode* Next = nullptr;
        if (Dir) {
            // Folders are read only when first reached. The Deleted flag makes the deleted view
            // read its deleted entries.
            if (!Dir->Children)
                Dir->ReadDirectory(Deleted, true);
            // The exact pass runs first, over the shown name with escaped controls or the raw
            // name. The case-insensitive pass runs only when that pass finds nothing, so "A.jpg"
            // matches its own entry even when "a.JPG" comes earlier.
            for (auto& C : *Dir->Children)
                if (EscapeControls(NameOf(*C)) == Part || NameOf(*C) == Part) {
                    Next = C.get();
                    break;
                }
            for (size_t I = 0; !Next && I < Dir->Children->size(); ++I)
                if (SameIgnoringAsciiCase(NameOf(*(*Dir->Children)[I]), Part))
                    Next = (*Dir->Children)[I].get();
        }
        // Fails when a name follows a file or matches no child. An empty path (or one naming only
        // the view) returns the view's root folder.
        if (!Next) {
            Error = "'" + Path + "' is not a folder or file of the " + std::string(ViewWord(In)) + " view";
            return nullptr;
        }
        Node = Next;
    }
    return Node;
}

// The first cluster a folder's contents start at, to keep a walk from entering it twice.
uint32_t KeyOf(const TExFATDirectory& Dir) {
    auto* D = Dir.ExDrive();
    // The root folder is keyed by the boot sector's root cluster. Any other folder is keyed by the
    // first cluster of its entry set.
    return Dir.IsRoot && D && D->Volume ? D->Volume->Boot().RootCluster : Dir.Set.FirstCluster;
}

// Counts what a save did, for the summary line and the exit status.
class Tally : public SaveReport {
public:
    explicit Tally(bool Json) : Json(Json) {}
    // Written outcomes add one file and their bytes to the total. Skipped outcomes are counted.
    // Any other outcome records the target in Failures. With --json, each outcome also prints one
    // JSON line.
    void Saved(const TNode& Entry, const std::string& Target, uint64_t Bytes, SaveOutcome Outcome, int Error) override {
        (void)Error;
        const char* Word = "written";
        switch (Outcome) {
        case SaveOutcome::Written: ++Files; Total += Bytes; break;
        case SaveOutcome::Skipped: ++Skipped; Word = "skipped"; break;
        default: Failures.push_back(Target); Word = "failed"; break;
        }
        if (Json)
            std::printf("{\"target\":%s,\"name\":%s,\"bytes\":%llu,\"outcome\":\"%s\"}\n", JsonText(Target).c_str(),
                        JsonText(NameOf(Entry)).c_str(), static_cast<unsigned long long>(Bytes), Word);
    }
    bool Json;
    uint64_t Files = 0, Total = 0, Skipped = 0;
    std::vector<std::string> Failures;
};

// Answers the replace questions of a save as --replace says; every other box goes on to the
// terminal's.
class ReplaceAnswers : public MessageBox {
public:
    ReplaceAnswers(MessageBox* Next, MessageResult Answer) : Next(Next), Answer(Answer) {}
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override {
        // Only boxes with the caption "Confirm" get the fixed answer. Anything else goes to Next,
        // or is answered Ok when there is none.
        if (Caption == "Confirm")
            return Answer;
        return Next ? Next->Show(Caption, Text, Icon, Buttons) : MessageResult::Ok;
    }
    MessageResult ShowDetailed(const std::string& Caption, const std::string& Text, const std::string& Detail,
                               MessageIcon Icon, MessageButtons Buttons) override {
        if (Caption == "Confirm")
            return Answer;
        return Next ? Next->ShowDetailed(Caption, Text, Detail, Icon, Buttons) : MessageResult::Ok;
    }

private:
    MessageBox* Next;
    MessageResult Answer;
};

// The view of a command: --deleted, --lost, or the one its paths name; one per command.
bool ChooseView(const CliArgs& Args, TExFATdrive& Drive, const std::vector<std::string>& Paths, View& In,
                std::string& Error) {
    // The two flags are refused together before any path is looked at.
    if (Args.Flag("deleted") && Args.Flag("lost")) {
        Error = "--deleted and --lost choose different views; give one of them";
        return false;
    }
    std::optional<View> Chosen = Args.Flag("deleted") ? std::optional<View>(View::Deleted)
                                 : Args.Flag("lost")  ? std::optional<View>(View::Lost)
                                                      : std::nullopt;
    // A path that names a view sets the view. With no flag, "All Files\a" followed by "Lost
    // Files\b" fails on the second path, because the first path has already fixed the choice.
    for (const std::string& P : Paths) {
        const std::optional<View> Named = ViewOf(Drive, P);
        if (Named && Chosen && *Named != *Chosen) {
            Error = "'" + P + "' lies in the " + ViewWord(*Named) + " view, not the " + ViewWord(*Chosen) + " view";
            return false;
        }
        if (Named)
            Chosen = Named;
    }
    // With no flag and no path that names a view, the live view is used.
    In = Chosen.value_or(View::Live);
    return true;
}

// The lost-data scan over --first..--last (the whole volume by default), with the progress
// bar and Ctrl+C as cancel; false when cancelled.
bool ScanExFAT(const CliArgs& Args, OpenedExFAT& Volume, bool Quiet) {
    // --no-sizes turns off the search for the ends of found files for this scan.
    Volume.Drive->FindFileEnds = !Args.Flag("no-sizes");
    TStatusDialog Progress;
    CliProgress Bar(Quiet || Args.Quiet);
    Progress.SetView(&Bar);
    OptionRange Range;
    // --first and --last are read as base-10 numbers. An option that is not given leaves its field
    // of Range unset.
    if (auto F = Args.Value("first"))
        Range.First = int32_t(std::strtol(F->c_str(), nullptr, 10));
    if (auto L = Args.Value("last"))
        Range.Last = int32_t(std::strtol(L->c_str(), nullptr, 10));
    bool Done = false;
    {
        InterruptAsCancel Interrupt(Progress);
        Volume.Drive->ScanLostData(Progress, Range);
        // The scan counts as done only when neither the progress dialog nor Ctrl+C cancelled it.
        // The Interrupt scope ends before the bar is cleared.
        Done = !Progress.Cancelled && !Interrupt.Seen();
    }
    Bar.Clear();
    Progress.SetView(nullptr);
    return Done;
}

} // namespace

OpenedExFAT::OpenedExFAT() = default;
OpenedExFAT::~OpenedExFAT() = default;

bool IsExFATSource(const CliArgs& Args) {
    // With --search, the source is not taken as a single exFAT volume.
    if (Args.Positionals.empty() || Args.Flag("search"))
        return false;
    VolumeWindow W;
    std::string Error;
    if (!ResolveSourceArgs(Args, Args.Positionals[0], false, W, Error))
        return false;
    auto Source = FileByteSource::Open(W.Path, W.Offset);
    if (!Source)
        return false;
    uint8_t Sector[512];
    // The backup boot sector of 512-byte sectors names the volume when the main one is wiped.
    for (uint64_t At : {uint64_t(0), uint64_t(12 * 512)})
        if (Source->ReadAt(At, Sector, sizeof Sector) && ExFATBootSector::NamesExFAT(Sector))
            return true;
    return false;
}

bool OpenExFAT(const CliArgs& Args, OpenedExFAT& Out, std::string& Error) {
    const std::string& Source = Args.Positionals[0];
    VolumeWindow W;
    if (!ResolveSourceArgs(Args, Source, false, W, Error))
        return false;
    OpenedVolume Opened;
    // Mounted tells whether the mount succeeded. The drive object can exist even when it did not.
    const bool Mounted = OpenVolumeWindow(W, Source, Opened, Error, true);
    auto* Ex = dynamic_cast<TExFATdrive*>(Opened.Drive.get());
    // When no exFAT drive came back, the opener's own error is kept, unless the mount succeeded or
    // the opener left no error text.
    if (!Ex) {
        if (Mounted || Error.empty())
            Error = "'" + Source + "' holds no exFAT volume";
        return false;
    }
    Out.Window = Opened.Window;
    // Ownership of the drive moves to Out.Drive. Release then stops Opened from deleting the
    // object that Out now holds.
    Out.Device = std::move(Opened.Device);
    Out.Drive.reset(Ex);
    Opened.Drive.release();
    TExFATdrive& Drive = *Out.Drive;
    // After a failed mount, Out is still filled, and the error text comes from the drive.
    if (!Mounted) {
        Error = "cannot mount the exFAT volume on '" + Source + "': " + Drive.MountError;
        return false;
    }
    for (const std::string& Warning : Drive.Warnings())
        if (!Args.Quiet)
            std::fprintf(stderr, "stickmend-cli: warning: %s\n", Warning.c_str());
    return true;
}

int ExFATInfo(const CliArgs& Args) {
    int Status = 0;
    {
        OpenedExFAT V;
        std::string Error;
        if (!OpenExFAT(Args, V, Error)) {
            PrintError(Error);
            Status = 2;
        } else {
            const ExFATVolume& X = *V.Drive->Volume;
            const ExFATBootSector& B = X.Boot();
            auto Num = [](uint64_t N) { return std::to_string(N); };
            const std::string Source = BytesToDisplayText(V.Window.Path);
            const uint64_t Used = X.UsedClusters();
            struct Field {
                std::string Label, Key, JsonValue, Text;
            };
            char Serial[16];
            // The serial number is printed as two hex halves of 16 bits: 0x1234ABCD gives
            // "1234-ABCD".
            std::snprintf(Serial, sizeof Serial, "%04X-%04X", B.SerialNumber >> 16, B.SerialNumber & 0xFFFF);
            char Revision[16];
            // The high byte is the major number and the low byte the minor: 0x0100 gives "1.00".
            std::snprintf(Revision, sizeof Revision, "%u.%02u", B.Revision >> 8, B.Revision & 0xFF);
            const std::string Boot = X.BootRegion.FromBackup ? "backup" : "main";
            // Each field carries its JSON value already encoded (strings quoted, numbers bare,
            // null, true or false as literals) and its text form, so both output modes read the
            // same table.
            std::vector<Field> Fields = {
                {"source", "source", Json(Source), Source},
                {"volume offset", "offset", Num(V.Window.Offset), Num(V.Window.Offset)},
                {"volume type", "volume_type", Json("exFAT"), "exFAT"},
                {"bytes per sector", "bytes_per_sector", Num(B.BytesPerSector()), Num(B.BytesPerSector())},
                {"sectors per cluster", "sectors_per_cluster", Num(1u << B.SectorsPerClusterShift),
                 Num(1u << B.SectorsPerClusterShift)},
                {"bytes per cluster", "bytes_per_cluster", Num(B.BytesPerCluster()), Num(B.BytesPerCluster())},
                {"cluster count", "cluster_count", Num(B.ClusterCount), Num(B.ClusterCount)},
                {"usable clusters", "usable_clusters", Num(X.UsableClusters), Num(X.UsableClusters)},
                {"clusters in use", "used_clusters", X.HasBitmap ? Num(Used) : "null",
                 X.HasBitmap ? Num(Used) : "unknown (no allocation bitmap)"},
                {"total sectors", "total_sectors", Num(B.VolumeLength), Num(B.VolumeLength)},
                {"fat offset", "fat_offset", Num(B.FatOffset), Num(B.FatOffset)},
                {"sectors per fat", "sectors_per_fat", Num(B.FatLength), Num(B.FatLength)},
                {"number of fats", "fats", Num(B.NumberOfFats), Num(B.NumberOfFats)},
                {"cluster heap offset", "cluster_heap_offset", Num(B.ClusterHeapOffset), Num(B.ClusterHeapOffset)},
                {"root cluster", "root_cluster", Num(B.RootCluster), Num(B.RootCluster)},
                {"serial number", "serial_number", Json(Serial), Serial},
                {"revision", "revision", Json(Revision), Revision},
                {"label", "label", JsonText(X.Label), ShownText(X.Label)},
                {"boot region", "boot_region", Json(Boot), Boot},
                {"boot checksum", "boot_checksum_ok", X.BootRegion.ChecksumOk ? "true" : "false",
                 X.BootRegion.ChecksumOk ? "matches" : "does not match"},
            };
            if (Args.Json) {
                std::string Line = "{";
                for (size_t I = 0; I < Fields.size(); ++I)
                    Line += (I ? "," : "") + Json(Fields[I].Key) + ":" + Fields[I].JsonValue;
                std::printf("%s}\n", Line.c_str());
            } else {
                for (const Field& F : Fields)
                    std::printf("%s: %s\n", F.Label.c_str(), F.Text.c_str());
            }
            std::fflush(stdout);
        }
    }
    CloseSectorReaders();
    return Status;
}

int ExFATLs(const CliArgs& Args) {
    // ls refuses --fat here, where save gives it an exFAT meaning.
    if (Args.Value("fat")) {
        PrintError("--fat chooses a FAT copy of a FAT volume; exFAT volumes have none to choose");
        return 2;
    }
    RunSettings Settings;
    OpenedExFAT Volume;
    std::string Error;
    if (!OpenExFAT(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    const std::string Path = Args.Positionals.size() > 1 ? Args.Positionals[1] : "";
    View In = View::Live;
    if (!ChooseView(Args, *Volume.Drive, {Path}, In, Error)) {
        PrintError(Error);
        return 2;
    }
    // The lost view holds nothing until the scan has filled it. The progress bar stays hidden for
    // ls.
    if (In == View::Lost && !ScanExFAT(Args, Volume, true)) {
        PrintError("cancelled");
        return 130;
    }
    const bool Deleted = In == View::Deleted;
    TNode* Found = Resolve(*Volume.Drive, Path, In, Error);
    if (!Found) {
        PrintError(Error);
        return 2;
    }
    auto Entry = [&](const TNode& Node, const std::string& Where) {
        if (Args.Json)
            std::printf("%s\n", EntryJson(Where, Node).c_str());
        else
            std::printf("%s\n", EntryText(Node, NameOf(Node)).c_str());
    };
    if (!Args.Json)
        std::printf("%s\n", EntryHeader("NAME").c_str());
    // A path that names a file prints a single row, placed under its folder's path.
    if (!Found->IsDirectory()) {
        Entry(*Found, FolderPathOf(*Found));
        return 0;
    }
    // Depth first, each folder's rows right after the folder that holds them; a folder met
    // again (a damaged entry naming a folder above it) is not entered twice.
    const bool Recursive = Args.Flag("r");
    std::unordered_set<uint32_t> Entered;
    std::vector<TExFATDirectory*> Pending{static_cast<TExFATDirectory*>(Found)};
    bool First = true;
    while (!Pending.empty()) {
        TExFATDirectory* Dir = Pending.back();
        Pending.pop_back();
        // A folder whose key is already in Entered is skipped. Without -r, only the named folder
        // is listed.
        if (!Entered.insert(KeyOf(*Dir)).second)
            continue;
        FolderListing Rows;
        // With Deleted set, the rows include the deleted entries of the folder.
        Dir->FillListView(Rows, Deleted);
        const std::string Where = Dir->GetPath(nullptr);
        // Section headers are printed only for a recursive text listing. JSON rows carry the path
        // in each object.
        if (Recursive && !Args.Json)
            std::printf("%s%s:\n", First ? "" : "\n", ShownText(Where).c_str());
        First = false;
        std::vector<TExFATDirectory*> Subs;
        for (auto& R : Rows.Rows) {
            Entry(*R->Node, Where);
            if (auto* Sub = dynamic_cast<TExFATDirectory*>(R->Node); Sub && Recursive)
                Subs.push_back(Sub);
        }
        // Subfolders are pushed in reverse, so the first one is popped next and each folder's rows
        // follow the folder that holds them.
        Pending.insert(Pending.end(), Subs.rbegin(), Subs.rend());
    }
    std::fflush(stdout);
    return 0;
}

int ExFATFind(const CliArgs& Args) {
    RunSettings Settings;
    OpenedExFAT Volume;
    std::string Error;
    if (!OpenExFAT(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    // --scan fills the lost view before the search, so the search can also find lost entries.
    if (Args.Flag("scan") && !ScanExFAT(Args, Volume, true)) {
        PrintError("cancelled");
        return 130;
    }
    class Finder : public FindDialog {
    public:
        // Answers the find dialog without asking anything: it never cancels, ignores the label and
        // progress calls, and prints each node as soon as FoundNode is called. Positionals[1] is
        // the pattern.
        Finder(std::string Typed, bool Json) : Prepared(PrepareFindPattern(Typed)), Json(Json) {}
        bool Execute() override { return true; }
        std::string Pattern() const override { return Prepared; }
        void AddFound(const std::string&) override {}
        void SetLabelScanning(const std::string&) override {}
        bool CancelRequested() const override { return false; }
        void Hide() override {}
        void FoundNode(const TNode& Node) override {
            const std::string Path = FolderPathOf(Node);
            if (Json)
                std::printf("%s\n", EntryJson(Path, Node).c_str());
            else
                std::printf("%s\n", EntryText(Node, Path + "\\" + NameOf(Node)).c_str());
        }

    private:
        std::string Prepared;
        bool Json;
    } Dialog(Args.Positionals[1], Args.Json);
    if (!Args.Json)
        std::printf("%s\n", EntryHeader("PATH").c_str());
    Volume.Drive->FindFiles(Dialog);
    return 0;
}

int ExFATScan(const CliArgs& Args) {
    RunSettings Settings;
    // The FindLostFiles setting is turned off for this run only, through RunSettings.
    if (Args.Flag("no-files"))
        Settings.Options().FindLostFiles = false;
    OpenedExFAT Volume;
    std::string Error;
    if (!OpenExFAT(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    // The lost view is listed even after a cancel. The counts cover only the top-level entries of
    // the view.
    const bool Done = ScanExFAT(Args, Volume, false);
    auto* Lost = Root(*Volume.Drive, View::Lost);
    unsigned Folders = 0, Files = 0;
    for (auto& C : *Lost->Children)
        (C->IsDirectory() ? Folders : Files)++;
    // The "Lost files" view, then each lost folder's content, depth first.
    std::vector<TExFATDirectory*> Pending{Lost};
    bool First = true;
    // Each folder's section starts with its path (except in JSON), followed by its entries.
    // Subfolders are pushed in reverse so they are listed in entry order.
    while (!Pending.empty()) {
        TExFATDirectory* Dir = Pending.back();
        Pending.pop_back();
        const std::string Where = Dir->GetPath(nullptr);
        if (!Args.Json)
            std::printf("%s%s:\n", First ? "" : "\n", ShownText(Where).c_str());
        First = false;
        std::vector<TExFATDirectory*> Subs;
        for (auto& C : *Dir->Children) {
            if (Args.Json)
                std::printf("%s\n", EntryJson(Where, *C).c_str());
            else
                std::printf("%s\n", EntryText(*C, NameOf(*C)).c_str());
            if (auto* Sub = dynamic_cast<TExFATDirectory*>(C.get()))
                Subs.push_back(Sub);
        }
        Pending.insert(Pending.end(), Subs.rbegin(), Subs.rend());
    }
    std::fflush(stdout);
    if (!Args.Quiet)
        std::fprintf(stderr, "%u lost folder(s), %u lost file(s)%s\n", Folders, Files,
                     Done ? "" : " (cancelled: the rest was not scanned)");
    // A cancelled scan still prints its partial listing and summary, then exits with 130.
    if (!Done) {
        PrintError("cancelled");
        return 130;
    }
    return 0;
}

int ExFATSave(const CliArgs& Args) {
    auto To = Args.Value("to");
    // A terminal means stdin and stderr are both ttys. "ask" is the default there and "rename"
    // otherwise. An explicit "ask" without a terminal also becomes "rename".
    const bool Terminal = isatty(0) && isatty(2);
    std::string Replace = Args.Value("replace").value_or(Terminal ? "ask" : "rename");
    if (Replace != "ask" && Replace != "all" && Replace != "skip" && Replace != "rename") {
        PrintError("--replace takes ask, all, skip or rename");
        return 2;
    }
    if (Replace == "ask" && !Terminal)
        Replace = "rename";
    // --fat: N follows the FAT (exFAT volumes have one in use), free: free clusters only.
    ExFATReadPlan::Choice Choice = ExFATReadPlan::Choice::Automatic;
    // --fat free reads free clusters only, 0 reads consecutive clusters, and 1 follows the FAT.
    // Without --fat, the choice is automatic.
    if (auto Fat = Args.Value("fat")) {
        if (*Fat == "free")
            Choice = ExFATReadPlan::Choice::FreeOnly;
        else if (*Fat == "0")
            Choice = ExFATReadPlan::Choice::Consecutive;
        else if (*Fat == "1")
            Choice = ExFATReadPlan::Choice::FAT;
        else {
            PrintError("--fat on an exFAT volume takes 0 (consecutive clusters), 1 (the FAT) or free");
            return 2;
        }
    }
    std::error_code Ec;
    // The target is made absolute and created together with its parents. An existing path that is
    // not a folder is refused.
    std::filesystem::path Target = std::filesystem::absolute(*To, Ec);
    if (!Ec)
        std::filesystem::create_directories(Target, Ec);
    if (Ec || !std::filesystem::is_directory(Target)) {
        PrintError("cannot use '" + *To + "' as the target folder: " + (Ec ? Ec.message() : "not a folder"));
        return 2;
    }
    RunSettings Settings;
    OpenedExFAT Volume;
    std::string Error;
    if (!OpenExFAT(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TExFATdrive& Drive = *Volume.Drive;
    View In = View::Live;
    // The paths after the source decide the view, together with --deleted or --lost.
    if (!ChooseView(Args, Drive, std::vector<std::string>(Args.Positionals.begin() + 1, Args.Positionals.end()), In,
                    Error)) {
        PrintError(Error);
        return 2;
    }
    if (In == View::Lost && !ScanExFAT(Args, Volume, true)) {
        PrintError("cancelled");
        return 130;
    }
    const bool Deleted = In == View::Deleted;
    std::vector<TNode*> Selected;
    for (size_t I = 1; I < Args.Positionals.size(); ++I) {
        TNode* Node = Resolve(Drive, Args.Positionals[I], In, Error);
        if (!Node) {
            PrintError(Error);
            return 2;
        }
        Selected.push_back(Node);
    }
    // With no paths given, every top-level entry of the view is saved.
    if (Selected.empty()) {
        TExFATDirectory* R = Root(Drive, In);
        if (!R->Children)
            R->ReadDirectory(Deleted, true);
        for (auto& C : *R->Children)
            Selected.push_back(C.get());
    }
    Tally Count(Args.Json);
    MessageBox* Previous = GetMessageBox();
    // "skip" answers No and "all" answers All to each "Confirm" box. The filter is installed only
    // for those two. "ask" leaves the terminal's box in place, and "rename" relies on
    // KeepBothOnSave instead.
    ReplaceAnswers Answers(Previous, Replace == "skip" ? MessageResult::No : MessageResult::All);
    if (Replace == "skip" || Replace == "all")
        SetMessageBox(&Answers);
    // The drive reports each save to Count only while this loop runs. It is detached afterwards,
    // so the drive keeps no pointer to the local tally.
    Drive.Report = &Count;
    Drive.KeepBothOnSave = Replace == "rename";
    TStatusDialog Progress;
    bool ReplaceFiles = Replace == "all", ReplaceFolders = Replace == "all";
    const std::string Folder = Target.string() + "/";
    for (TNode* Node : Selected) {
        bool Going = true;
        // A false result from SaveFile or SaveFolder stops the remaining selections. Nodes of
        // neither type are passed over.
        if (auto* F = dynamic_cast<TExFATFile*>(Node))
            Going = Drive.SaveFile(*F, Folder, ReplaceFiles, &Progress, uint8_t(Choice));
        else if (auto* D = dynamic_cast<TExFATDirectory*>(Node))
            Going = Drive.SaveFolder(*D, Folder, ReplaceFiles, ReplaceFolders, &Progress, uint8_t(Choice), true, Deleted, Deleted);
        if (!Going)
            break;
    }
    Drive.Report = nullptr;
    // The previous box is restored whether or not the filter was installed.
    SetMessageBox(Previous);
    CloseSectorReaders();
    if (!Args.Quiet) {
        std::fprintf(stderr, "saved %llu %s (%llu bytes) into %s", static_cast<unsigned long long>(Count.Files),
                     Count.Files == 1 ? "file" : "files", static_cast<unsigned long long>(Count.Total),
                     ShownText(Folder).c_str());
        if (Count.Skipped)
            std::fprintf(stderr, "; %llu existing %s left as %s", static_cast<unsigned long long>(Count.Skipped),
                         Count.Skipped == 1 ? "file" : "files", Count.Skipped == 1 ? "it was" : "they were");
        if (!Count.Failures.empty()) {
            std::fprintf(stderr, "; %zu %s failed:\n", Count.Failures.size(), Count.Failures.size() == 1 ? "file" : "files");
            for (const std::string& F : Count.Failures)
                std::fprintf(stderr, "  %s\n", ShownText(F).c_str());
        } else {
            std::fputc('\n', stderr);
        }
    }
    // Only failures give status 1; files left in place as skipped do not.
    return Count.Failures.empty() ? 0 : 1;
}

} // namespace stickmend::cli
