#pragma once
#include "fat/ReadPlan.h"
#include "fat/TFATStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {

class FileReader;
class TCustomDrive;
class TCustomFile;
class TFATFile;
class TFATdrive;

// One file read for a look at it (the window's preview pane and thumbnails), as a save with
// the view's reading choice reads it (TFATdrive::OpenFile: the same read plan as the save and
// the viewer). The reading goes in steps, so that the window's thread can do it between
// events: the sector layer is used from that thread only.
//
// At most Limit bytes are read: a larger file is looked at from its start. The reading needs
// the volume, not the file's node, once it was made.
class PreviewRead {
public:
    // The reading choice of a view: the deleted view (and the lost files) read the clusters
    // as consecutive, the others by the volume's FAT choice, as the save's folder chooser and
    // the viewer preselect.
    static uint8_t ViewChoice(const TFATdrive& Drive, const TFATFile& File, bool UnderDeletedFiles);

    PreviewRead(TFATdrive& Drive, const TFATFile& File, uint8_t FATChoice, uint32_t Limit);
    // A file of another volume type, read through its volume's reader (TCustomDrive::OpenReader)
    // with Choice, a value of ChoiceOfIndex.
    PreviewRead(TCustomDrive& Drive, const TCustomFile& File, uint8_t Choice, uint32_t Limit);
    ~PreviewRead();
    // The reading choice of a view for a file of any volume type: the one the viewer and the
    // save preselect there.
    static uint8_t ViewChoice(const TCustomDrive& Drive, const TCustomFile& File, bool UnderDeletedFiles);

    // Reads up to Bytes more; false once nothing more is to be read (the limit, the end, or a
    // read that gave nothing).
    bool Step(uint32_t Bytes);
    bool Done() const { return Finished; }

    const std::vector<uint8_t>& Bytes() const { return Content; }
    std::vector<uint8_t> TakeBytes() { return std::move(Content); }
    // The bytes the plan gives (the file's, at most what its clusters hold).
    uint32_t PlannedBytes() const { return Planned; }
    // Why some bytes are not the file's own as the choice reads them; empty when all are.
    std::string Note() const;
    // The file is larger than the limit: only its start is read.
    bool Cut() const { return Planned > Limit; }
    // A read gave nothing before the limit or the planned bytes were reached.
    bool EndedEarly() const { return Finished && Content.size() < Wanted; }

private:
    std::unique_ptr<TFATStream> Stream; // a FAT file
    std::unique_ptr<FileReader> Reader; // a file of another volume type
    uint32_t Planned = 0;
    // The file's cluster jumps, copied: the reading does not need the file's node after it
    // started (the list may let go of it meanwhile).
    ClusterJumps Jumps;
    uint32_t Limit;
    uint32_t Wanted = 0;
    std::vector<uint8_t> Content;
    bool Finished = false;
};

} // namespace stickmend
