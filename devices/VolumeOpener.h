#pragma once
#include "devices/VolumeSource.h"
#include "volume/TCustomDrive.h"
#include "volume/VolumeType.h"
#include "volume/VolumeWindow.h"

#include <cstdint>
#include <memory>
#include <string>

namespace stickmend {

class TDevice;
class TFATdrive;

// Where a volume lies on a device that is set up already.
struct VolumePlace {
    uint32_t FirstSector = 0;   // device sector of the volume's sector 0 (its boot sector)
    uint32_t SectorCount = 0;   // the volume's sectors as a partition table or the caller gives them
    uint64_t SourceSectors = 0; // sectors the source holds from FirstSector on; 0 when not known
};

// The one way the engine opens a volume: reads the boot sector at Place (no read-error
// prompt: Mount asks when it reads it), makes the drive of the first format that claims it
// (devices/VolumeFormats.h) and mounts it; Quiet keeps Mount's message boxes back. Mounted
// tells whether Mount succeeded: the drive comes back either way (detection lists drives that
// do not mount), and its Type() says what the volume is.
std::unique_ptr<TCustomDrive> OpenVolumeOnDevice(TDevice& Device, const VolumePlace& Place, bool Quiet, bool& Mounted);
// Its first half: the drive of the format that claims the boot sector, placed on Device but
// not mounted (for a caller that lists the drive before Mount speaks, as detection does).
std::unique_ptr<TCustomDrive> MakeVolumeDrive(TDevice& Device, const VolumePlace& Place);

// A volume opened from a source, with the device it reads through.
struct OpenedVolume {
    VolumeWindow Window;
    std::unique_ptr<TDevice> Device;
    std::unique_ptr<TCustomDrive> Drive;
    OpenedVolume();
    ~OpenedVolume();
    OpenedVolume(OpenedVolume&&) noexcept;
    VolumeType Type() const;
    // The drive as a FAT volume; null when it is another type.
    TFATdrive* FAT() const;
};

// Opens the volume in Window: the file or device joins the disk table as a physical disk (so
// that the read-error prompt applies to every read), a device of 512-byte sectors is set up
// over it, and the volume is opened on it (OpenVolumeOnDevice) with what the source really
// holds of the window bounding every walk. Name is how the caller named the source, for the
// errors. False with Error set when the window ends past 1 TiB, the disk table is full or the
// volume does not mount.
bool OpenVolumeWindow(const VolumeWindow& Window, const std::string& Name, OpenedVolume& Out, std::string& Error,
                      bool Quiet = false);

// Opens the volume Source names (ResolveVolumeSource, then OpenVolumeWindow).
bool OpenVolume(const VolumeSource& Source, OpenedVolume& Out, std::string& Error, bool Quiet = false);

} // namespace stickmend
