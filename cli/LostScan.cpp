#include "cli/LostScan.h"

#include "cli/CliSource.h"
#include "fat/TFATdrive.h"
#include "sector/TDevice.h"
#include "sector/TStatusDialog.h"

namespace stickmend::cli {

bool RunLostScan(OpenedVolume& Volume, ClusterDialog& Range, TStatusDialog& Progress) {
    if (Volume.Device && Volume.Device->ReadAhead == 0)
        Volume.Device->MeasureReadAhead();
    Volume.Drive->ScanLostData(Progress, Range);
    Progress.Hide();
    return !Progress.Cancelled;
}

} // namespace stickmend::cli
