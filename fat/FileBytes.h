#pragma once
#include <cstdint>

namespace stickmend {

// The bytes of a file from its first byte, delivered in pieces of equal size (one cluster
// each when the file is read from a volume as consecutive clusters): piece k holds the bytes
// from k * PieceSize() up to (k + 1) * PieceSize(). The end finders (FileEnds.h) read through
// it, in ascending order and each piece about once.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    // At least 1; the same for every piece.
    virtual uint32_t PieceSize() const = 0;
    // Points Data at piece Index; false when the piece cannot be read (past the end of the
    // volume, a read error). Data stays valid until the next call.
    virtual bool Piece(uint64_t Index, const uint8_t*& Data) = 0;
};

} // namespace stickmend
