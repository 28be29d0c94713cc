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

#include <functional>
#include <pthread.h>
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

// A FAT16 volume whose root holds the folder D, which holds the folder D, and so on, Depth
// folders deep (one cluster each, with "." and ".."), written record by record.
inline FatImageBuilder NestedFolders(uint32_t Depth) {
    FatImageBuilder B(16, Depth + 16);
    const uint32_t First = 2;
    B.PutRecord(B.RootDir(), 0, FatImageBuilder::ShortEntry("D", AttrDirectory, First, 0));
    for (uint32_t I = 0; I < Depth; ++I) {
        uint32_t C = First + I;
        B.SetFAT(C, B.EndOfChain());
        B.PutRecord(C, 0, FatImageBuilder::ShortEntry(".", AttrDirectory, C, 0));
        B.PutRecord(C, 1, FatImageBuilder::ShortEntry("..", AttrDirectory, I == 0 ? 0 : C - 1, 0));
        if (I + 1 < Depth)
            B.PutRecord(C, 2, FatImageBuilder::ShortEntry("D", AttrDirectory, C + 1, 0));
    }
    return B;
}

// Runs Work on a thread with a small stack (StackBytes), as a deep recursion would overflow it.
inline void RunOnSmallStack(size_t StackBytes, const std::function<void()>& Work) {
    pthread_attr_t Attr;
    pthread_attr_init(&Attr);
    pthread_attr_setstacksize(&Attr, StackBytes);
    pthread_t Thread;
    auto Body = [](void* P) -> void* {
        (*static_cast<const std::function<void()>*>(P))();
        return nullptr;
    };
    if (pthread_create(&Thread, &Attr, Body, const_cast<std::function<void()>*>(&Work)) == 0)
        pthread_join(Thread, nullptr);
    pthread_attr_destroy(&Attr);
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
