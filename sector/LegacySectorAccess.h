#pragma once
#include "sector/DiskGeometry.h"

#include <cstdint>
#include <string>

namespace stickmend {

// The version record that the Windows 9x test reads.
struct OsVersionRecord {
    uint32_t MajorVersion = 0;
    uint32_t MinorVersion = 0;
    uint32_t PlatformId = 0; // 1 = Windows 9x family, 2 = NT family
    std::string CSDVersion;
};

// The BIOS and DOS service paths of the Windows 9x family. Those services do not exist on
// this platform: the four operations always fail, while the switches are kept and applied.
namespace Legacy {

extern bool UseINT13;
extern bool UseINT13EXT;
extern bool UseINT25;

// True for Windows 98 and Me (4.x with x > 0) and for Windows 95 OSR2 (4.0 with service "B").
bool IsWin95OSR2OrLater(const OsVersionRecord& Version);

bool ReadPhysicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer,
                         bool Prompt);
bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer);
bool GetPhysicalGeometry(uint8_t DriveNumber, DiskGeometry& Geometry);
bool GetLogicalGeometry(uint8_t DriveNumber, DiskGeometry& Geometry);

} // namespace Legacy
} // namespace stickmend
