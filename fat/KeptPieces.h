#pragma once
#include "fat/FileBytes.h"

#include <cstdint>
#include <vector>

namespace stickmend {

// Hands on the pieces of another FileBytes and keeps a copy of each one it delivered (up to
// Limit bytes from the file's start), so that a second reader of the same file (the scan's look
// at a found picture after its end search) reads them from memory: read again through the
// device, they would come from disk or evict the read-ahead cache that the scan itself reads from.
// A piece not kept is read from the source again. The copies go into Store (not owned), which
// the caller may hand to one reader after the other so that its memory is reused.
class KeptPieces : public FileBytes {
public:
    KeptPieces(FileBytes& Source, uint64_t Limit, std::vector<uint8_t>& Store)
        : Source(Source), Limit(Limit), Copy(Store) {}

    uint32_t PieceSize() const override { return Source.PieceSize(); }
    bool Piece(uint64_t Index, const uint8_t*& Data) override;

private:
    FileBytes& Source;
    uint64_t Limit;
    std::vector<uint8_t>& Copy; // piece k at k * PieceSize()
    std::vector<bool> Kept;     // which pieces Copy holds
};

} // namespace stickmend
