#pragma once
// Shared by the directory, browser and search tests: a builder image mounted from a file, and
// small lookups over the node tree.
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

// Writes the builder's image and mounts it; FATCopy as given (the builder's small chains can
// make the FAT look unused, which would take every chain as consecutive clusters).
struct MountedBuilder {
    TempDir Dir;
    std::unique_ptr<ImageVolume> Volume;
    TFATdrive* Drive = nullptr;

    explicit MountedBuilder(const FatImageBuilder& B, uint8_t FATCopy = 1) {
        ResetSectorTables();
        B.WriteFile(Dir.File("v.img"));
        Volume = std::make_unique<ImageVolume>(Dir.File("v.img"));
        Drive = Volume->Drive.get();
        Drive->FATCopy = FATCopy;
    }
    ~MountedBuilder() {
        Volume.reset();
        ResetSectorTables();
    }
    TFATDirectory& All() const { return static_cast<TFATDirectory&>(*Drive->AllFiles); }
    TFATDirectory& Deleted() const { return static_cast<TFATDirectory&>(*Drive->DeletedFiles); }
};

// The stored names of a directory's children, in order (reads it when unread).
inline std::vector<std::string> ChildNames(TFATDirectory& D, bool WithDeleted = false, bool DeletedOnly = true) {
    if (!D.Children)
        D.ReadDirectory(WithDeleted, DeletedOnly);
    std::vector<std::string> Names;
    for (auto& C : *D.Children)
        Names.push_back(C->IsDirectory() ? static_cast<TCustomDirectory&>(*C).Name
                                         : static_cast<TCustomFile&>(*C).Name);
    return Names;
}

inline TNode* FindChild(TFATDirectory& D, const std::string& Name) {
    if (!D.Children)
        return nullptr;
    for (auto& C : *D.Children) {
        const std::string& N = C->IsDirectory() ? static_cast<TCustomDirectory&>(*C).Name
                                                : static_cast<TCustomFile&>(*C).Name;
        if (N == Name)
            return C.get();
    }
    return nullptr;
}

} // namespace stickmend::test
