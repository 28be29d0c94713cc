// Plain node operations; the reading of directories lives with the volume.
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"

namespace stickmend {

void TFATFile::AssignTo(TCustomFile& Target) const {
    TCustomFile::AssignTo(Target);
    if (auto* F = dynamic_cast<TFATFile*>(&Target)) {
        F->Attributes = Attributes;
        F->FirstCluster = FirstCluster;
        F->Time = Time;
        F->Date = Date;
        F->Size = Size;
    }
}

bool TFATFile::Rename(const std::string& NewName) {
    Name = NewName;
    return true;
}

void TFATDirectory::AssignTo(TCustomDirectory& Target) const {
    TCustomDirectory::AssignTo(Target);
    if (auto* D = dynamic_cast<TFATDirectory*>(&Target)) {
        D->Date = Date;
        D->Time = Time;
        D->FirstSector = FirstSector;
        D->FirstCluster = FirstCluster;
    }
}

bool TFATDirectory::Rename(const std::string& NewName) {
    Name = NewName;
    return true;
}

// GetPath needs DisplayName and lives with the directory reader.
std::string TFATFile::GetPath(const TCustomDirectory*) const { return {}; }
std::string TFATDirectory::GetPath(const TCustomDirectory*) const { return {}; }

} // namespace stickmend
