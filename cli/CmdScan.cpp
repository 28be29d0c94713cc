// scan SOURCE [--first C] [--last C] [--no-files] [--no-sizes] [--decode] [--skip-bad]
//
// The window's "Scan lost data": the options answer the cluster range dialog and the drive
// dialog's "Skip bad cluster" switch, --no-files switches the setting FindLostFiles off for
// this run, --no-sizes the search for the ends of found files, and the volume's ScanLostData
// does the rest; --decode then decodes the found JPEGs that the scan left "not decoded". Then the "Lost files" view is listed: the lost folders and files in the
// order the scan found them, and below each lost folder what it holds, as `ls -r` lists a
// folder.
#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "cli/CliProgress.h"
#include "cli/CliSource.h"
#include "cli/InterruptAsCancel.h"
#include "cli/LostScan.h"
#include "cli/OptionRange.h"
#include "cli/RunSettings.h"
#include "cli/EntryOutput.h"
#include "ui/ClusterDialog.h"
#include "cli/ViewPath.h"
#include "fat/DisplayName.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/ClusterRange.h"
#include "settings/TOptions.h"
#include "ui/MessageBox.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

namespace stickmend::cli {

namespace {

// Lists the "Lost files" view: its entries, then each lost folder's content, depth first,
// folders in the order of their entries. A folder is entered once: a damaged entry that points
// back up the tree (or to another lost folder) is listed but not entered again.
class LostListing {
public:
    bool Json = false;

    void List(TCustomDirectory& Lost) {
        std::vector<TCustomDirectory*> Pending = {&Lost};
        bool FirstSection = true;
        while (!Pending.empty()) {
            TCustomDirectory* Dir = Pending.back();
            Pending.pop_back();
            if (Dir != &Lost && !Dir->Children)
                Dir->ReadDirectory(false, true); // as the browser opens a lost folder
            const std::string Path = Dir->GetPath(nullptr);
            if (!Json) {
                std::printf("%s%s:\n", FirstSection ? "" : "\n", BytesToDisplayText(Path).c_str());
                FirstSection = false;
            }
            if (!Dir->Children)
                continue;
            std::vector<TCustomDirectory*> Subfolders;
            for (auto& Child : *Dir->Children) {
                if (Json)
                    std::printf("%s\n", EntryJson(Path, *Child).c_str());
                else
                    std::printf("%s\n", EntryText(*Child, ShownNameOf(*Child)).c_str());
                auto* Sub = dynamic_cast<TCustomDirectory*>(Child.get());
                if (Sub && Enter(*Sub))
                    Subfolders.push_back(Sub);
            }
            // Depth first, in the order of the entries.
            for (auto It = Subfolders.rbegin(); It != Subfolders.rend(); ++It)
                Pending.push_back(*It);
        }
    }

private:
    bool Enter(const TCustomDirectory& Dir) {
        uint64_t Key = 0;
        return !Dir.ContentKey(Key) || Entered.insert(Key).second;
    }
    std::unordered_set<uint64_t> Entered;
};

} // namespace

int CmdScan(const CliArgs& Args) {
    if (Args.Positionals.size() != 1) {
        PrintError("usage: scan SOURCE [--first C] [--last C] [--no-files] [--no-sizes] [--decode] [--skip-bad]");
        return 2;
    }
    std::string Error;
    unsigned long long First = 0, Last = 0;
    const bool FirstGiven = Args.Value("first").has_value(), LastGiven = Args.Value("last").has_value();
    if (!Args.UnsignedValue("first", First, Error) || !Args.UnsignedValue("last", Last, Error)) {
        PrintError(Error);
        return 2;
    }
    if (FirstGiven && LastGiven && Last < First) {
        PrintError("--last " + std::to_string(Last) + " is below --first " + std::to_string(First) +
                   ": the range holds no cluster");
        return 2;
    }

    RunSettings Settings;
    if (Args.Flag("no-files"))
        Settings.Options().FindLostFiles = false;
    OpenedVolume Volume;
    if (!OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TCustomDrive& Drive = *Volume.Drive;
    // The clusters the volume holds: a boot sector may count more than its FAT has entries for
    // or than the source holds, and the scan keeps to what is there.
    const TCustomDrive::ClusterSpan Span = Drive.Clusters();
    const uint64_t VolumeLast = Span.Usable + 1;
    if (Span.Counted == 0 || !Drive.LostFiles) {
        PrintError("the volume has no data clusters to scan");
        return 2;
    }
    if (VolumeLast < 2) {
        PrintError("the source holds no data cluster of the volume (its FAT has entries for " +
                   std::to_string(Span.FATEntries) + " clusters, the source holds " +
                   std::to_string(Span.OnSource) + ")");
        return 2;
    }

    // The range: the whole volume unless given. Cluster numbers run from 2 to VolumeLast; a
    // range reaching past them is cut to them, one lying wholly outside is refused.
    if (!FirstGiven)
        First = 2;
    if (!LastGiven)
        Last = VolumeLast;
    if (First > VolumeLast) {
        PrintError("--first " + std::to_string(First) + " is past the volume's last cluster " +
                   std::to_string(VolumeLast));
        return 2;
    }
    if (Last < 2) {
        PrintError("--last " + std::to_string(Last) + " is below the volume's first cluster 2");
        return 2;
    }
    int64_t NewFirst = int64_t(std::min<uint64_t>(First, INT64_MAX));
    int64_t NewLast = int64_t(std::min<uint64_t>(Last, INT64_MAX));
    if (ClampClusterRange(NewFirst, NewLast, VolumeLast)) {
        if (!Args.Quiet)
            std::fprintf(stderr, "stickmend-cli: scanning clusters %llu to %llu (the volume's clusters run from 2 to %llu)\n",
                         static_cast<unsigned long long>(NewFirst), static_cast<unsigned long long>(NewLast),
                         static_cast<unsigned long long>(VolumeLast));
        First = NewFirst;
        Last = NewLast;
    }
    OptionRange Range;
    Range.First = static_cast<int32_t>(First);
    if (LastGiven)
        Range.Last = static_cast<int32_t>(Last);
    else
        LimitRangeToSource(Range, Volume, Args.Quiet);
    if (Range.Last)
        Last = static_cast<uint64_t>(*Range.Last);
    if (Last < First) {
        PrintError("the source holds no data cluster from " + std::to_string(First) + " on");
        return 2;
    }

    Drive.SkipBadClusters = Args.Flag("skip-bad");
    Drive.FindFileEnds = !Args.Flag("no-sizes");

    TStatusDialog Progress;
    CliProgress Bar(Args.Quiet);
    Progress.SetView(&Bar);
    bool Cancelled = false;
    {
        InterruptAsCancel Interrupt(Progress);
        Cancelled = !RunLostScan(Volume, Range, Progress) || Interrupt.Seen();
    }
    Bar.Clear();
    Progress.SetView(nullptr);

    TCustomDirectory* Lost = Drive.LostFiles.get();
    if (Args.Flag("decode") && !Cancelled)
        Drive.DecodeFoundPictures(*Lost);
    unsigned Folders = 0, Files = 0;
    if (Lost->Children)
        for (auto& Child : *Lost->Children)
            (Child->IsDirectory() ? Folders : Files)++;
    LostListing Out;
    Out.Json = Args.Json;
    Out.List(*Lost);
    std::fflush(stdout);

    if (!Args.Quiet)
        std::fprintf(stderr, "%u lost folder(s), %u lost file(s) in clusters %llu to %llu%s\n", Folders, Files,
                     First, Last, Cancelled ? " (cancelled: the rest was not scanned)" : "");
    if (Cancelled) {
        PrintError("cancelled");
        return 130;
    }
    auto* Terminal = dynamic_cast<CliMessageBox*>(GetMessageBox());
    if (Terminal && Terminal->Incomplete()) {
        Terminal->EndRun();
        PrintError(Terminal->ReadErrorSummary() + "; clusters there were not examined");
        return 1;
    }
    return 0;
}

} // namespace stickmend::cli
