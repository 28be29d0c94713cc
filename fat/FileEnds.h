#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace stickmend {

class FileBytes;

// What the end search found out about a file that the signature detector recognised.
enum class FileEndVerdict : uint8_t {
    Found,       // the format says where the file ends: Size is its exact length
    NotFound,    // no end within the bound, a read failed, or the format has no end finder
    NotThisType, // the bytes after the signature, within the first piece, break the format
};

struct FileEnd {
    FileEndVerdict Verdict = FileEndVerdict::NotFound;
    uint64_t Size = 0; // with Found only
    // With NotFound: the pieces after the first whose bytes the structure has shown to be the
    // file's own (JPEG entropy-coded data with its stuffed FF bytes and restart markers, seen
    // before anything broke), in ascending order. Pieces whose bytes were skipped by a length
    // are not among them.
    std::vector<uint64_t> HeldPieces;
};

// Finds where a file of type Extension (as DetectFileType names it: "jpg", "png", "gif",
// "bmp", "pdf", "zip", "docx", "xlsx", "pptx", "mp3", "wav", "avi", "cdr", "riff", "mid",
// "xls", "doc", "arj", "rar", "dbf", "tar", "mp4", "mov", "3gp", "3g2", "m4a", "m4v", "heic",
// "avif", "cr3", "webp", "mpg", "ogg", "mkv", "webm", "tif", "cr2", "nef", "arw", "dng",
// "flac") ends, from its own structure, when its first byte
// is the first byte of Bytes. No byte at or past Bound is read, so an end past Bound is not
// found. Every piece is read about once, in ascending order (PNG, RIFF and the like skip
// pieces whose bytes the structure does not need; TIFF reads where its folders point).
//
// NotThisType is the answer only when the structure breaks inside the first piece: that
// piece certainly belongs to whatever starts there, while later pieces of a volume read as
// consecutive clusters may belong to another file (a fragmented file, a file written over).
// A break later on gives NotFound.
FileEnd FindFileEnd(std::string_view Extension, FileBytes& Bytes, uint64_t Bound);

// Whether FindFileEnd knows the format of Extension at all.
bool HasEndFinder(std::string_view Extension);

} // namespace stickmend
