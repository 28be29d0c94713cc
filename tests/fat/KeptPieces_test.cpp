// The pieces an end search read, kept for the look at the picture that follows: a second
// reader gets the same bytes without reading the source again, up to the limit; pieces past
// it, or not read before, come from the source.
#include "fat/KeptPieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stickmend;

namespace {

class CountingBytes : public FileBytes {
public:
    explicit CountingBytes(size_t Pieces) {
        for (size_t I = 0; I < Pieces * 16; ++I)
            Bytes.push_back(static_cast<uint8_t>(I * 7 + I / 16));
    }
    uint32_t PieceSize() const override { return 16; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override {
        ++Reads;
        if ((Index + 1) * 16 > Bytes.size())
            return false;
        // A buffer that the next read overwrites, as a device's cache slot may be.
        Scratch.assign(Bytes.begin() + Index * 16, Bytes.begin() + (Index + 1) * 16);
        Data = Scratch.data();
        return true;
    }
    std::vector<uint8_t> Bytes, Scratch;
    int Reads = 0;
};

std::string PieceText(FileBytes& B, uint64_t Index) {
    const uint8_t* Data = nullptr;
    if (!B.Piece(Index, Data))
        return "unreadable";
    return std::string(reinterpret_cast<const char*>(Data), 16);
}

TEST(KeptPieces, ASecondReaderGetsTheKeptPiecesFromMemory) {
    CountingBytes Source(6);
    std::vector<uint8_t> Store;
    KeptPieces Kept(Source, 4 * 16, Store);
    // The first reader: pieces 0, 1, 3 and 5 (2 and 4 skipped, as a length skips them).
    std::vector<std::string> First;
    for (uint64_t I : {0, 1, 3, 5})
        First.push_back(PieceText(Kept, I));
    EXPECT_EQ(4, Source.Reads);
    EXPECT_EQ("unreadable", PieceText(Kept, 6));
    Source.Reads = 0;
    // The second: the kept pieces from memory, the skipped one and the one past the limit
    // from the source, each with its own bytes.
    for (uint64_t I = 0; I < 6; ++I) {
        SCOPED_TRACE(I);
        const std::string Want(reinterpret_cast<const char*>(Source.Bytes.data() + I * 16), 16);
        EXPECT_EQ(Want, PieceText(Kept, I));
    }
    EXPECT_EQ(3, Source.Reads); // pieces 2, 4 and 5
    EXPECT_EQ(First[2], PieceText(Kept, 3));
}

} // namespace
