// The end finders on files built in memory, read in pieces of 512 bytes as a volume of
// 512-byte clusters delivers them: exact sizes with whatever follows the file, ends past the
// bound, structures broken inside the first piece (not a file of that type) and later on.
#include "fat/FileBytes.h"
#include "fat/FileEnds.h"
#include "tests/fixtures/SampleFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class MemoryBytes : public FileBytes {
public:
    explicit MemoryBytes(std::string Bytes, uint32_t Size = 512) : Bytes(std::move(Bytes)), Size(Size) {
        // Whole pieces, as clusters are.
        this->Bytes.resize((this->Bytes.size() + Size - 1) / Size * Size, '\0');
    }
    uint32_t PieceSize() const override { return Size; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override {
        Reads.insert(Index);
        ++Calls;
        if ((Index + 1) * Size > Bytes.size() || Unreadable.count(Index))
            return false;
        Data = reinterpret_cast<const uint8_t*>(Bytes.data()) + Index * Size;
        return true;
    }
    std::string Bytes;
    uint32_t Size;
    std::set<uint64_t> Reads, Unreadable;
    unsigned Calls = 0;
};

constexpr uint64_t Bound = 1474560;

FileEnd Find(const std::string& Ext, const std::string& Bytes, uint64_t B = Bound) {
    MemoryBytes M(Bytes);
    return FindFileEnd(Ext, M, B);
}

struct Sample {
    const char* Name;
    const char* Extension;
    std::string Bytes;
};

std::vector<Sample> Samples() {
    JpegShape Plain, Rich;
    Rich.EntropyBytes = 6000;
    Rich.Thumbnail = true;
    Rich.Restarts = true;
    Rich.Progressive = true;
    JpegShape Preview;
    Preview.Preview = true;
    return {
        {"jpeg", "jpg", SampleJpeg(Plain)},
        {"jpeg with thumbnail, restarts, two scans", "jpg", SampleJpeg(Rich)},
        {"jpeg with appended preview", "jpg", SampleJpeg(Preview)},
        {"png", "png", SamplePng(5000)},
        {"gif", "gif", SampleGif(3000)},
        {"bmp", "bmp", SampleBmp(37, 21)},
        {"pdf", "pdf", SamplePdf(3000)},
        {"pdf with two incremental updates", "pdf", SamplePdf(3000, 2)},
        {"zip", "zip", SampleZip({{"a.txt", RandomBytes(900, 8)}, {"b.bin", RandomBytes(2000, 9)}}, "a comment")},
        {"zip holding a zip", "zip",
         SampleZip({{"inner.zip", SampleZip({{"x", RandomBytes(1200, 10)}})}, {"c", "tail"}})},
        {"mp3", "mp3", SampleMp3(12)},
        {"wav", "wav", SampleWav(2001)},
    };
}

} // namespace

TEST(FileEnds, FindsTheExactSizeWhateverFollowsTheFile) {
    // The rest of the file's last cluster (zeros or old data), then the next cluster: zeros,
    // old data, another file.
    const std::string Followers[] = {std::string(1024, '\0'), RandomBytes(1500, 99),
                                     SampleJpeg(JpegShape{}, 77), SamplePdf(900, 0, 3)};
    for (const Sample& S : Samples()) {
        SCOPED_TRACE(S.Name);
        const size_t Slack = (512 - S.Bytes.size() % 512) % 512;
        for (const std::string& After : Followers) {
            const std::string Rest = After.size() > 1024 ? RandomBytes(Slack, 7) : std::string(Slack, '\0');
            FileEnd E = Find(S.Extension, S.Bytes + Rest + After);
            EXPECT_EQ(FileEndVerdict::Found, E.Verdict);
            EXPECT_EQ(S.Bytes.size(), E.Size);
        }
    }
}

TEST(FileEnds, AnEndPastTheBoundOrBehindAnUnreadablePieceIsNotFound) {
    for (const Sample& S : Samples()) {
        SCOPED_TRACE(S.Name);
        ASSERT_GT(S.Bytes.size(), 1024u);
        EXPECT_EQ(FileEndVerdict::NotFound, Find(S.Extension, S.Bytes, S.Bytes.size() - 16).Verdict);
        EXPECT_EQ(FileEndVerdict::Found, Find(S.Extension, S.Bytes, S.Bytes.size()).Verdict);
        MemoryBytes M(S.Bytes);
        M.Unreadable.insert((S.Bytes.size() - 1) / 512);
        EXPECT_EQ(FileEndVerdict::NotFound, FindFileEnd(S.Extension, M, Bound).Verdict);
    }
}

TEST(FileEnds, ReadsEachPieceOnceInOrder) {
    JpegShape Big;
    Big.EntropyBytes = 200000;
    Big.Thumbnail = true;
    MemoryBytes M(SampleJpeg(Big) + std::string(4096, '\0'));
    FileEnd E = FindFileEnd("jpg", M, Bound);
    ASSERT_EQ(FileEndVerdict::Found, E.Verdict);
    const uint64_t Pieces = (E.Size + 511) / 512;
    EXPECT_EQ(Pieces, M.Reads.size());
    EXPECT_EQ(Pieces - 1, *M.Reads.rbegin());
    EXPECT_LE(M.Calls, Pieces + 2);
}

TEST(FileEnds, BytesThatBreakTheFormatInTheFirstPieceAreNotThatType) {
    auto With = [](std::string S, size_t At, const std::string& Bytes) { return S.replace(At, Bytes.size(), Bytes); };
    const std::string Noise = RandomBytes(4000, 42);
    std::string Png = SamplePng(2000);
    std::string Zip = SampleZip({{"a", "b"}});
    const Sample Cases[] = {
        {"jpeg start in photo data", "jpg", std::string("\xFF\xD8", 2) + Noise},
        {"jpeg with a segment that is no marker", "jpg", With(SampleJpeg(JpegShape{}), 20, "xx")},
        {"png with a wrong header checksum", "png", With(Png, 29, "\x01")},
        {"png whose first chunk is not the header", "png", With(Png, 12, "IDAT")},
        {"gif with an unknown block", "gif", With(SampleGif(900), 13 + 12, "\x55")},
        {"bmp start in photo data", "bmp", "BM" + Noise},
        {"bmp whose pixels do not fit its size", "bmp", With(SampleBmp(37, 21), 2, std::string("\x40\x00\x00\x00", 4))},
        {"pdf header without its line end", "pdf", "%PDF-1.4x" + Noise},
        {"zip member without a name", "zip", With(Zip, 26, std::string("\0\0", 2))},
        {"zip with an unknown method", "zip", With(Zip, 8, "\x55")},
        {"excel start in photo data", "xls", "\x09\x04" + Noise},
        {"word start in photo data", "doc", "\xDC\xA5" + Noise},
        {"arj start in photo data", "arj", "\x60\xEA" + Noise},
        {"mp3 tag of an unknown version", "mp3", "ID3\x09" + Noise},
        {"riff with a form type that is no text", "wav", "RIFF\x10\x00\x00\x00\x01\x02\x03\x04" + Noise},
    };
    for (const Sample& S : Cases) {
        SCOPED_TRACE(S.Name);
        EXPECT_EQ(FileEndVerdict::NotThisType, Find(S.Extension, S.Bytes).Verdict);
    }
}

TEST(FileEnds, ABreakAfterTheFirstPieceLeavesTheEndUnknown) {
    // A photo whose third cluster is another photo's first (the photo was fragmented or its
    // rest written over): the first cluster is a photo's, its end is not known.
    JpegShape Shape;
    Shape.EntropyBytes = 20000;
    std::string Photo = SampleJpeg(Shape);
    std::string Cut = Photo.substr(0, 1024) + SampleJpeg(JpegShape{}, 9);
    EXPECT_EQ(FileEndVerdict::NotFound, Find("jpg", Cut).Verdict);
    std::string Png = SamplePng(3000);
    EXPECT_EQ(FileEndVerdict::NotFound, Find("png", Png.substr(0, 512) + RandomBytes(4000, 3)).Verdict);
}

TEST(FileEnds, APhotoLongerThanTheBoundHoldsThePiecesOfItsScanDataSeenSoFar) {
    JpegShape Shape;
    Shape.EntropyBytes = 40000;
    const std::string Photo = SampleJpeg(Shape);
    const size_t ScanStart = Photo.find(std::string("\xFF\xDA", 2)) + 2 + 12;
    FileEnd E = Find("jpg", Photo, 8192);
    ASSERT_EQ(FileEndVerdict::NotFound, E.Verdict);
    // A piece of 512 random bytes holds about two FF bytes; most pieces show one.
    ASSERT_GE(E.HeldPieces.size(), 10u);
    EXPECT_GE(E.HeldPieces.back(), 13u);
    EXPECT_LE(E.HeldPieces.back(), 15u) << "nothing past the bound";
    EXPECT_LE(E.HeldPieces.front(), ScanStart / 512 + 2);
    // Pieces of text (no FF at all) behind a photo's first pieces are not the photo's; nor is
    // the piece where its structure breaks or anything after it.
    std::string Cut = Photo.substr(0, 2048) + std::string(3072, 't') + Photo.substr(5120, 2048) +
                      RandomBytes(4096, 5);
    E = Find("jpg", Cut);
    ASSERT_EQ(FileEndVerdict::NotFound, E.Verdict);
    bool Before = false, After = false;
    for (uint64_t Piece : E.HeldPieces) {
        EXPECT_TRUE(Piece < 4 || (Piece >= 10 && Piece < 14)) << Piece;
        (Piece < 4 ? Before : After) = true;
    }
    EXPECT_TRUE(Before && After);
}

TEST(FileEnds, EndsThatTheSameBytesCouldBeTakenForAreNotTaken) {
    // A thumbnail's EOI inside the Exif segment, a zip stored inside a zip, a second PDF right
    // after the first: the end is the outer file's own.
    const std::string First = SamplePdf(1500, 1);
    const std::string Second = SamplePdf(2500, 0, 8);
    FileEnd E = Find("pdf", First + std::string(512 - First.size() % 512, '\0') + Second);
    EXPECT_EQ(First.size(), E.Size);
    // Only an image that follows EOI inside the same piece belongs to the file (a preview
    // appended to it); one that starts the next piece is the next file.
    JpegShape Shape;
    std::string Jpeg;
    for (Shape.EntropyBytes = 3000; (Jpeg = SampleJpeg(Shape)).size() % 512 != 0;)
        ++Shape.EntropyBytes;
    E = Find("jpg", Jpeg + SampleJpeg(JpegShape{}, 5));
    EXPECT_EQ(FileEndVerdict::Found, E.Verdict);
    EXPECT_EQ(Jpeg.size(), E.Size);
}

TEST(FileEnds, FormatsWithoutAFinderAreNotFound) {
    EXPECT_FALSE(HasEndFinder("psd"));
    EXPECT_TRUE(HasEndFinder("tif"));
    EXPECT_TRUE(HasEndFinder("docx"));
    EXPECT_EQ(FileEndVerdict::NotFound, Find("psd", "8BPS" + RandomBytes(2000, 1)).Verdict);
}
