/*
 * Windows 9x version test, plus the legacy BIOS and DOS read entry points, which here ignore their
 * arguments and always report failure.
 */
#include "sector/LegacySectorAccess.h"

namespace stickmend::Legacy {

bool UseINT13 = true;
bool UseINT13EXT = true;
bool UseINT25 = true;

bool IsWin95OSR2OrLater(const OsVersionRecord& V) {
    // Only the 9x platform family qualifies.
    if (V.PlatformId != 1)
        return false;
    if (V.MajorVersion >= 4 && V.MinorVersion > 0)
        return true;
    // Plain 4.0 qualifies only when the service string, trimmed of spaces, is exactly "B". An
    // empty or all-space string fails.
    if (V.MajorVersion == 4 && V.MinorVersion == 0) {
        auto First = V.CSDVersion.find_first_not_of(' ');
        auto Last = V.CSDVersion.find_last_not_of(' ');
        return First != std::string::npos && V.CSDVersion.substr(First, Last - First + 1) == "B";
    }
    return false;
}

bool ReadPhysicalSectors(uint8_t, uint32_t, uint16_t, void*, bool) { return false; }
bool ReadLogicalSectors(uint8_t, uint32_t, uint16_t, void*) { return false; }
bool GetPhysicalGeometry(uint8_t, DiskGeometry&) { return false; }
bool GetLogicalGeometry(uint8_t, DiskGeometry&) { return false; }

} // namespace stickmend::Legacy
