/*
 * Prepares and runs the lost-data scan for the command line. LimitRangeToSource caps a range with
 * no given end, and RunLostScan measures read-ahead if needed and then scans. ScanForLostView
 * wires a terminal bar and Ctrl+C to a status dialog around both.
 */
#include "cli/LostScan.h"

#include "cli/CliProgress.h"
#include "cli/CliSource.h"
#include "cli/InterruptAsCancel.h"
#include "cli/OptionRange.h"
#include "volume/TCustomDrive.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace stickmend::cli {

void LimitRangeToSource(OptionRange& Range, const OpenedVolume& Volume, bool Quiet) {
    if (Range.Last)
        return;
    const TCustomDrive::ClusterSpan Span = Volume.Drive->Clusters();
    // Clusters are numbered from 2, so the last one is Counted + 1. Example: Counted 1,000 and
    // Usable 900 cut the range end from 1,001 to 901.
    const uint64_t VolumeLast = Span.Counted + 1;
    const uint64_t Usable = Span.Usable + 1;
    if (Usable >= VolumeLast)
        return;
    Range.Last = static_cast<int32_t>(std::min<uint64_t>(Usable, INT32_MAX));
    if (Quiet)
        return;
    const bool SourceShort = Span.OnSource <= Span.FATEntries;
    std::fprintf(stderr,
                 "stickmend-cli: the boot sector counts clusters up to %llu, but %s after cluster %llu; "
                 "scanning to there\n",
                 static_cast<unsigned long long>(VolumeLast),
                 SourceShort ? "the source ends" : "the FAT has no entries", static_cast<unsigned long long>(Usable));
}

bool RunLostScan(OpenedVolume& Volume, ClusterDialog& Range, TStatusDialog& Progress) {
    if (Volume.Device && Volume.Device->ReadAhead == 0)
        Volume.Device->MeasureReadAhead();
    Volume.Drive->ScanLostData(Progress, Range);
    Progress.Hide();
    return !Progress.Cancelled;
}

bool ScanForLostView(OpenedVolume& Volume, bool Quiet) {
    TStatusDialog Progress;
    CliProgress Bar(Quiet);
    Progress.SetView(&Bar);
    InterruptAsCancel Interrupt(Progress);
    OptionRange Range;
    LimitRangeToSource(Range, Volume, Quiet);
    // Counts as cancelled when either the dialog was cancelled or Ctrl+C was seen.
    return RunLostScan(Volume, Range, Progress) && !Interrupt.Seen();
}

} // namespace stickmend::cli
