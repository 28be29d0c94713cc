#pragma once

namespace stickmend {
class ClusterDialog;
class TStatusDialog;
struct OpenedVolume;
}

#include <cstdint>

namespace stickmend::cli {

class OptionRange;

// Cuts a range whose end was not given to the clusters the volume holds (a boot sector may
// count more clusters than a damaged card or a cut image holds, or than its FAT has entries
// for), and says so on standard error unless Quiet. The scan keeps to those clusters anyway.
void LimitRangeToSource(OptionRange& Range, const OpenedVolume& Volume, bool Quiet);

// Runs the lost-data scan of an opened volume over Range with Progress shown, after measuring
// the device's read-ahead as detection does for every device (so the scan can use the read
// cache). Hides Progress afterwards. Returns false when the user cancelled.
bool RunLostScan(OpenedVolume& Volume, ClusterDialog& Range, TStatusDialog& Progress);
// The scan that fills the lost view before a command reads it (ls, save and find of lost
// entries): the whole volume as far as the source reaches, with a progress bar unless Quiet;
// Ctrl+C cancels. False when cancelled.
bool ScanForLostView(OpenedVolume& Volume, bool Quiet);

} // namespace stickmend::cli
