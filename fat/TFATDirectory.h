#pragma once
#include "fat/TCustomDirectory.h"

namespace stickmend {

// A directory node of a FAT volume: a cluster chain, or the fixed root region when
// FirstCluster is 0 and FirstSector is set.
class TFATDirectory : public TCustomDirectory {
public:
    uint32_t FirstCluster = 0;
    int32_t FirstSector = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;

    void AssignTo(TCustomDirectory& Target) const override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;
    bool Rename(const std::string& NewName) override;
};

} // namespace stickmend
