/*
 * Presents one file's clusters as a read-only byte source with two faces: Read and Seek work
 * directly on the drive's chain cursor, while the std::streambuf overrides keep a 4096-byte window
 * filled from Read. Position mirrors the cursor after every read and seek, and the window is
 * emptied before each stream seek so that no stale bytes are served.
 */
#include "fat/TFATStream.h"

#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

namespace stickmend {

TFATStream::TFATStream(TFATdrive* Drive, uint8_t FATChoice, uint32_t Size, uint32_t FirstCluster,
                       uint32_t SkipSectors)
    : Position(0), Size(Drive ? Drive->ReadableSize(Size) : Size), StartCluster(FirstCluster), Drive(Drive),
      FATChoice(FATChoice) {
    if (Drive)
        Drive->OpenChain(FirstCluster, Size, Cursor, SkipSectors);
}

TFATStream::TFATStream(TFATdrive* Drive, const TFATFile& File, uint8_t FATChoice)
    : Position(0), StartCluster(File.FirstCluster), Drive(Drive), FATChoice(FATChoice) {
    if (Drive) {
        Plan = Drive->OpenFile(File, FATChoice, Cursor);
        Size = Cursor.Size;
        // The plan may read the file with a different choice than the one asked for; later reads
        // follow the plan's.
        this->FATChoice = Plan.Choice;
    } else {
        Size = File.Size;
    }
}

int32_t TFATStream::Read(void* Buffer, int32_t Count) {
    if (!Drive || Count <= 0)
        return 0;
    uint32_t Got = 0;
    if (!Drive->ReadChain(Cursor, static_cast<uint32_t>(Count), Got, FATChoice, Buffer))
        return 0;
    // Position follows the bytes read, so that a relative seek after a read starts where the
    // reading stopped.
    Position = static_cast<int32_t>(Cursor.Position);
    return static_cast<int32_t>(Got);
}

int32_t TFATStream::Seek(int32_t Offset, uint16_t Origin) {
    switch (Origin) {
    case 0: Position = Offset; break;
    // Adds as unsigned so that a large offset wraps instead of overflowing a signed value.
    case 1: Position = static_cast<int32_t>(static_cast<uint32_t>(Position) + static_cast<uint32_t>(Offset)); break;
    case 2: Position = static_cast<int32_t>(Size + static_cast<uint32_t>(Offset)); break;
    default: break;
    }
    if (Drive)
        Drive->SeekChain(Cursor, static_cast<uint32_t>(Position), FATChoice); // result not needed
    return Position;
}

int64_t TFATStream::GetSize() {
    int32_t Old = Seek(0, 1);
    int32_t End = Seek(0, 2);
    Seek(Old, 0);
    // Goes through uint32_t so that a size above INT32_MAX, which Seek returns as a negative
    // int32_t, comes back positive.
    return static_cast<uint32_t>(End);
}

TFATStream::int_type TFATStream::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // After a seek to the end or beyond, the cursor stays where it was: nothing more to read.
    if (Position < 0 || static_cast<uint32_t>(Position) >= Size)
        return traits_type::eof();
    // Refills the whole window at the cursor, which stands at Position.
    int32_t N = Read(Window, sizeof Window);
    if (N <= 0)
        return traits_type::eof();
    setg(Window, Window, Window + N);
    return traits_type::to_int_type(Window[0]);
}

std::streamsize TFATStream::showmanyc() {
    if (Position < 0 || static_cast<uint32_t>(Position) >= Size)
        return -1;
    // Returns -1 at or past the end to tell the istream that no more bytes will come.
    return Size - static_cast<uint32_t>(Position);
}

TFATStream::pos_type TFATStream::seekoff(off_type Offset, std::ios_base::seekdir Dir,
                                         std::ios_base::openmode Which) {
    if (Which & std::ios_base::out)
        return pos_type(off_type(-1));
    // Bytes already fetched into the window but not yet taken lie before Position.
    off_type Current = off_type(Position) - (egptr() - gptr());
    if (Dir == std::ios_base::cur && Offset == 0)
        return pos_type(Current); // tellg: nothing moves
    off_type Target = Dir == std::ios_base::beg ? Offset
                      : Dir == std::ios_base::cur ? Current + Offset
                                                  : off_type(Size) + Offset;
    if (Target < 0 || Target > off_type(INT32_MAX))
        return pos_type(off_type(-1));
    // Empties the window so that the next underflow reads from the new position.
    setg(nullptr, nullptr, nullptr);
    return pos_type(off_type(Seek(static_cast<int32_t>(Target), 0)));
}

TFATStream::pos_type TFATStream::seekpos(pos_type Pos, std::ios_base::openmode Which) {
    return seekoff(off_type(Pos), std::ios_base::beg, Which);
}

} // namespace stickmend
