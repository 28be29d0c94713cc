// Plain node operations; the reading of directories lives with the volume.
#include "fat/DisplayName.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"

#include <vector>

namespace stickmend {

namespace {

// Prefixes the display names of Start and the directories above it, up to (not including)
// Ancestor, to Path. The names are gathered first and joined once, so that a deep path costs
// its length, not its length times its depth.
std::string PrefixParents(const TCustomDirectory* Start, const TCustomDirectory* Ancestor,
                          std::string Path) {
    std::vector<std::string> Names;
    size_t Length = Path.size();
    for (const TCustomDirectory* D = Start; D && D != Ancestor; D = D->Parent) {
        Names.push_back(DisplayName(D->Name));
        Length += Names.back().size() + 1;
    }
    std::string Out;
    Out.reserve(Length);
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
        if (It != Names.rbegin())
            Out += '\\';
        Out += *It;
    }
    if (!Path.empty()) {
        if (!Names.empty())
            Out += '\\';
        Out += Path;
    }
    return Out;
}

} // namespace

void TFATFile::AssignTo(TCustomFile& Target) const {
    TCustomFile::AssignTo(Target);
    if (auto* F = dynamic_cast<TFATFile*>(&Target)) {
        F->Attributes = Attributes;
        F->FirstCluster = FirstCluster;
        F->SkipSectors = SkipSectors;
        F->Jumps = Jumps;
        F->Time = Time;
        F->Date = Date;
        F->Size = Size;
    }
}

bool TFATFile::Rename(const std::string& NewName) {
    Name = NewName;
    return true;
}

// The path of the file's folder: a file directly in "All Files" gives "All Files".
std::string TFATFile::GetPath(const TCustomDirectory* Ancestor) const {
    return PrefixParents(Parent, Ancestor, {});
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

// The directory's own path; empty for Ancestor itself.
std::string TFATDirectory::GetPath(const TCustomDirectory* Ancestor) const {
    if (this == Ancestor)
        return {};
    return PrefixParents(this, Ancestor, {});
}

} // namespace stickmend
