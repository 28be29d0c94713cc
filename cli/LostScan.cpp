#include "cli/LostScan.h"

#include "cli/CliProgress.h"
#include "cli/CliSource.h"
#include "cli/InterruptAsCancel.h"
#include "cli/OptionRange.h"
#include "fat/TFATdrive.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"

#include <cstdio>

namespace stickmend::cli {

uint64_t LastClusterOnSource(const OpenedVolume& Volume) {
    const TFATdrive& Drive = *Volume.Drive;
    const uint64_t SourceSectors = Volume.Window.Length / 512;
    const uint64_t PerCluster = Drive.SectorsPerCluster();
    if (PerCluster == 0 || SourceSectors < uint64_t(Drive.FirstDataSector) + PerCluster)
        return 1;
    return (SourceSectors - Drive.FirstDataSector) / PerCluster + 1;
}

void LimitRangeToSource(OptionRange& Range, const OpenedVolume& Volume, bool Quiet) {
    if (Range.Last)
        return;
    const uint64_t VolumeLast = uint64_t(Volume.Drive->ClusterCount) + 1;
    const uint64_t OnSource = LastClusterOnSource(Volume);
    if (OnSource >= VolumeLast)
        return;
    Range.Last = static_cast<int32_t>(OnSource);
    if (!Quiet)
        std::fprintf(stderr,
                     "stickmend-cli: the boot sector counts clusters up to %llu, but the source ends "
                     "after cluster %llu; scanning to there (give --last to scan further)\n",
                     static_cast<unsigned long long>(VolumeLast), static_cast<unsigned long long>(OnSource));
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
    return RunLostScan(Volume, Range, Progress) && !Interrupt.Seen();
}

} // namespace stickmend::cli
