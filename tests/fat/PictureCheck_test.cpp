// Found pictures decoded to tell whole from damaged: real JPEGs and PNGs (encoded by the
// system's libraries), whole, cut, with a cluster of another photo or of zeros inside, with a
// flipped byte; read in pieces as clusters deliver them.
#include "fat/FileBytes.h"
#include "fat/PictureCheck.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/SampleFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class MemoryBytes : public FileBytes {
public:
    MemoryBytes(std::string Bytes, uint32_t Size) : Bytes(std::move(Bytes)), Size(Size) {
        this->Bytes.resize((this->Bytes.size() + Size - 1) / Size * Size, '\0');
    }
    uint32_t PieceSize() const override { return Size; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override {
        if ((Index + 1) * Size > Bytes.size() || Index == Unreadable)
            return false;
        Data = reinterpret_cast<const uint8_t*>(Bytes.data()) + Index * Size;
        return true;
    }
    std::string Bytes;
    uint32_t Size;
    uint64_t Unreadable = UINT64_MAX;
};

PictureVerdict Check(const std::string& Ext, const std::string& Bytes, uint64_t Size, uint32_t Piece = 2048) {
    MemoryBytes M(Bytes, Piece);
    return PictureCheck::Check(Ext, M, Size);
}

PictureShape Photo() {
    PictureShape S;
    S.Width = 480;
    S.Height = 360;
    return S;
}

TEST(PictureCheck, WholePicturesOfEveryKindDecodeWhole) {
    PictureShape Restarts = Photo(), Progressive = Photo(), Grey = Photo(), Odd = Photo();
    Restarts.RestartRows = 2;
    Progressive.Progressive = true;
    Grey.Grey = true;
    Odd.Width = 97;
    Odd.Height = 13;
    PictureShape Interlaced = Photo();
    Interlaced.Interlaced = true;
    struct Case {
        const char* Name;
        const char* Ext;
        std::string Bytes;
    } Cases[] = {
        {"baseline", "jpg", EncodedJpeg(Photo(), 1)},
        {"restart markers", "jpg", EncodedJpeg(Restarts, 2)},
        {"progressive", "jpg", EncodedJpeg(Progressive, 3)},
        {"grey", "jpg", EncodedJpeg(Grey, 4)},
        {"odd size", "jpg", EncodedJpeg(Odd, 5)},
        {"png", "png", EncodedPng(Photo(), 6)},
        {"png interlaced", "png", EncodedPng(Interlaced, 7)},
        {"png grey", "png", EncodedPng(Grey, 8)},
    };
    for (const Case& C : Cases)
        for (uint32_t Piece : {512u, 4096u, 32768u}) {
            SCOPED_TRACE(std::string(C.Name) + ", pieces of " + std::to_string(Piece));
            // What follows the file in its last piece is not read.
            const std::string Followed = C.Bytes + RandomBytes(3000, 9);
            EXPECT_EQ(PictureState::Whole, Check(C.Ext, Followed, C.Bytes.size(), Piece).State);
        }
}

// A picture whose bytes end early, or have a piece of something else inside, is damaged, and
// the decoder notices it at or after the damage (not before it).
TEST(PictureCheck, DamagedPicturesAreToldWithWhereTheyBreak) {
    PictureShape Restarts = Photo();
    Restarts.RestartRows = 1;
    PictureShape Progressive = Photo();
    Progressive.Progressive = true;
    const uint32_t Piece = 4096;
    for (const auto& [Name, Shape] : {std::pair{"baseline", Photo()}, std::pair{"restarts", Restarts},
                                      std::pair{"progressive", Progressive}}) {
        SCOPED_TRACE(Name);
        const std::string Good = EncodedJpeg(Shape, 11);
        const std::string Other = EncodedJpeg(Shape, 12);
        ASSERT_GT(Good.size(), 6u * Piece);
        ASSERT_GT(Other.size(), 6u * Piece);
        const uint64_t At = 3 * Piece; // the fourth piece is the damaged one

        PictureVerdict Cut = Check("jpg", Good.substr(0, At), At, Piece);
        EXPECT_EQ(PictureState::Damaged, Cut.State);
        EXPECT_EQ(At, Cut.BrokenAt);
        // The size says more than the source holds (a piece that cannot be read).
        EXPECT_EQ(PictureState::Damaged, Check("jpg", Good.substr(0, At), Good.size(), Piece).State);

        std::string Foreign = Good;
        Foreign.replace(At, Piece, Other.substr(At, Piece));
        PictureVerdict F = Check("jpg", Foreign, Foreign.size(), Piece);
        EXPECT_EQ(PictureState::Damaged, F.State);
        EXPECT_GE(F.BrokenAt, At);

        std::string Zeros = Good;
        Zeros.replace(At, Piece, std::string(Piece, '\0'));
        PictureVerdict Z = Check("jpg", Zeros, Zeros.size(), Piece);
        EXPECT_EQ(PictureState::Damaged, Z.State);
        EXPECT_GE(Z.BrokenAt, At);

        MemoryBytes Unreadable(Good, Piece);
        Unreadable.Unreadable = 3;
        PictureVerdict U = PictureCheck::Check("jpg", Unreadable, Good.size());
        EXPECT_EQ(PictureState::Damaged, U.State);
        EXPECT_EQ(At, U.BrokenAt);
    }

    const std::string Png = EncodedPng(Photo(), 13);
    ASSERT_GT(Png.size(), 4u * Piece);
    EXPECT_EQ(PictureState::Damaged, Check("png", Png.substr(0, 3 * Piece), 3 * Piece, Piece).State);
    std::string Flipped = Png;
    Flipped[2 * Piece + 100] = static_cast<char>(Flipped[2 * Piece + 100] ^ 0x10);
    PictureVerdict P = Check("png", Flipped, Flipped.size(), Piece);
    EXPECT_EQ(PictureState::Damaged, P.State);
    EXPECT_GE(P.BrokenAt, 2u * Piece + 100);
}

// Bytes that only look like a picture (a signature and random data, a header naming a
// picture of 65500 x 65500 pixels with no data) are damaged, found out without a crash and
// without decoding rows that are not there; formats without a decoder are not checked.
TEST(PictureCheck, BadInputIsDamagedOrNotChecked) {
    const std::string Random = SampleJpeg(JpegShape{}, 21);
    EXPECT_EQ(PictureState::Damaged, Check("jpg", Random, Random.size()).State);
    EXPECT_EQ(PictureState::Damaged, Check("jpg", "\xFF\xD8\xFF", 3).State);
    EXPECT_EQ(PictureState::Damaged, Check("png", SamplePng(5000), 5000 + 57).State);
    EXPECT_EQ(PictureState::Damaged, Check("jpg", "", 0).State);

    std::string Huge = EncodedJpeg(Photo(), 22);
    const size_t Sof = Huge.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, Sof);
    Huge[Sof + 5] = Huge[Sof + 7] = static_cast<char>(0xFF); // height and width 65xxx
    Huge[Sof + 6] = Huge[Sof + 8] = static_cast<char>(0xDC);
    EXPECT_EQ(PictureState::Damaged, Check("jpg", Huge, Huge.size()).State);

    EXPECT_FALSE(PictureCheck::Decodes("gif"));
    EXPECT_EQ(PictureState::NotChecked, Check("gif", SampleGif(1000), 1000).State);
    EXPECT_TRUE(PictureCheck::Decodes("jpg"));
    EXPECT_TRUE(PictureCheck::Decodes("png"));
}

} // namespace
