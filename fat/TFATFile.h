#pragma once
#include "fat/TCustomFile.h"

namespace stickmend {

// A file node read from a FAT directory entry (or made by the lost-data scan).
class TFATFile : public TCustomFile {
public:
    uint8_t Attributes = 0;
    uint32_t FirstCluster = 0;
    uint16_t Time = 0; // FAT write time
    uint16_t Date = 0; // FAT write date

    void AssignTo(TCustomFile& Target) const override;
    bool Rename(const std::string& NewName) override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;
};

} // namespace stickmend
