#pragma once
#include "sector/DiskGeometry.h"

#include <cstdint>

namespace stickmend {

// The four operations that reach a disk. Physical disks are addressed by a BIOS-style number
// (0, 1 floppies; 128 + n entry n of the disk table), volumes by a drive-letter number
// (1 = A:). Everything is read-only.

// Reads Count 512-byte sectors from Sector in chunks of 64 KiB. A bad chunk asks the
// read-error prompt when Prompt is true: Retry reads it again, Ignore fills it with zeros and
// counts it as delivered, Abort fails. Returns true when all chunks were delivered.
bool ReadPhysicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer,
                         bool Prompt);
// Reads Count sectors of the volume's sector size in chunks of 128 sectors; no prompt.
bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer);
bool GetPhysicalGeometry(uint8_t DriveNumber, DiskGeometry& Geometry);
bool GetLogicalGeometry(uint8_t DriveNumber, DiskGeometry& Geometry);

// Closes the readers' open handles (program end, tests that swap the tables).
void CloseSectorReaders();

// The operating-system family test; always true here.
bool IsWindowsNT();

} // namespace stickmend
