/*
 * Reads a video's duration and picture size from its leading bytes, choosing the parser by file
 * extension. For MP4-family files, a box walker visits boxes and clips them to the buffer. Inside
 * moov, the mvhd box gives the duration, and the first trak whose tkhd has a nonzero size gives
 * the width and height. For AVI, fixed offsets in the avih main header are read. Reads past the
 * buffer return 0, so truncated input leaves fields at their unknown defaults.
 */
#include "fat/MediaFacts.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace stickmend {

namespace {

// Big-endian read that returns 0 when the four bytes would run past B, so callers see a missing
// field as zero.
uint64_t Be32(std::span<const uint8_t> B, uint64_t At) {
    return At + 4 <= B.size() ? (uint64_t(B[At]) << 24) | (uint64_t(B[At + 1]) << 16) | (uint64_t(B[At + 2]) << 8) | B[At + 3]
                              : 0;
}
// Built from two Be32 calls, so each half becomes 0 on its own when it lies past the end.
uint64_t Be64(std::span<const uint8_t> B, uint64_t At) { return (Be32(B, At) << 32) | Be32(B, At + 4); }
uint32_t Le32(std::span<const uint8_t> B, uint64_t At) {
    return At + 4 <= B.size() ? uint32_t(B[At]) | (uint32_t(B[At + 1]) << 8) | (uint32_t(B[At + 2]) << 16) |
                                    (uint32_t(B[At + 3]) << 24)
                              : 0;
}
bool Is(std::span<const uint8_t> B, uint64_t At, const char* Type) {
    return At + 4 <= B.size() && std::memcmp(B.data() + At, Type, 4) == 0;
}

// Calls Visit(type offset, body start, body end) for each box in [From, To).
template <typename F> void Boxes(std::span<const uint8_t> B, uint64_t From, uint64_t To, F Visit) {
    To = std::min<uint64_t>(To, B.size());
    for (uint64_t Off = From; Off + 8 <= To;) {
        uint64_t Size = Be32(B, Off), Head = 8;
        // A size of 1 means a 64-bit size follows the 8-byte header; a size of 0 means the box
        // runs to To.
        if (Size == 1) {
            Size = Be64(B, Off + 8);
            Head = 16;
        } else if (Size == 0) {
            Size = To - Off;
        }
        // A size smaller than its own header would never advance Off, so the walk stops.
        if (Size < Head)
            return;
        Visit(Off + 4, Off + Head, std::min(Off + Size, To));
        // A box reaching past To is still visited, clipped to To, but nothing can follow it inside
        // the range.
        if (Size > To - Off)
            return;
        Off += Size;
    }
}

MediaFacts IsoFacts(std::span<const uint8_t> B) {
    MediaFacts Out;
    Boxes(B, 0, B.size(), [&](uint64_t Type, uint64_t Body, uint64_t End) {
        if (!Is(B, Type, "moov"))
            return;
        Boxes(B, Body, End, [&](uint64_t T, uint64_t In, uint64_t Stop) {
            if (Is(B, T, "mvhd") && In + 32 <= Stop) {
                const bool V1 = B[In] == 1;
                // Version 1 has 64-bit creation and modification times, which shifts the timescale
                // from 12 to 20. Example: version 0 with Scale 600 and Length 1800 gives 3
                // seconds.
                const uint64_t Scale = V1 ? Be32(B, In + 20) : Be32(B, In + 12);
                const uint64_t Length = V1 ? Be64(B, In + 24) : Be32(B, In + 16);
                // An all-ones duration means the duration is unknown.
                if (Scale > 0 && Length != 0 && Length != (V1 ? UINT64_MAX : 0xFFFFFFFFu))
                    Out.Seconds = double(Length) / double(Scale);
            } else if (Is(B, T, "trak") && Out.Width == 0) {
                // Once a track has set Width, later trak boxes are skipped by the condition above.
                Boxes(B, In, Stop, [&](uint64_t TT, uint64_t TIn, uint64_t TStop) {
                    if (!Is(B, TT, "tkhd"))
                        return;
                    // The size is the header's last two 16.16 numbers.
                    const bool V1 = TIn < TStop && B[TIn] == 1;
                    // Width and height are 16.16 fixed point, so shifting right by 16 keeps the
                    // integer part: 0x07800000 gives 1920.
                    const uint64_t SizeAt = TIn + (V1 ? 88 : 76);
                    if (SizeAt + 8 <= TStop) {
                        const uint32_t W = static_cast<uint32_t>(Be32(B, SizeAt) >> 16);
                        const uint32_t H = static_cast<uint32_t>(Be32(B, SizeAt + 4) >> 16);
                        // A zero size, as an audio track has, lets the search go on to the next
                        // trak.
                        if (W > 0 && H > 0) {
                            Out.Width = W;
                            Out.Height = H;
                        }
                    }
                });
            }
        });
    });
    return Out;
}

// RIFF "AVI " with its LIST hdrl: the main header avih.
MediaFacts AviFacts(std::span<const uint8_t> B) {
    MediaFacts Out;
    if (!Is(B, 0, "RIFF") || !Is(B, 8, "AVI ") || !Is(B, 12, "LIST") || !Is(B, 20, "hdrl") || !Is(B, 24, "avih"))
        return Out;
    // The avih body starts after its 8-byte chunk header at 24. Example: 33333 µs per frame times
    // 300 frames is about 10 seconds.
    const uint64_t H = 32;
    if (H + 40 > B.size())
        return Out;
    const uint32_t MicroPerFrame = Le32(B, H);
    const uint32_t Frames = Le32(B, H + 16);
    if (MicroPerFrame > 0 && Frames > 0)
        Out.Seconds = double(Frames) * MicroPerFrame / 1e6;
    Out.Width = Le32(B, H + 32);
    Out.Height = Le32(B, H + 36);
    // One zero dimension clears both, so a size is reported only as a pair.
    if (Out.Width == 0 || Out.Height == 0)
        Out.Width = Out.Height = 0;
    return Out;
}

bool OneOf(std::string_view E, std::initializer_list<std::string_view> L) {
    return std::find(L.begin(), L.end(), E) != L.end();
}

} // namespace

// The extension must match exactly, in lower case; any other extension returns the defaults, with
// Seconds at -1.
MediaFacts ReadMediaFacts(std::string_view Extension, std::span<const uint8_t> Bytes) {
    if (OneOf(Extension, {"mp4", "mov", "3gp", "3g2", "m4v", "m4a"}))
        return IsoFacts(Bytes);
    if (Extension == "avi")
        return AviFacts(Bytes);
    return {};
}

} // namespace stickmend
