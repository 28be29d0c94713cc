#pragma once
#include "volume/TCustomDirectory.h"

#include <cstdint>
#include <functional>

namespace stickmend {

class TFATdrive;

// A directory node of a FAT volume: a cluster chain, or the fixed root region when
// FirstCluster is 0 and FirstSector is set.
class TFATDirectory : public TCustomDirectory {
public:
    uint32_t FirstCluster = 0;
    int32_t FirstSector = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;
    // A lost folder written with an earlier cluster size or data start: that geometry
    // ("unknown" when none fits it); empty for every other folder.
    std::string Geometry;

    void AssignTo(TCustomDirectory& Target) const override;
    std::string GetPath(const TCustomDirectory* Ancestor) const override;
    bool Rename(const std::string& NewName) override;
    bool DosDateTime(uint16_t& Time, uint16_t& Date) const override;
    uint32_t StartCluster() const override { return FirstCluster; }
    bool ModifiedTime(timespec& Out) const override;
    std::string ShownName() const override;
    // The first cluster with the first sector; none for a folder without records.
    bool ContentKey(uint64_t& Key) const override;

    // Calls Callback for each child in order, and with Recursive for the children of each
    // child folder after it. Unread directories are read (WithDeleted, DeletedOnly) for the
    // time of the walk only. Returns false when a callback stopped the walk. A folder whose
    // first cluster is that of one of its ancestors is not entered again (a damaged or
    // reused directory cluster would make the walk run on for ever).
    bool ForEachEntry(const EntryCallback& Callback, bool WithDeleted, intptr_t UserData, bool Recursive,
                      bool DeletedOnly) override;

    // Creates Children from the volume. WithDeleted false: live entries. WithDeleted true:
    // every subdirectory (deleted ones only when their first cluster still starts with "."
    // and ".."), and the files: only deleted ones with DeletedOnly, all without.
    void ReadDirectory(bool WithDeleted, bool DeletedOnly) override;
    // True when the directory on the volume holds a subdirectory other than "." and "..".
    bool HasSubdirOnDisk(bool WithDeleted) override;

    // The volume, or none when Drive is not a FAT volume.
    TFATdrive* FATDrive() const;
    // Where the directory's records start: false when it has none to read (a folder whose
    // first cluster is not a cluster of the volume and which is not the fixed root region).
    bool StartCursor(uint32_t& Cluster, int32_t& Sector) const;
};

} // namespace stickmend
