#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// One readable thing that holds sectors: a physical disk (Kind 0) or a drive-letter volume
// (Kind 1). Every read of the program goes through ReadSectors, which puts the process-wide
// four-slot read cache in front of the sector readers.
class TDevice {
public:
    TDevice() = default;
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    bool CacheEnabled = false;
    std::string Description;
    uint8_t Kind = 0;        // 0 physical disk, 1 logical volume; anything else fails reads
    uint8_t MediaClass = 0;  // 0 unknown, 1 floppy, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM
    uint16_t DeviceFlags = 0; // bit 0: removable medium
    uint32_t TotalSectors = 0;
    // The unit of ReadSectors and TotalSectors: 512 bytes for a physical disk whatever its
    // logical sector size (LogicalBytesPerSector), which the physical reader reads in.
    uint16_t BytesPerSector = 0;
    // A physical disk's logical sector size as the system reports it (4096 on a 4Kn disk):
    // only the partition walk counts in it (GPT LBAs). 0 = not known (512).
    uint16_t LogicalBytesPerSector = 0;
    uint16_t HasPartitionTable = 0;
    uint8_t DriveNumber = 0;
    uint32_t ReadAhead = 0;  // sectors per cache fill; 0 = never cached

    // Reads Count sectors from Sector (device-relative) into Buffer (Count * BytesPerSector
    // bytes). True when all were delivered (ignored chunks count as delivered).
    bool ReadSectors(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt);
    // ReadSectors with the same reads, cache lookups and scores, for a caller that only
    // looks at the sectors: when one cache slot serves the whole request, Data points into
    // that slot (valid until the next read of any device) and nothing is copied; otherwise
    // the sectors are read into Buffer as by ReadSectors and Data points to Buffer.
    bool ReadSectorsInPlace(int32_t Sector, uint16_t Count, void* Buffer, bool Prompt,
                            const unsigned char*& Data);
    // True when the last ReadSectors delivered sectors as zeros because the user answered
    // Ignore to the read-error prompt: it returned true, but those sectors were not read.
    bool LastReadIgnored() const { return Ignored; }
    void SetCacheEnabled(bool Value) { CacheEnabled = Value; }
    // Times single-sector reads for 100 ms and sizes ReadAhead from the count.
    void MeasureReadAhead();
    // Frees every cache slot this device owns.
    void ReleaseCacheSlots();

private:
    bool Ignored = false;
    bool DirectRead(uint32_t Sector, uint16_t Count, void* Buffer, bool Prompt);
    bool Read(uint32_t Sector, uint16_t Count, unsigned char* Buffer, bool Prompt,
              const unsigned char** View);
    bool CacheLookup(uint32_t& Sector, uint16_t& Count, unsigned char*& Buffer,
                     const unsigned char** View = nullptr);
};

// The process-wide cache: four slots of 2 MiB shared by every device.
struct CacheSlot {
    const TDevice* Owner = nullptr;
    uint8_t Score = 0;
    uint32_t FirstSector = 0;
    uint32_t LastSector = 0;
    unsigned char* Data = nullptr; // 2 MiB
};

constexpr uint32_t CacheSlotBytes = 2097152;
constexpr int CacheSlotCount = 4;

extern bool GlobalCacheEnabled;
// The slots, for tests and diagnostics.
CacheSlot* CacheSlots();
// Empties every slot (tests).
void ResetCacheSlots();

} // namespace stickmend
