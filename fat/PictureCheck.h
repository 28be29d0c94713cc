#pragma once
#include <cstdint>
#include <string_view>

namespace stickmend {

class FileBytes;

// Whether a picture decodes whole.
enum class PictureState : uint8_t {
    NotChecked, // no decoder for the format
    Whole,      // every row decoded, no sign of damaged data, the format's end reached
    Damaged,    // the decoder met broken data, or the bytes ended before the picture did
};

struct PictureVerdict {
    PictureState State = PictureState::NotChecked;
    // Damaged: how many bytes from the file's start the decoder had taken in when it first
    // met broken data (the break lies before that point, usually shortly before).
    uint64_t BrokenAt = 0;
    // Whole: the decoding was stopped at the bytes asked for, with no damage before them.
    bool Stopped = false;
};

// What a walk over a picture's structure, without decoding it, found.
enum class PictureStructure : uint8_t {
    NotWalked, // no walk for the format (it is decoded)
    Sound,     // every marker where it belongs, restart markers in their cyclic order and as
               // many as the frame needs, the end of image within the size, and data that looks
               // entropy-coded throughout: likely whole, but only decoding can tell
    Suspect,   // well-formed, but with something decoding must judge: a sector of text, of zeros
               // or of one byte over and over, a piece of 8 KiB or more without any FF, fewer
               // or more restart markers than the frame needs, too few bytes for the frame, a
               // frame or scan the walk does not follow
    Broken,    // damaged for certain: a marker that cannot stand where it does, a restart
               // marker out of order, or the bytes end before the end of image
};

struct StructureVerdict {
    PictureStructure State = PictureStructure::NotWalked;
    // Broken: where the structure failed (the damage lies before it, usually shortly before).
    uint64_t At = 0;
};

// Tells whole pictures from damaged ones by decoding them with the system's image libraries
// (libjpeg-turbo for JPEG, libpng for PNG). The picture is the first Size bytes of Bytes,
// read piece by piece in ascending order; nothing past Size is read. Every row is decoded
// (JPEG at an eighth of its size, which still reads all of its entropy-coded data); damaged
// data that the decoders only warn about counts as damage.
class PictureCheck {
public:
    // Whether Extension (as the signature detector names it) is a picture format decoded here.
    static bool Decodes(std::string_view Extension);
    // StopAfter (JPEG): the decoding stops once it has taken in that many bytes without damage
    // (the verdict is then Whole with Stopped set): enough to see whether data goes on.
    static PictureVerdict Check(std::string_view Extension, FileBytes& Bytes, uint64_t Size,
                                uint64_t StopAfter = UINT64_MAX);
    // The cheap look (JPEG; other formats are NotWalked): walks the markers and the
    // entropy-coded data with memchr for FF bytes and a count of high bits per sector, some
    // hundred times faster than decoding. Reads the same bytes as Check.
    static StructureVerdict Inspect(std::string_view Extension, FileBytes& Bytes, uint64_t Size);
};

} // namespace stickmend
