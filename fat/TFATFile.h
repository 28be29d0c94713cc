#pragma once
#include "fat/ClusterJumps.h"
#include "volume/TCustomFile.h"

namespace stickmend {

class DataSink;
struct ChainCursor;
class TStatusDialog;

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
    void FillListItem(ListItem& Item) override;

    // Copies the file's data into Folder (ends with '/') under its display name, cleaned for
    // the Linux side (SaveFiles.cpp). Progress: the progress dialog, or none. AsName, when
    // given, is the name written instead of the display name. True when the whole file was
    // read and written; failures have been reported to the user, and the outcome goes to the
    // volume's Report. A read that failed (Abort) ends the file there: what was written of it
    // is removed and it is reported unreadable. Sectors the user chose to Ignore are zeros.
    bool SaveToFile(const std::string& Folder, uint8_t FATChoice, TStatusDialog* Progress,
                    const std::string& AsName = {});
    // The copy loop of SaveToFile: reads the file at Cursor (opened by the volume's OpenChain)
    // chunk by chunk into Sink until its size is reached, a read fails, the sink takes nothing,
    // the chain ends (Cursor.Ended, after a read answered Abort) or Progress is cancelled.
    // Bytes: what the sink took. False when a read failed.
    bool CopyData(ChainCursor& Cursor, DataSink& Sink, uint8_t FATChoice, TStatusDialog* Progress,
                  uint64_t& Bytes);
};

} // namespace stickmend
