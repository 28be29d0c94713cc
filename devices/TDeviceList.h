#pragma once
#include "devices/DriveDescription.h"

#include <memory>
#include <string>
#include <vector>

namespace stickmend {

class TDevice;
class TStatusDialog;

// The devices found by detection, owned, in detection order: the physical disks by ascending
// drive number, then the removable FAT volumes from A: to Z:.
class TDeviceList {
public:
    TDeviceList() = default;
    ~TDeviceList();
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    // Frees every device (each releasing its cache slots) and empties the list.
    void Clear();
    int Count() const { return static_cast<int>(Items_.size()); }
    TDevice* Items(int Index) const;
    int IndexOf(const TDevice* Device) const;

    // " E:" for a volume, empty for a physical disk; with WithSize followed by three spaces and
    // the size, "(122.07 MB)" below 1000 MiB, else "(1.87 GB)", always with two decimals and a
    // "." separator whatever the locale.
    std::string GetDescription(int Index, bool WithSize) const;
    // What detection found out about the device for people (source, real size, file
    // system, label); an empty description for a device added by Add or out of range.
    const DriveDescription& Describe(int Index) const;

    // Appends the devices found: every physical drive number 0..255 that answers a geometry
    // query, then every drive letter whose volume holds a FAT file system on a removable
    // medium. StatusDialog may be null (no texts are shown). Runs to its end; the caller tests
    // for cancelling between devices.
    void DetectDevices(TStatusDialog* StatusDialog);

    // Appends an already set-up device (tests, callers that open one source).
    TDevice* Add(std::unique_ptr<TDevice> Device);

private:
    std::vector<std::unique_ptr<TDevice>> Items_;
    std::vector<DriveDescription> Descriptions_; // one per item

};


} // namespace stickmend
