/*
 * Serves a source's pieces and copies each one that ends within Limit bytes into the shared store,
 * so later requests for it are answered from memory.
 */
#include "fat/KeptPieces.h"

#include <algorithm>
#include <cstring>

namespace stickmend {

bool KeptPieces::Piece(uint64_t Index, const uint8_t*& Data) {
    const uint64_t Size = Source.PieceSize();
    if (Index < Kept.size() && Kept[Index]) {
        Data = Copy.data() + Index * Size;
        return true;
    }
    if (!Source.Piece(Index, Data) || !Data)
        return false;
    // E.g. Size 4096, Limit 10000: pieces 0 and 1 are kept, piece 2 (ending at 12288) is not.
    if (Size != 0 && (Index + 1) * Size <= Limit) {
        if (Kept.size() <= Index)
            Kept.resize(Index + 1, false);
        if (Copy.size() < (Index + 1) * Size)
            Copy.resize(std::max<uint64_t>((Index + 1) * Size, 2 * Copy.size()));
        std::memcpy(Copy.data() + Index * Size, Data, Size);
        Kept[Index] = true;
    }
    return true;
}

} // namespace stickmend
