#pragma once
#include "sector/ByteSource.h"

#include <cstdint>

namespace stickmend {

class TDevice;

// Byte reads of a volume through its device: byte 0 is the device's sector FirstSector, and
// the window is Length bytes long. Every read goes through TDevice::ReadSectors (the read
// cache, and the Abort/Retry/Ignore prompt when Prompt is set), so a volume read this way
// reads as a FAT volume on the same device does. Sectors the user chose to Ignore read as
// zeros; Ignored() tells the last read delivered some.
class DeviceWindowSource : public ByteSource {
public:
    DeviceWindowSource(TDevice& Device, uint64_t FirstSector, uint64_t Length, bool Prompt = true)
        : Prompt(Prompt), Device(Device), FirstSector(FirstSector), Length(Length) {}

    bool ReadAt(uint64_t Offset, void* Buffer, size_t Count) override;
    uint64_t Size() const override { return Length; }
    bool Ignored() const { return LastIgnored; }
    bool Prompt;

private:
    TDevice& Device;
    uint64_t FirstSector;
    uint64_t Length;
    bool LastIgnored = false;
};

} // namespace stickmend
