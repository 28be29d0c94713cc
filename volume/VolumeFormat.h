#pragma once
#include "volume/SearchedVolume.h"
#include "volume/TCustomDrive.h"

#include <cstdint>
#include <memory>

namespace stickmend {

class ByteSource;

// One volume type the engine can open (FAT12/16/32 is one format). The opener asks each
// format in turn whether a volume's boot sector is its own and lets the first that claims it
// make the drive, which its Mount then sets up from that boot sector.
class VolumeFormat {
public:
    virtual ~VolumeFormat() = default;
    // Whether Sector (the 512 bytes of the volume's sector 0, all zeros when it could not be
    // read) belongs to this format. The last format in the opener's list claims every sector:
    // its Mount says what is wrong with one that belongs to no format.
    virtual bool Claims(const uint8_t* Sector) const = 0;
    // Asked when no format claims sector 0: whether Sector12 (the volume's sector 12, where
    // a format may keep a backup boot region) makes the volume this format's.
    virtual bool ClaimsBackup(const uint8_t* /*Sector12*/) const { return false; }
    // For the volume search, which came upon Sector (512 bytes at byte At of Source) that
    // this format claims (Claims; ClaimsBackup when AsBackup): whether the volume it stands
    // for, starting at At (as a backup: where the backup's fields put the start), holds
    // together (its checks pass, its root folder names what it must) and lies wholly on
    // Source. Out says where it starts and what it is. Formats whose volumes the search judges
    // by its own checks (FAT) answer false.
    virtual bool Examine(ByteSource& /*Source*/, uint64_t /*At*/, const uint8_t* /*Sector*/, bool /*AsBackup*/,
                         SearchedVolume& /*Out*/) const {
        return false;
    }
    // A drive of this format, not yet placed on a device nor mounted.
    virtual std::unique_ptr<TCustomDrive> CreateDrive() const = 0;
};

} // namespace stickmend
