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

StructureVerdict Inspect(const std::string& Ext, const std::string& Bytes, uint64_t Size, uint32_t Piece = 2048) {
    MemoryBytes M(Bytes, Piece);
    return PictureCheck::Inspect(Ext, M, Size);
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

// The walk over a JPEG's structure: whole pictures of every kind are sound; what it can tell
// broken for certain (cut, restart markers out of order, a piece of random data) is broken, with
// where; what only decoding can judge (a piece of zeros or text, too many restart markers for the
// frame) is suspect. What it calls sound decodes whole.
TEST(PictureCheck, TheStructureWalkTellsSoundSuspectAndBroken) {
    PictureShape Restarts = Photo(), Progressive = Photo(), Grey = Photo(), Odd = Photo();
    Restarts.RestartRows = 1;
    Progressive.Progressive = true;
    Grey.Grey = true;
    Odd.Width = 97;
    Odd.Height = 13;
    PictureShape ProgressiveRestarts = Progressive;
    ProgressiveRestarts.RestartRows = 2;
    for (const auto& [Name, Shape] :
         {std::pair{"baseline", Photo()}, std::pair{"restarts", Restarts}, std::pair{"progressive", Progressive},
          std::pair{"progressive with restarts", ProgressiveRestarts}, std::pair{"grey", Grey},
          std::pair{"odd size", Odd}})
        for (uint32_t Seed : {41u, 60u})
            for (uint32_t Piece : {512u, 2048u, 4096u, 32768u}) {
                SCOPED_TRACE(std::string(Name) + ", seed " + std::to_string(Seed) + ", pieces of " +
                             std::to_string(Piece));
                const std::string Bytes = EncodedJpeg(Shape, Seed);
                const StructureVerdict V = Inspect("jpg", Bytes + RandomBytes(3000, 9), Bytes.size(), Piece);
                EXPECT_EQ(PictureStructure::Sound, V.State);
                EXPECT_EQ(Bytes.size(), V.At);
            }

    const uint32_t Piece = 4096;
    const std::string Good = EncodedJpeg(Restarts, 42);
    const std::string Other = EncodedJpeg(Restarts, 43);
    const std::string Plain = EncodedJpeg(Photo(), 44);
    ASSERT_GT(Good.size(), 6u * Piece);
    ASSERT_GT(Plain.size(), 6u * Piece);
    const uint64_t At = 3 * Piece;
    std::string Text;
    while (Text.size() < Piece)
        Text += "a line of a text file that lay between the clusters of the photo\n";
    Text.resize(Piece);
    // The n-th restart marker's code byte.
    auto RestartCode = [](const std::string& B, int N) {
        size_t Pos = B.find("\xFF\xDA");
        for (int K = 0; Pos != std::string::npos; ++Pos)
            if (static_cast<uint8_t>(B[Pos]) == 0xFF && (static_cast<uint8_t>(B[Pos + 1]) & 0xF8) == 0xD0 &&
                K++ == N)
                return Pos + 1;
        return std::string::npos;
    };
    struct Case {
        std::string Name;
        std::string Bytes;
        PictureStructure Expected;
        uint64_t BrokenFrom = 0; // Broken: At lies at or after this offset
    };
    std::vector<Case> Cases;
    Cases.push_back({"cut", Good.substr(0, At), PictureStructure::Broken, At});
    std::string Random = Good;
    Random.replace(At, Piece, RandomBytes(Piece, 45));
    Cases.push_back({"random piece", Random, PictureStructure::Broken, At});
    for (const auto& [Label, Base] : {std::pair{"restarts", Good}, std::pair{"no restarts", Plain}}) {
        std::string Zeros = Base;
        Zeros.replace(At, Piece, std::string(Piece, '\0'));
        Cases.push_back({std::string("zeros, ") + Label, Zeros, PictureStructure::Suspect});
        std::string Lines = Base;
        Lines.replace(At, Piece, Text);
        Cases.push_back({std::string("text, ") + Label, Lines, PictureStructure::Suspect});
    }
    std::string Swapped = Good;
    const size_t Fifth = RestartCode(Good, 4);
    ASSERT_NE(std::string::npos, Fifth);
    Swapped[Fifth] = static_cast<char>(0xD0 + ((Swapped[Fifth] - 0xD0 + 2) & 7));
    Cases.push_back({"restart marker out of order", Swapped, PictureStructure::Broken, Fifth - 1});
    std::string Dropped = Good;
    Dropped.erase(RestartCode(Good, 4) - 1, 2);
    Cases.push_back({"restart marker dropped", Dropped, PictureStructure::Broken, Fifth - 1});
    // A piece of a photo of another size: its restart markers do not continue the cycle.
    PictureShape Wider = Restarts;
    Wider.Width = 640;
    std::string Foreign = Good;
    Foreign.replace(At, Piece, EncodedJpeg(Wider, 43).substr(At + 1000, Piece));
    Cases.push_back({"another photo's piece", Foreign, PictureStructure::Broken, At});
    // Half the interval the frame was coded with: as many markers again as it needs.
    std::string Interval = Good;
    const size_t Dri = Good.find("\xFF\xDD\x00\x04");
    ASSERT_NE(std::string::npos, Dri);
    Interval[Dri + 5] = static_cast<char>(static_cast<uint8_t>(Interval[Dri + 5]) * 2);
    Cases.push_back({"restart interval doubled", Interval, PictureStructure::Suspect});
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const StructureVerdict V = Inspect("jpg", C.Bytes, C.Bytes.size(), Piece);
        EXPECT_EQ(C.Expected, V.State);
        if (V.State == PictureStructure::Broken)
            EXPECT_GE(V.At, C.BrokenFrom);
        // Each of them is damaged, as decoding finds.
        EXPECT_EQ(PictureState::Damaged, Check("jpg", C.Bytes, C.Bytes.size(), Piece).State);
    }

    // What the walk cannot see: a piece of a photo of the same size at the same place, whose
    // restart markers continue the cycle as the photo's own would. Decoding tells (which is
    // why a sound structure is no verdict of its own).
    std::string Twin = Good;
    Twin.replace(At, Piece, Other.substr(At, Piece));
    EXPECT_EQ(PictureState::Damaged, Check("jpg", Twin, Twin.size(), Piece).State);

    // A piece that cannot be read is the bytes ending early; other formats are not walked.
    MemoryBytes Unreadable(Good, Piece);
    Unreadable.Unreadable = 3;
    const StructureVerdict U = PictureCheck::Inspect("jpg", Unreadable, Good.size());
    EXPECT_EQ(PictureStructure::Broken, U.State);
    EXPECT_EQ(At, U.At);
    EXPECT_EQ(PictureStructure::Broken, Inspect("jpg", "", 0).State);
    EXPECT_EQ(PictureStructure::Broken, Inspect("jpg", "\xFF\xD8\xFF", 3).State);
    const std::string Png = EncodedPng(Photo(), 46);
    EXPECT_EQ(PictureStructure::NotWalked, Inspect("png", Png, Png.size()).State);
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
