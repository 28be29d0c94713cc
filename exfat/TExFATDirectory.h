#pragma once
#include "exfat/ExFATEntrySet.h"
#include "volume/TCustomDirectory.h"

#include <cstdint>
#include <functional>

namespace stickmend {

class TExFATdrive;

// A folder node of an exFAT volume: the root (IsRoot), a folder read from its entry set, or
// one of the four categories.
class TExFATDirectory : public TCustomDirectory {
public:
    ExFATEntrySet Set;
    bool IsRoot = false;   // the volume's root folder (the "All files" and "Deleted files" nodes)

    bool DosDateTime(uint16_t& Time, uint16_t& Date) const override;
    bool ModifiedTime(timespec& Out) const override;
    uint32_t StartCluster() const override { return Set.FirstCluster; }
    uint16_t AttributeBits() const override { return Set.Attributes; }
    // The root's cluster, or the folder's first cluster.
    bool ContentKey(uint64_t& Key) const override;
    void AssignTo(TCustomDirectory& Target) const override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;
    bool Rename(const std::string& NewName) override;

    // Creates Children from the volume. WithDeleted false: the live entries (sets that fail
    // a check among them, marked bad). WithDeleted true: every folder, live or deleted, and
    // the files: only deleted ones with DeletedOnly, all without. Everything inside a deleted
    // folder counts as deleted (its clusters were freed with it).
    void ReadDirectory(bool WithDeleted, bool DeletedOnly) override;
    // Whether the folder on the volume holds a subfolder (deleted ones too WithDeleted).
    bool HasSubdirOnDisk(bool WithDeleted) override;
    // Calls Callback for each child in order, and with Recursive for the children of each
    // child folder after it; unread folders are read for the time of the walk only. A folder
    // whose first cluster is that of one of its ancestors is not entered. False when a
    // callback stopped the walk.
    bool ForEachEntry(const EntryCallback& Callback, bool WithDeleted, intptr_t UserData, bool Recursive,
                      bool DeletedOnly) override;

    TExFATdrive* ExDrive() const;
    // The folder itself counts as deleted: it is, or lies in, a deleted folder.
    bool InDeleted() const { return (Kind & 1) != 0; }
};

} // namespace stickmend
