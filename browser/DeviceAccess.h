#pragma once
#include <string>
#include <vector>

namespace stickmend {

// The sources of the disk table that exist but cannot be opened for reading: removable
// block devices and the image files or devices the user named. Each text names the path and
// the reason ("/dev/sdc: reading it needs root or membership of the disk group").
std::vector<std::string> UnreadableSources();

} // namespace stickmend
