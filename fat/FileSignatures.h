#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stickmend {

// What a recognised signature means to the lost-data scan.
enum class SignatureKind : uint8_t {
    FileStart = 1, // a file of this type starts in this cluster (every type but tagged MP3)
    Id3Tag = 2,    // MP3 recognised by its ID3 tag; the scan may treat it as a continuation
};

// Recognises the type of a file that starts at the beginning of Buffer (one whole cluster).
// The tests run in a fixed order and the first that holds decides. Returns true with the
// extension (no dot) and the kind; false when nothing was recognised or a test needed a byte
// beyond the buffer, leaving Extension unchanged. Kind is set to FileStart on entry.
// Never reads outside [Buffer, Buffer + Length).
bool DetectFileType(const uint8_t* Buffer, uint32_t Length, std::string& Extension,
                    SignatureKind& Kind);
inline bool DetectFileType(std::span<const uint8_t> Buffer, std::string& Extension,
                           SignatureKind& Kind) {
    return DetectFileType(Buffer.data(), static_cast<uint32_t>(Buffer.size()), Extension, Kind);
}

// Whether a sector that begins with these bytes (at least 8) may begin a file whose format has
// an end finder: a cheap look at the first bytes, so that the detector runs on few of the
// sectors inside clusters.
bool MayStartFile(const uint8_t* Sector);

// True when Pattern's bytes stand at Offset, compared byte for byte and case-sensitively; an
// empty pattern matches. A pattern that runs past the end of the buffer does not match.
bool MatchBytes(std::span<const uint8_t> Buffer, size_t Offset, std::string_view Pattern);

// Collects bytes from Cursor until the byte at the cursor is CR, or the byte after it is LF,
// or the cursor reaches Limit; the byte whose successor is LF is not taken. If the cursor is
// still below Limit it then moves two bytes on (over a CR LF pair). At most 255 characters are
// kept. Lines ended by LF alone are therefore not split cleanly. Returns false (leaving Line
// and Cursor in their partial state) when it needed a byte beyond the buffer.
bool ReadTextLine(std::span<const uint8_t> Buffer, size_t& Cursor, size_t Limit,
                  std::string& Line);

} // namespace stickmend
