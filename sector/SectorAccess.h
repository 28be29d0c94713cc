#pragma once
#include "sector/DiskGeometry.h"

#include <cstdint>
#include <string>

namespace stickmend {

// The four operations that reach a disk. Physical disks are addressed by a BIOS-style number
// (0, 1 floppies; 128 + n entry n of the disk table), volumes by a drive-letter number
// (1 = A:). Everything is read-only.

// Reads Count 512-byte sectors from Sector in chunks of 64 KiB. A bad chunk asks the
// read-error prompt when Prompt is true: Retry reads it again, Ignore fills it with zeros and
// counts it as delivered, Abort fails. Returns true when all chunks were delivered.
bool ReadPhysicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer,
                         bool Prompt);
// True when the last ReadPhysicalSectors delivered a chunk as zeros because the user chose
// Ignore (the read cache keeps no run with such a chunk).
bool LastPhysicalReadIgnoredChunk();
// Reads Count sectors of the volume's sector size in chunks of 128 sectors; no prompt.
// Sector counts from the volume's first sector; the byte offset is Sector << log2(sector size).
bool ReadLogicalSectors(uint8_t DriveNumber, uint32_t Sector, uint16_t Count, void* Buffer);
// Geometry of a disk of the disk table: size and sector size from the device (512 for
// images), the CHS geometry it reports or else 255 heads and 63 sectors per track. False when
// the drive number names nothing, the target does not open, or it has no medium (size 0).
bool GetPhysicalGeometry(uint8_t DriveNumber, DiskGeometry& Geometry);
// Geometry of a volume of the volume table (its window's size); a CD-ROM volume answers
// MediaKind 4, BytesPerSector 2048 and nothing else.
bool GetLogicalGeometry(uint8_t DriveNumber, DiskGeometry& Geometry);

// The text of the physical read-error prompt (ReadErrorPrompt): the request's first sector
// and its count, the source of the drive number, the reason and the error code.
std::string ReadErrorText(int Error, uint8_t DriveNumber, uint32_t Sector, uint16_t Count);

// Closes the readers' open handles (program end, the end of a detection, a device gone,
// tests that swap the tables); the next read opens its target again.
void CloseSectorReaders();

// The operating-system family test; always true here.
bool IsWindowsNT();

} // namespace stickmend
