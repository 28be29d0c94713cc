#pragma once
#include "fat/ClusterJumps.h"
#include "volume/TCustomFile.h"

namespace stickmend {


// A file node read from a FAT directory entry (or made by the lost-data scan).
class TFATFile : public TCustomFile {
public:
    uint8_t Attributes = 0;
    uint32_t FirstCluster = 0;
    // A file that the lost-data scan found by its data inside a cluster: the sectors of
    // FirstCluster before its first byte. 0 for every other file.
    uint16_t SkipSectors = 0;
    // A photo that the lost-data scan found written around other files: where its clusters
    // leave the consecutive run (read and saved so). Empty for every other file.
    ClusterJumps Jumps;
    uint16_t Time = 0; // FAT write time
    uint16_t Date = 0; // FAT write date

    void AssignTo(TCustomFile& Target) const override;
    bool Rename(const std::string& NewName) override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;

    uint32_t StartCluster() const override { return FirstCluster; }
    uint16_t AttributeBits() const override { return Attributes; }
    bool DosDateTime(uint16_t& Time, uint16_t& Date) const override;
    bool ModifiedTime(timespec& Out) const override;
    std::string ShownName() const override;
};

} // namespace stickmend
