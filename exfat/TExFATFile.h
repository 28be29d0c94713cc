#pragma once
#include "exfat/ExFATEntrySet.h"
#include "fat/TCustomFile.h"

namespace stickmend {

// A file node of an exFAT volume, read from its entry set.
class TExFATFile : public TCustomFile {
public:
    ExFATEntrySet Set;

    uint64_t ByteSize() const override { return Set.DataLength; }
    bool DosDateTime(uint16_t& Time, uint16_t& Date) const override;
    void AssignTo(TCustomFile& Target) const override;
    bool Rename(const std::string& NewName) override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;
    void FillListItem(ListItem& Item) override;
};

} // namespace stickmend
