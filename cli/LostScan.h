#pragma once

namespace stickmend {
class ClusterDialog;
class TStatusDialog;
}

namespace stickmend::cli {

struct OpenedVolume;

// Runs the lost-data scan of an opened volume over Range with Progress shown, after measuring
// the device's read-ahead as detection does for every device (so the scan can use the read
// cache). Hides Progress afterwards. Returns false when the user cancelled.
bool RunLostScan(OpenedVolume& Volume, ClusterDialog& Range, TStatusDialog& Progress);

} // namespace stickmend::cli
