#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

class DataSink;
class TStatusDialog;

// One file's bytes as its volume reads them for a reading choice (TCustomDrive::OpenReader):
// the save, the viewer and the preview read every volume type through it. Reads go forward
// from the reader's position; Seek moves it.
class FileReader {
public:
    virtual ~FileReader() = default;

    // The bytes the file gives: at most its size, and no more than what the clusters it can
    // reach hold.
    virtual uint64_t Size() const = 0;
    // Why some of those bytes (or of the file's size) do not come from the file's own clusters
    // as the choice reads them; empty when they all do. For the save's summary and the viewer.
    virtual std::string Note() const = 0;
    // Nothing to read: the file has bytes, but its first cluster is no cluster of the volume
    // (junk read as an entry). No file is written for it.
    virtual bool NoClusters() const = 0;
    // Reads up to Count bytes at the position into Buffer and moves past them; Got: the bytes
    // delivered (0 at the end). A sector that cannot be read is delivered as zeros. False when
    // a read failed.
    virtual bool Read(void* Buffer, uint32_t Count, uint32_t& Got) = 0;
    // Moves to Position; false (the position unchanged) when it lies past Size() or the
    // file's clusters do not reach it.
    virtual bool Seek(uint64_t Position) = 0;
    // The byte position of the next Read.
    virtual uint64_t Position() const = 0;
    // A read failed and was not ignored (Abort): the file ends there, later reads deliver
    // nothing.
    virtual bool Ended() const { return false; }
    // Sectors delivered as zeros because the user chose Ignore.
    virtual uint32_t UnreadSectors() const { return 0; }
};

// Copies the file at Reader's position chunk by chunk into Sink until its size is reached, a
// read fails, the sink takes nothing, the file ends (Ended, after a read answered Abort) or
// Progress is cancelled (VolumeSave.cpp). Bytes: what the sink took. False when a read failed.
bool CopyFileData(FileReader& Reader, DataSink& Sink, TStatusDialog* Progress, uint64_t& Bytes);

} // namespace stickmend
