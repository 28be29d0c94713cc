// Opening a command's SOURCE: an image file, a block device or a drive letter of the volume
// table, read only, mounted the way detection mounts a drive.
#include "cli/CliSource.h"

#include "cli/CliProgress.h"
#include "cli/InterruptAsCancel.h"
#include "devices/DeviceAccess.h"
#include "devices/SourceVolumes.h"
#include "devices/VolumeOpener.h"
#include "devices/VolumeSource.h"
#include "sector/DiskTable.h"
#include "sector/TStatusDialog.h"
#include "sector/VolumeTable.h"

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace stickmend::cli {

namespace {

// "E:" or "e:".
bool IsDriveLetter(const std::string& Source) {
    return Source.size() == 2 && std::isalpha(static_cast<unsigned char>(Source[0])) && Source[1] == ':';
}

bool ResolveLetter(const std::string& Source, unsigned VolumeNumber, VolumeWindow& Out, std::string& Error) {
    // Letters count from 1: "e:" is uppercased to 'E', and 'E' - 'A' + 1 gives 5, the number
    // ForLetter looks up.
    uint8_t Letter = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(Source[0])) - 'A' + 1);
    // A fresh process knows no letters yet: run the detection that hands them out.
    if (VolumeTable::Instance().Entries().empty())
        LoadSystemTables({});
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(Letter);
    if (!Entry) {
        Error = "no volume has the drive letter " + Source;
        // The letter may belong to a device this user cannot read.
        std::string Refused = RightsSummary(FindUnreadableDisks(DiskTable::Instance(), false));
        if (!Refused.empty())
            Error += "; " + Refused;
        return false;
    }
    // A drive letter names exactly one volume.
    if (VolumeNumber != 1) {
        Error = "drive " + Source + " is a single volume; --volume " + std::to_string(VolumeNumber) +
                " does not exist";
        return false;
    }
    Out.Path = Entry->Path;
    Out.Offset = Entry->Offset;
    Out.Length = Entry->Length;
    Out.Letter = Letter;
    Out.PartitionName = Entry->PartitionName;
    Out.PartitionTable = Entry->PartitionTable;
    struct stat St {};
    // A path that cannot be stat'ed counts as no block device.
    Out.IsBlockDevice = stat(Entry->Path.c_str(), &St) == 0 && S_ISBLK(St.st_mode);
    return true;
}

// A name such as "E:" that is no file of the current folder.
bool NamesDriveLetter(const std::string& Source) {
    struct stat St {};
    // A file that really is named "E:" in the current folder is opened as that file, not as the
    // drive letter.
    return IsDriveLetter(Source) && stat(Source.c_str(), &St) != 0;
}

} // namespace

bool ResolveWholeSource(const std::string& Source, VolumeWindow& Out, std::string& Error) {
    // Out is reset first so that a failure leaves no fields from an earlier window.
    Out = VolumeWindow{};
    if (!Source.empty() && NamesDriveLetter(Source))
        return ResolveLetter(Source, 1, Out, Error);
    VolumeSource Whole;
    Whole.Path = Source;
    Whole.How = VolumeSource::Kind::Whole;
    return ResolveVolumeSource(Whole, Out, Error);
}

bool ResolveVolume(const std::string& Source, unsigned VolumeNumber, VolumeWindow& Out, std::string& Error) {
    Out = VolumeWindow{};
    // Zero is rejected before any lookup, as volume numbers count from 1.
    if (VolumeNumber == 0) {
        Error = "--volume counts from 1";
        return false;
    }
    if (!Source.empty() && NamesDriveLetter(Source))
        return ResolveLetter(Source, VolumeNumber, Out, Error);
    VolumeSource Partition;
    Partition.Path = Source;
    Partition.How = VolumeSource::Kind::Partition;
    Partition.Number = VolumeNumber;
    return ResolveVolumeSource(Partition, Out, Error);
}

namespace {

bool VolumeNumber(const CliArgs& Args, unsigned& Number, std::string& Error) {
    // Without --volume the first volume is meant; values above 32 bits are refused like 0, as they
    // cannot fit in an unsigned number.
    unsigned long long N = 1;
    if (Args.Value("volume") && !Args.UnsignedValue("volume", N, Error))
        return false;
    if (N == 0 || N > 0xFFFFFFFFull) {
        Error = "--volume counts from 1";
        return false;
    }
    Number = static_cast<unsigned>(N);
    return true;
}

bool ResolveOffset(const CliArgs& Args, const std::string& Source, VolumeWindow& Out, std::string& Error) {
    unsigned long long Offset = 0;
    // A malformed number is reported before any conflict with other options.
    if (!Args.UnsignedValue("offset", Offset, Error))
        return false;
    if (Args.Value("volume") || Args.Flag("search")) {
        Error = "--offset names the volume by itself; it goes with neither --volume nor --search";
        return false;
    }
    // Sector alignment: 1024 passes, 1000 is refused.
    if (Offset % 512 != 0) {
        Error = "--offset " + std::to_string(Offset) + " is not a multiple of 512 bytes (one sector)";
        return false;
    }
    if (NamesDriveLetter(Source)) {
        Error = "--offset takes an image file or a block device, not the drive letter " + Source;
        return false;
    }
    VolumeSource At;
    At.Path = Source;
    At.How = VolumeSource::Kind::Offset;
    At.Offset = Offset;
    if (ResolveVolumeSource(At, Out, Error))
        return true;
    // The engine's texts about the offset name the option that gave it.
    if (Error.rfind("offset ", 0) == 0)
        Error = "--" + Error;
    return false;
}

bool ResolveSearched(const CliArgs& Args, const std::string& Source, VolumeWindow& Out, std::string& Error) {
    unsigned Number = 1;
    if (!VolumeNumber(Args, Number, Error))
        return false;
    VolumeWindow Whole;
    // The whole source is resolved first, so a drive letter is searched within its one volume.
    if (!ResolveWholeSource(Source, Whole, Error))
        return false;
    // A command may resolve its source more than once (its volume type first): the source is
    // searched once per run.
    static std::map<std::tuple<std::string, uint64_t, uint64_t, bool>, std::vector<FoundVolume>> Searched;
    // Results are kept per window and per search mode, so a quick and a deep search of the same
    // source are cached apart; a failed search is not stored and runs again on the next call.
    const auto Key = std::make_tuple(Whole.Path, Whole.Offset, Whole.Length, Args.Flag("deep"));
    auto Known = Searched.find(Key);
    if (Known == Searched.end()) {
        std::vector<FoundVolume> Fresh;
        if (!SearchSourceVolumes(Whole, Args.Flag("deep"), Args.Quiet, Fresh, Error))
            return false;
        Known = Searched.emplace(Key, std::move(Fresh)).first;
    }
    const std::vector<FoundVolume>& Found = Known->second;
    // Number is 1-based: with 2 volumes found, --volume 3 fails and --volume 2 takes Found[1].
    if (Number > Found.size()) {
        Error = "the search found " + std::to_string(Found.size()) + " FAT or exFAT volume" +
                (Found.size() == 1 ? "" : "s") + " on '" + Source + "'; no volume " + std::to_string(Number);
        return false;
    }
    Out = FoundVolumeWindow(Whole, Found[Number - 1]);
    return true;
}

} // namespace

bool SearchSourceVolumes(const VolumeWindow& Whole, bool Deep, bool Quiet, std::vector<FoundVolume>& Found,
                         std::string& Error, VolumeSearchCounts* Counts) {
    TStatusDialog Progress;
    // The bar draws only when standard error is a terminal and Quiet is false; the dialog and its
    // view live only for this search.
    CliProgress Bar(Quiet);
    Progress.SetView(&Bar);
    bool Done = false;
    {
        // The inner braces end Ctrl+C's role as cancel with the search, once Seen has been read.
        InterruptAsCancel Interrupt(Progress);
        const bool Searched = SearchVolumes(Whole, Deep ? VolumeSearch::Mode::Deep : VolumeSearch::Mode::Quick,
                                            &Progress, Found, Error, Counts);
        // A search that ran to its end but saw Ctrl+C counts as cancelled; a search that failed
        // keeps the Error it set.
        Done = Searched && !Interrupt.Seen();
        if (Searched && !Done) {
            Error = "the volume search was cancelled";
            if (Counts)
                Counts->Cancelled = true;
        }
    }
    return Done;
}

bool ResolveSourceArgs(const CliArgs& Args, const std::string& Source, bool WholeByDefault, VolumeWindow& Out,
                       std::string& Error) {
    Out = VolumeWindow{};
    if (Source.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    // --offset is checked first so that ResolveOffset reports its clash with --volume or --search,
    // and --deep alone is refused only after --search is ruled out.
    if (Args.Value("offset"))
        return ResolveOffset(Args, Source, Out, Error);
    if (Args.Flag("search"))
        return ResolveSearched(Args, Source, Out, Error);
    if (Args.Flag("deep")) {
        Error = "--deep goes with --search";
        return false;
    }
    // The whole source is taken only when no --volume is given; an explicit --volume always picks
    // a partition.
    if (WholeByDefault && !Args.Value("volume"))
        return ResolveWholeSource(Source, Out, Error);
    unsigned Number = 1;
    if (!VolumeNumber(Args, Number, Error))
        return false;
    return ResolveVolume(Source, Number, Out, Error);
}

bool OpenVolume(const CliArgs& Args, OpenedVolume& Out, std::string& Error) {
    if (Args.Positionals.empty()) {
        Error = "missing SOURCE";
        return false;
    }
    const std::string& Source = Args.Positionals[0];
    VolumeWindow Window;
    // WholeByDefault is false here, so mounting without --volume takes volume 1 of the partition
    // table.
    if (!ResolveSourceArgs(Args, Source, false, Window, Error) || !OpenVolumeWindow(Window, Source, Out, Error))
        return false;
    // Warnings from mounting are printed only after the volume opened, and not at all under
    // --quiet.
    for (const std::string& Warning : Out.Drive->MountWarnings())
        if (!Args.Quiet)
            std::fprintf(stderr, "stickmend-cli: warning: %s\n", Warning.c_str());
    return true;
}

} // namespace stickmend::cli
