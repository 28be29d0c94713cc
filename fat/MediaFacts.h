#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace stickmend {

// What a video container states about its content, from the file's first bytes: the
// duration and the picture size, each when known.
struct MediaFacts {
    double Seconds = -1; // < 0: not known
    uint32_t Width = 0;  // 0: not known
    uint32_t Height = 0;
};

// MP4, MOV, 3GP, M4V: the movie header's duration and the first track header with a picture
// size (moov/mvhd, moov/trak/tkhd); AVI: the main header's frame count, frame time and size.
// Boxes and chunks that reach past Bytes are not read.
MediaFacts ReadMediaFacts(std::string_view Extension, std::span<const uint8_t> Bytes);

} // namespace stickmend
