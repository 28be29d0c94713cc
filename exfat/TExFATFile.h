#pragma once
#include "exfat/ExFATEntrySet.h"
#include "exfat/ExFATLostScan.h"
#include "volume/TCustomFile.h"

#include <vector>

namespace stickmend {

// A file node of an exFAT volume, read from its entry set.
class TExFATFile : public TCustomFile {
public:
    ExFATEntrySet Set;
    // A file the lost-data scan found (Kind bit 2): its bytes on the volume, in file order
    // (its first cluster counts under the heap it was written with, not today's).
    std::vector<ExFATByteRun> LostData;
    bool IsLost() const { return (Kind & 2) != 0; }

    uint64_t ByteSize() const override { return Set.DataLength; }
    bool DosDateTime(uint16_t& Time, uint16_t& Date) const override;
    bool ModifiedTime(timespec& Out) const override;
    uint32_t StartCluster() const override { return Set.FirstCluster; }
    uint16_t AttributeBits() const override { return Set.Attributes; }
    void AssignTo(TCustomFile& Target) const override;
    bool Rename(const std::string& NewName) override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;
};

} // namespace stickmend
