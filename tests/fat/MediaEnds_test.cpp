// Formats of today's cameras and phones: files made by ffmpeg, sox and imagemagick
// (tests/fixtures/media, made by make-media.sh there) and raw-photo layouts built here are
// recognised by their first sector and get their exact size from their own structure.
#include "fat/FileBytes.h"
#include "fat/FileEnds.h"
#include "fat/FileSignatures.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/SampleFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class MemoryBytes : public FileBytes {
public:
    explicit MemoryBytes(std::string B) : Bytes(std::move(B)) { Bytes.resize((Bytes.size() + 511) / 512 * 512, '\0'); }
    uint32_t PieceSize() const override { return 512; }
    bool Piece(uint64_t Index, const uint8_t*& Data) override {
        if ((Index + 1) * 512 > Bytes.size())
            return false;
        Data = reinterpret_cast<const uint8_t*>(Bytes.data()) + Index * 512;
        return true;
    }
    std::string Bytes;
};

FileEnd Find(const std::string& Ext, const std::string& Bytes, uint64_t Bound = UINT32_MAX) {
    MemoryBytes M(Bytes);
    return FindFileEnd(Ext, M, Bound);
}

std::string Detect(const std::string& Bytes) {
    std::string Ext;
    SignatureKind Kind;
    const std::string First = Bytes.substr(0, 512);
    if (!DetectFileType(reinterpret_cast<const uint8_t*>(First.data()), static_cast<uint32_t>(First.size()), Ext, Kind))
        return "(none)";
    return Ext;
}

std::string Media(const std::string& Name) {
    return ReadLocal(std::filesystem::path(STICKMEND_SOURCE_DIR) / "tests" / "fixtures" / "media" / Name);
}

void Put16(std::string& S, size_t At, uint16_t V, bool Little) {
    S[At] = static_cast<char>(Little ? V : V >> 8);
    S[At + 1] = static_cast<char>(Little ? V >> 8 : V);
}
void Put32(std::string& S, size_t At, uint32_t V, bool Little) {
    Put16(S, At, static_cast<uint16_t>(Little ? V : V >> 16), Little);
    Put16(S, At + 2, static_cast<uint16_t>(Little ? V >> 16 : V), Little);
}

// A raw photo as cameras lay it out: the first folder of tags (maker, a small preview strip,
// SubIFDs and Exif pointers, DNGVersion for DNG), the Exif folder, then the sub-folder of the
// raw image, whose strips lie last and far from the header.
std::string RawPhoto(const std::string& Make, bool Dng, bool Little, size_t RawBytes) {
    std::string S(4096, '\0');
    S.replace(0, 4, Little ? std::string("II*\0", 4) : std::string("MM\0*", 4));
    Put32(S, 4, 8, Little);
    struct Tag {
        uint16_t Id, Type;
        uint32_t Count, Value;
    };
    auto Folder = [&](size_t At, const std::vector<Tag>& Tags, uint32_t Next) {
        Put16(S, At, static_cast<uint16_t>(Tags.size()), Little);
        for (size_t I = 0; I < Tags.size(); ++I) {
            const size_t E = At + 2 + 12 * I;
            Put16(S, E, Tags[I].Id, Little);
            Put16(S, E + 2, Tags[I].Type, Little);
            Put32(S, E + 4, Tags[I].Count, Little);
            if (Tags[I].Type == 3 && Tags[I].Count == 1)
                Put16(S, E + 8, static_cast<uint16_t>(Tags[I].Value), Little);
            else
                Put32(S, E + 8, Tags[I].Value, Little);
        }
        Put32(S, At + 2 + 12 * Tags.size(), Next, Little);
    };
    const uint32_t MakeAt = 400, PreviewAt = 1100, ExifAt = 600, SubAt = 800, RawAt = 8192;
    S.replace(MakeAt, Make.size(), Make);
    std::vector<Tag> Zero = {{0x010F, 2, uint32_t(Make.size() + 1), MakeAt},
                             {0x0111, 4, 1, PreviewAt},
                             {0x0117, 4, 1, 900},
                             {0x014A, 4, 1, SubAt},
                             {0x8769, 4, 1, ExifAt}};
    if (Dng)
        Zero.push_back({0xC612, 1, 4, 0x00000401});
    Folder(8, Zero, 0);
    Folder(ExifAt, {{0x829A, 5, 1, 2000}, {0x9003, 2, 20, 2100}}, 0);
    // Two strips of the raw image, the second one ending the file.
    const uint32_t Half = static_cast<uint32_t>(RawBytes / 2);
    Folder(SubAt, {{0x0100, 3, 1, 64}, {0x0111, 4, 2, 3000}, {0x0117, 4, 2, 3008}}, 0);
    Put32(S, 3000, RawAt, Little);
    Put32(S, 3004, RawAt + Half, Little);
    Put32(S, 3008, Half, Little);
    Put32(S, 3012, static_cast<uint32_t>(RawBytes - Half), Little);
    S.resize(RawAt, '\0');
    return S + RandomBytes(RawBytes, 17);
}

// An ISO base media file as Canon writes CR3 photos: file type, movie box with the maker's
// boxes inside, a top-level uuid box of previews, the media data.
std::string Cr3Photo() {
    auto Box = [](const std::string& Type, const std::string& Body) {
        std::string B(4, '\0');
        const uint32_t Size = static_cast<uint32_t>(8 + Body.size());
        B[0] = char(Size >> 24), B[1] = char(Size >> 16), B[2] = char(Size >> 8), B[3] = char(Size);
        return B + Type + Body;
    };
    return Box("ftyp", std::string("crx \0\0\0\1crx isom", 16)) +
           Box("moov", Box("uuid", RandomBytes(300, 3)) + Box("mvhd", RandomBytes(100, 4))) +
           Box("uuid", RandomBytes(2000, 5)) + Box("mdat", RandomBytes(9000, 6));
}

struct Case {
    const char* Name;
    const char* Extension;
    std::string Bytes;
};

std::vector<Case> Cases() {
    return {
        {"mp4 (ffmpeg, H.264)", "mp4", Media("sample.mp4")},
        {"mov (ffmpeg, QuickTime)", "mov", Media("sample.mov")},
        {"3gp (ffmpeg)", "3gp", Media("sample.3gp")},
        {"m4a (ffmpeg, AAC)", "m4a", Media("sample.m4a")},
        {"heic (imagemagick)", "heic", Media("sample.heic")},
        {"cr3 layout", "cr3", Cr3Photo()},
        {"avi (ffmpeg)", "avi", Media("sample.avi")},
        {"wav (sox)", "wav", Media("sample.wav")},
        {"webp (imagemagick)", "webp", Media("sample.webp")},
        {"mpeg program stream (ffmpeg, padded packs, no end code)", "mpg", Media("sample.mpg")},
        {"ogg vorbis (ffmpeg)", "ogg", Media("sample.ogg")},
        {"ogg opus (ffmpeg)", "ogg", Media("sample.opus")},
        {"matroska (ffmpeg)", "mkv", Media("sample.mkv")},
        {"webm (ffmpeg)", "webm", Media("sample.webm")},
        {"tiff strips, big-endian (imagemagick)", "tif", Media("sample-strips.tif")},
        {"tiff tiles (imagemagick)", "tif", Media("sample-tiles.tif")},
        {"flac (sox)", "flac", Media("sample.flac")},
        {"nef layout", "nef", RawPhoto("NIKON CORPORATION", false, false, 20000)},
        {"arw layout", "arw", RawPhoto("SONY", false, true, 20000)},
        {"dng layout", "dng", RawPhoto("Canon", true, true, 20000)},
    };
}

} // namespace

TEST(MediaEnds, RecognisedByTheirFirstSectorAndSizedExactlyWhateverFollows) {
    const std::string Followers[] = {std::string(2048, '\0'), RandomBytes(3000, 99),
                                     Media("sample.mp4"), Media("sample.ogg")};
    for (const Case& C : Cases()) {
        SCOPED_TRACE(C.Name);
        ASSERT_GT(C.Bytes.size(), 700u);
        EXPECT_EQ(C.Extension, Detect(C.Bytes));
        const size_t Slack = (512 - C.Bytes.size() % 512) % 512;
        for (const std::string& After : Followers) {
            FileEnd E = Find(C.Extension, C.Bytes + std::string(Slack, '\0') + After);
            EXPECT_EQ(FileEndVerdict::Found, E.Verdict);
            EXPECT_EQ(C.Bytes.size(), E.Size);
        }
        // A file that fills the space searched to its last byte.
        EXPECT_EQ(C.Bytes.size(), Find(C.Extension, C.Bytes, C.Bytes.size()).Size);
        // An end past the bound is not found.
        EXPECT_NE(FileEndVerdict::Found, Find(C.Extension, C.Bytes, C.Bytes.size() - 1).Verdict);
    }
}

TEST(MediaEnds, CanonRawByItsMarkerAndTiffWithoutAMaker) {
    std::string Cr2 = RawPhoto("Canon", false, true, 5000);
    Cr2.replace(8, 4, std::string("CR\x02\0", 4)); // as CR2 files carry it; their first folder follows
    EXPECT_EQ("cr2", Detect(Cr2));
    EXPECT_EQ("tif", Detect(RawPhoto("Canon", false, true, 5000)));
}

TEST(MediaEnds, StartsInsideOtherDataAreNotTheirType) {
    const std::string Noise = RandomBytes(4000, 42);
    const Case Broken[] = {
        {"mp4 box of no known type", "mp4", std::string("\0\0\0\x18""ftypisom", 12) + std::string(12, '\0') + Noise},
        {"ogg page with a wrong CRC", "ogg", Media("sample.ogg").replace(40, 1, "\x5A")},
        {"mpeg pack followed by noise", "mpg", std::string("\0\0\x01\xBA\x44", 5) + Noise},
        {"matroska header of no size", "mkv", std::string("\x1A\x45\xDF\xA3\0", 5) + Noise},
        {"tiff whose first folder holds no tags", "tif", std::string("II*\0\x08\0\0\0\0\0", 10) + Noise},
        {"flac without its stream information", "flac", "fLaC\x01" + Noise},
    };
    for (const Case& C : Broken) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FileEndVerdict::NotThisType, Find(C.Extension, C.Bytes).Verdict);
    }
}

TEST(MediaEnds, DamagedFilesEndTheSearchWithoutAHang) {
    // Each sample cut, its bytes overwritten at random places, or followed by its own start
    // again: every answer is allowed but a size past the bytes there are, and each search
    // ends (the sanitizers watch the reads).
    for (const Case& C : Cases()) {
        SCOPED_TRACE(C.Name);
        for (uint32_t Seed = 0; Seed < 40; ++Seed) {
            std::string Bytes = C.Bytes;
            const std::string Noise = RandomBytes(64, Seed + 1);
            for (size_t K = 0; K < 4; ++K) {
                const size_t At = 8 + (size_t(Noise[K * 2] & 0xFF) << 8 | (Noise[K * 2 + 1] & 0xFF)) % (Bytes.size() - 16);
                Bytes.replace(At, 8, Noise.substr(16 + K * 8, 8));
            }
            if (Seed % 3 == 0)
                Bytes.resize(Bytes.size() / 2);
            else if (Seed % 3 == 1)
                Bytes += C.Bytes.substr(0, 600);
            const FileEnd E = Find(C.Extension, Bytes);
            if (E.Verdict == FileEndVerdict::Found) {
                EXPECT_LE(E.Size, (Bytes.size() + 511) / 512 * 512);
            }
        }
    }
}
