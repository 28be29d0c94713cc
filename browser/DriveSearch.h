#pragma once
#include <string>
#include <vector>

namespace stickmend {

class TMainForm;

// "Search volumes" of the drive dialog: the quick volume search over the disk that the drive
// at DriveIndex lies on (every removable disk and image of the disk table when DriveIndex is
// -1), shown in the main window's progress window; the volumes found join the volume table
// (FoundVolumeTable) and the main window detects again, so that they are offered as drives.
// Cancel ends the search; what was found on the disks searched to the end is kept.
class DriveSearch {
public:
    // Returns the number of volumes found.
    static int Run(TMainForm& Form, int DriveIndex);
    // The disk paths a search for the drive at DriveIndex covers (the tables as detection
    // left them).
    static std::vector<std::string> DiskPaths(const TMainForm& Form, int DriveIndex);
};

} // namespace stickmend
