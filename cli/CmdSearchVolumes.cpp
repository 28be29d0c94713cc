// search-volumes SOURCE [--deep]: the FAT and exFAT volumes a volume search finds on a whole source.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/EntryOutput.h"

#include "fat/DisplayName.h"
#include "sector/SectorAccess.h"
#include "volume/VolumeType.h"

#include <cstdio>
#include <string>
#include <vector>

namespace stickmend::cli {

namespace {

// Strips only trailing spaces, so a label stored as "DATA" followed by padding spaces prints as
// "DATA"; leading and inner spaces stay, and a label of spaces alone becomes empty.
std::string TrimRight(std::string Text) {
    while (!Text.empty() && Text.back() == ' ')
        Text.pop_back();
    return Text;
}

} // namespace

int CmdSearchVolumes(const CliArgs& Args) {
    // Exactly one positional is accepted; the message tells a missing source apart from extra
    // arguments, and both cases exit with status 2.
    if (Args.Positionals.size() != 1) {
        PrintError(Args.Positionals.empty() ? "search-volumes: missing SOURCE" : "search-volumes: too many arguments");
        return 2;
    }
    VolumeWindow Whole;
    std::string Error;
    if (!ResolveWholeSource(Args.Positionals[0], Whole, Error)) {
        PrintError(Error);
        CloseSectorReaders();
        return 2;
    }
    std::vector<FoundVolume> Found;
    VolumeSearchCounts Counts;
    // A false result with Counts.Cancelled set is not treated as an error: the volumes found
    // before the cancel are still printed, and the exit status becomes 130 further down.
    const bool Done = SearchSourceVolumes(Whole, Args.Flag("deep"), Args.Quiet, Found, Error, &Counts);
    if (!Done && !Counts.Cancelled) {
        PrintError(Error);
        return 2;
    }
    // The text header is printed only when at least one row follows, so an empty result leaves
    // stdout empty.
    if (!Args.Json && !Found.empty())
        std::printf("%-3s %14s %14s %-5s %-7s %s\n", "#", "OFFSET", "SIZE", "TYPE", "BOOT", "LABEL");
    for (size_t I = 0; I < Found.size(); ++I) {
        const FoundVolume& V = Found[I];
        // Offsets and sizes are in bytes at 512 per sector: FirstSector 2048 gives offset 1048576.
        // SectorCount is widened to 64 bits before the multiply.
        const unsigned long long Offset = V.FirstSector * 512, Size = uint64_t(V.SectorCount) * 512;
        const std::string Label = BytesToDisplayText(TrimRight(V.Label));
        const char* Boot = V.FromBackup ? "backup" : "primary";
        // fat_type repeats the value of volume_type. boot_sector counts from the volume's first
        // sector, not from the start of the source.
        if (Args.Json)
            std::printf("{\"number\":%zu,\"offset\":%llu,\"size\":%llu,\"volume_type\":\"%s\",\"fat_type\":\"%s\",\"label\":%s,"
                        "\"boot\":\"%s\",\"boot_sector\":%llu}\n",
                        I + 1, Offset, Size, VolumeTypeName(V.Type), VolumeTypeName(V.Type), JsonString(Label).c_str(), Boot,
                        static_cast<unsigned long long>(V.BootSector - V.FirstSector));
        else
            std::printf("%-3zu %14llu %14llu %-5s %-7s %s\n", I + 1, Offset, Size, VolumeTypeName(V.Type), Boot,
                        Label.c_str());
    }
    std::fflush(stdout);
    if (Args.Verbose)
        std::fprintf(stderr, "search-volumes: %llu reads, %llu bytes read, %llu sectors unreadable\n",
                     static_cast<unsigned long long>(Counts.Reads), static_cast<unsigned long long>(Counts.Bytes),
                     static_cast<unsigned long long>(Counts.Unreadable));
    CloseSectorReaders();
    // A cancel (130) is reported before an empty result (1); a finished search that found volumes
    // returns 0.
    if (Counts.Cancelled) {
        PrintError("search-volumes: cancelled; the volumes above were found until then");
        return 130;
    }
    if (Found.empty()) {
        PrintError("search-volumes: no FAT or exFAT volume found on '" + Args.Positionals[0] + "'" +
                   (Args.Flag("deep") ? "" : " (--deep looks at every sector)"));
        return 1;
    }
    return 0;
}

} // namespace stickmend::cli
