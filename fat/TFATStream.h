#pragma once
#include "fat/ChainCursor.h"
#include "fat/ReadPlan.h"

#include <cstdint>
#include <streambuf>

namespace stickmend {

class TFATFile;
class TFATdrive;

// A read-only byte stream over one file's clusters, following a FAT copy (FATChoice k) or
// taking the clusters as consecutive (0). Read and Seek are the stream's own operations; as
// a std::streambuf it also feeds a std::istream (the text viewer loads a whole file so).
// Writing is refused, as std::streambuf refuses it by default.
class TFATStream : public std::streambuf {
public:
    TFATStream(TFATdrive* Drive, uint8_t FATChoice, uint32_t Size, uint32_t FirstCluster,
               uint32_t SkipSectors = 0);
    // One file read as a save reads it (TFATdrive::OpenFile): live files along their chain
    // whatever the choice, freed chains over the free clusters; Size is the plan's bytes.
    TFATStream(TFATdrive* Drive, const TFATFile& File, uint8_t FATChoice);

    int32_t Position = 0;
    uint32_t Size = 0; // the file's size, at most the volume's data area (ReadableSize)
    uint32_t StartCluster = 0;
    TFATdrive* Drive = nullptr; // not owned
    uint8_t FATChoice = 0;
    ChainCursor Cursor;
    ReadPlan Plan; // how the file is read: set by the constructor that takes a file

    // Up to Count bytes at the cursor; the number delivered, 0 when the read fails.
    int32_t Read(void* Buffer, int32_t Count);
    // Origin 0: from the start, 1: from Position, 2: from Size. Returns the new Position; the
    // cursor moves only when the position lies inside the file and its chain reaches it.
    int32_t Seek(int32_t Offset, uint16_t Origin);
    // The size as a stream reports it: by seeking to the end and back.
    int64_t GetSize();

protected:
    int_type underflow() override;
    std::streamsize showmanyc() override;
    pos_type seekoff(off_type Offset, std::ios_base::seekdir Dir,
                     std::ios_base::openmode Which) override;
    pos_type seekpos(pos_type Pos, std::ios_base::openmode Which) override;

private:
    char Window[4096];
};

} // namespace stickmend
