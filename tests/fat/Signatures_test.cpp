/*
 * Checks DetectFileType, the cluster signature detector, and its helpers MatchBytes and
 * ReadTextLine. Cluster builds zero-filled buffers with byte strings placed at given offsets,
 * while OfficeZip and Docx build zip headers of the Office kind. Each test row pairs such a buffer
 * with the extension and signature kind it must yield, or with no match. Further tests feed
 * truncated buffers of every length from 0 to 300 to catch reads past the end. The last slide an
 * HTML tag across pseudo-random buffers to pin the offsets at which it counts.
 */
#include "fat/FileSignatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace stickmend;
using namespace std::string_literals;

namespace {

// Holds one byte string and the offset where Cluster copies it; the s literals keep embedded zero
// bytes inside the string.
struct Placed {
    size_t Offset;
    std::string Bytes;
};

// A cluster of zeros (512 bytes unless said otherwise) with the given bytes placed in it.
std::vector<uint8_t> Cluster(std::initializer_list<Placed> Parts, size_t Size = 512) {
    // Parts are copied in list order, so a later part overwrites an earlier one where they
    // overlap; each part must fit inside Size.
    std::vector<uint8_t> B(Size, 0);
    for (const Placed& P : Parts)
        std::memcpy(B.data() + P.Offset, P.Bytes.data(), P.Bytes.size());
    return B;
}

// The zip local header that Office writes, followed by the first member's CRC and sizes.
std::string OfficeZip(const std::string& CrcAndSizes) {
    // Builds a 30-byte header of zeros with a few single bytes set; the six bytes passed in go to
    // offsets 14 to 19.
    std::string H(30, '\0');
    H.replace(0, 4, "PK\x03\x04"s);
    H[4] = 0x14;
    H[6] = 0x06;
    H[8] = 0x08;
    H[12] = 0x21;
    H.replace(14, 6, CrcAndSizes);
    return H;
}

std::string Docx() {
    std::string H = OfficeZip("\x6F\x1A\x6B\x90\x7E\x01"s);
    // Docx sets further header bytes and appends the member name; the row that changes byte 26
    // shows that this byte must match for docx to be chosen over zip.
    H[22] = 0x28;
    H[23] = 0x06;
    H[26] = 0x13;
    H[28] = 0x08;
    return H + "[Content_Types].xml";
}

struct Row {
    const char* What;
    std::vector<uint8_t> Buffer;
    const char* Expected; // nullptr: not recognised
    // Kind is compared only for hits; it defaults to FileStart, and only the id3 row asks for
    // Id3Tag.
    SignatureKind Kind = SignatureKind::FileStart;
};

} // namespace

// Rows are tried in table order and the first row whose test holds decides. Rows expecting nullptr
// are near misses of a neighbour, such as GIF88a or a lowercase <html>.
TEST(Signatures, DetectsInTableOrder) {
    const std::string Dxf = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n";
    const std::string DxfLf = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n";
    std::vector<Row> Rows;
    Rows.push_back({"zeros", Cluster({}), nullptr});
    Rows.push_back({"jpeg", Cluster({{0, "\xFF\xD8\xFF\xE0"s}}), "jpg"});
    Rows.push_back({"word 6 header", Cluster({{0, "\xDC\xA5"s}}), "doc"});
    Rows.push_back({"compound file", Cluster({{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s}}), "doc"});
    Rows.push_back({"biff", Cluster({{0, "\x09\x08"s}}), "xls"});
    Rows.push_back({"biff, other record", Cluster({{0, "\x09\x01"s}}), nullptr});
    // The buffer starts with BM but also holds a zip signature at offset 2 and a tar marker at
    // 257, and it still comes out as bmp.
    Rows.push_back({"BM beats the later rows", Cluster({{0, "BMPK\x03\x04"s}, {257, "ustar\0"s}}), "bmp"});
    Rows.push_back({"GIF87a", Cluster({{0, "GIF87a"}}), "gif"});
    Rows.push_back({"GIF89a", Cluster({{0, "GIF89a"}}), "gif"});
    Rows.push_back({"GIF88a", Cluster({{0, "GIF88a"}}), nullptr});
    Rows.push_back({"GIF89A", Cluster({{0, "GIF89A"}}), nullptr});
    Rows.push_back({"jet database", Cluster({{0, "\x00\x01\x00\x00Standard Jet DB\0"s}}), "mdb"});
    Rows.push_back({"text beginning Stana", Cluster({{0, "Stanag 4586"}}), nullptr});
    Rows.push_back({"ace database", Cluster({{0, "\x00\x01\x00\x00Standard ACE DB\0"s}}), "accdb"});
    Rows.push_back({"docx", Cluster({{0, Docx()}}), "docx"});
    Rows.push_back({"xlsx", Cluster({{0, OfficeZip("\x6B\xC2\x5E\x68\x73\x01"s)}}), "xlsx"});
    Rows.push_back({"xlsx, other build", Cluster({{0, OfficeZip("\xA7\x95\xF9\x99\x84\x01"s)}}), "xlsx"});
    Rows.push_back({"pptx", Cluster({{0, OfficeZip("\x36\xF7\xE9\x70\xDD\x01"s)}}), "pptx"});
    {
        // The docx CRC without the matching name length is an ordinary zip.
        std::string H = Docx();
        H[26] = 0x14;
        Rows.push_back({"docx CRC, other name", Cluster({{0, H}}), "zip"});
    }
    Rows.push_back({"office prefix, other member", Cluster({{0, OfficeZip("\x01\x02\x03\x04\x05\x06"s)}}), "zip"});
    Rows.push_back({"plain zip", Cluster({{0, "PK\x03\x04\x0A\x00"s}}), "zip"});
    Rows.push_back({"asf", Cluster({{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"s}}), "asf"});
    Rows.push_back({"tiff little-endian", Cluster({{0, "II*\0"s}}), "tif"});
    Rows.push_back({"tiff big-endian", Cluster({{0, "MM\0*"s}}), "tif"});
    Rows.push_back({"tiff MM*", Cluster({{0, "MM*"}}), "tif"});
    Rows.push_back({"png", Cluster({{0, "\x89PNG\r\n\x1A\n"s}}), "png"});
    Rows.push_back({"psd", Cluster({{0, "8BPS"}}), "psd"});
    Rows.push_back({"realmedia", Cluster({{0, ".RMF"}}), "rmvb"});
    Rows.push_back({"riff cdr", Cluster({{0, "RIFF\x10\0\0\0CDR9"s}}), "cdr"});
    Rows.push_back({"riff wave", Cluster({{0, "RIFF\x10\0\0\0WAVEfmt "s}}), "wav"});
    Rows.push_back({"riff avi", Cluster({{0, "RIFF\x10\0\0\0AVI LIST"s}}), "avi"});
    Rows.push_back({"riff webp", Cluster({{0, "RIFF\x10\0\0\0WEBPVP8 "s}}), "webp"});
    // A RIFF form not named in the table falls back to the generic riff extension.
    Rows.push_back({"riff of another form", Cluster({{0, "RIFF\x10\0\0\0ACONanih"s}}), "riff"});
    Rows.push_back({"exe", Cluster({{0, "MZ\x90\0"s}}), "exe"});
    Rows.push_back({"MZ, other byte", Cluster({{0, "MZ\x01"s}}), nullptr});
    Rows.push_back({"dbase III", Cluster({{0, "\x03\x7C\x01\x01"s}}), "dbf"});
    // Setting byte 12 alone rejects the dbase row, so that row also checks bytes beyond its
    // prefix.
    Rows.push_back({"dbase III, byte 12 set", Cluster({{0, "\x03\x7C\x01\x01"s}, {12, "\x01"s}}), nullptr});
    Rows.push_back({"winhelp", Cluster({{0, "\x3F\x5F\x03\x00"s}}), "hlp"});
    Rows.push_back({"tar", Cluster({{0, "notes.txt"}, {257, "ustar\0"s}}), "tar"});
    // Only the ustar marker followed by a zero byte counts as tar.
    Rows.push_back({"gnu tar", Cluster({{0, "notes.txt"}, {257, "ustar  \0"s}}), nullptr});
    Rows.push_back({"lzh", Cluster({{0, "\x24\x1A-lh5-"s}}), "LZH"});
    Rows.push_back({"arj", Cluster({{0, "\x60\xEA\x28\x00"s}}), "arj"});
    Rows.push_back({"rar", Cluster({{0, "Rar!\x1A\x07\x00"s}}), "rar"});
    Rows.push_back({"rar 5", Cluster({{0, "Rar!\x1A\x07\x01\x00"s}}), nullptr});
    Rows.push_back({"pdf 1.2", Cluster({{0, "%PDF-1.2\n"}}), "pdf"});
    Rows.push_back({"pdf 1.3", Cluster({{0, "%PDF-1.3\n"}}), "pdf"});
    Rows.push_back({"pdf 1.7", Cluster({{0, "%PDF-1.7\n"}}), "pdf"});
    Rows.push_back({"pdf 2.0", Cluster({{0, "%PDF-2.0\n"}}), "pdf"});
    // The version digits are checked, so %PDF-1.x is not taken as a pdf.
    Rows.push_back({"not a pdf version", Cluster({{0, "%PDF-1.x\n"}}), nullptr});
    Rows.push_back({"midi", Cluster({{0, "MThd\0\0\0\x06"s}}), "mid"});
    Rows.push_back({"quicktime", Cluster({{0, "\0\0\0\x20moov"s}}), "mov"});
    Rows.push_back({"mp4", Cluster({{0, "\0\0\0\x20" "ftypisom"s}}), "mp4"});
    Rows.push_back({"quicktime with a file type", Cluster({{0, "\0\0\0\x14" "ftypqt  "s}}), "mov"});
    Rows.push_back({"3gp", Cluster({{0, "\0\0\0\x1C" "ftyp3gp4"s}}), "3gp"});
    Rows.push_back({"m4a", Cluster({{0, "\0\0\0\x1C" "ftypM4A "s}}), "m4a"});
    Rows.push_back({"heic", Cluster({{0, "\0\0\0\x18" "ftypheic"s}}), "heic"});
    Rows.push_back({"heif", Cluster({{0, "\0\0\0\x18" "ftypmif1"s}}), "heic"});
    Rows.push_back({"canon cr3", Cluster({{0, "\0\0\0\x18" "ftypcrx "s}}), "cr3"});
    Rows.push_back({"mpeg-2 program stream", Cluster({{0, "\0\0\x01\xBA\x44"s}}), "mpg"});
    Rows.push_back({"mpeg-1 program stream", Cluster({{0, "\0\0\x01\xBA\x21"s}}), "mpg"});
    Rows.push_back({"mpeg pack start without its marker bits", Cluster({{0, "\0\0\x01\xBA\x00"s}}), nullptr});
    Rows.push_back({"ogg first page", Cluster({{0, "OggS\0\x02"s}}), "ogg"});
    Rows.push_back({"ogg later page", Cluster({{0, "OggS\0\x00"s}}), nullptr});
    Rows.push_back({"matroska", Cluster({{0, "\x1A\x45\xDF\xA3\xA3\x42\x82\x88matroska"s}}), "mkv"});
    Rows.push_back({"webm", Cluster({{0, "\x1A\x45\xDF\xA3\x9F\x42\x82\x84webm"s}}), "webm"});
    Rows.push_back({"flac", Cluster({{0, "fLaC\0\0\0\x22"s}}), "flac"});
    Rows.push_back({"flac without stream information first", Cluster({{0, "fLaC\x04"s}}), nullptr});
    Rows.push_back({"canon cr2", Cluster({{0, "II*\0\x10\0\0\0CR\x02\0"s}}), "cr2"});
    // <HTML> is searched for anywhere in the cluster, in upper case only, and must end before the
    // last byte. At 512 - 7 it ends at byte 510 and matches; at 512 - 6 it ends at byte 511 and
    // does not.
    Rows.push_back({"html in the middle", Cluster({{200, "<HTML>"}}), "html"});
    Rows.push_back({"html lower case", Cluster({{0, "<html>"}}), nullptr});
    Rows.push_back({"html ending one byte early", Cluster({{512 - 7, "<HTML>"}}), "html"});
    Rows.push_back({"html ending at the last byte", Cluster({{512 - 6, "<HTML>"}}), nullptr});
    // dxf needs CR LF line ends; the same lines with bare LF are not recognised.
    Rows.push_back({"dxf with CR LF", Cluster({{0, Dxf}}), "dxf"});
    Rows.push_back({"dxf with LF", Cluster({{0, DxfLf}}), nullptr});
    Rows.push_back({"rtf", Cluster({{0, "{\\rtf1\\ansi\r\n"}}), "rtf"});
    Rows.push_back({"rtf with a 0 in its first line",
                    Cluster({{0, "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat"}}), "rtf"});
    // The rtf marker may start a later line, but not one that follows an empty first line.
    Rows.push_back({"rtf on a later line", Cluster({{0, "x\r\n{\\rtf1"}}), "rtf"});
    Rows.push_back({"rtf after an empty line", Cluster({{0, "\r\n{\\rtf1"}}), nullptr});
    Rows.push_back({"id3", Cluster({{0, "ID3\x03\0"s}}), "mp3", SignatureKind::Id3Tag});
    // Bare frame headers without an ID3 tag are not recognised.
    Rows.push_back({"untagged mpeg frames", Cluster({{0, "\xFF\xFB\x90\x64"s}, {417, "\xFF\xFB\x90\x64"s}}), nullptr});

    for (Row& R : Rows) {
        // Ext starts as a sentinel and Kind as Id3Tag, so a miss must leave Ext untouched yet
        // still set Kind to FileStart, while a hit must overwrite both.
        std::string Ext = "unchanged";
        SignatureKind Kind = SignatureKind::Id3Tag;
        bool Found = DetectFileType(R.Buffer, Ext, Kind);
        if (R.Expected == nullptr) {
            EXPECT_FALSE(Found) << R.What << " gave " << Ext;
            EXPECT_EQ(Ext, "unchanged") << R.What;
            EXPECT_EQ(Kind, SignatureKind::FileStart) << R.What;
        } else {
            EXPECT_TRUE(Found) << R.What;
            EXPECT_EQ(Ext, R.Expected) << R.What;
            EXPECT_EQ(Kind, R.Kind) << R.What;
        }
    }
}

TEST(Signatures, ShortBuffersNeverReadPastTheirEnd) {
    std::string Ext = "unchanged";
    SignatureKind Kind;
    // Decided before any byte beyond the end is needed.
    auto Jpeg = Cluster({{0, "\xFF\xD8"s}}, 2);
    EXPECT_TRUE(DetectFileType(Jpeg, Ext, Kind));
    EXPECT_EQ(Ext, "jpg");
    // A test that needs a byte beyond the end ends the detection with "not recognised",
    // even where a later row would have held.
    Ext = "unchanged";
    auto Id3 = Cluster({{0, "ID3"}}, 3);
    EXPECT_FALSE(DetectFileType(Id3, Ext, Kind));
    EXPECT_EQ(Ext, "unchanged");
    // GIF8 stops the same way, before the two GIF rows can be told apart.
    auto Gif = Cluster({{0, "GIF8"}}, 4);
    EXPECT_FALSE(DetectFileType(Gif, Ext, Kind));
    // The pointer-and-length overload given a null buffer of length 0 gives no match.
    EXPECT_FALSE(DetectFileType(nullptr, 0, Ext, Kind));
    // Every prefix length of every real signature: ASan reports any stray read, since each
    // buffer is its own heap block of exactly that size.
    const std::string Samples[] = {Docx(), "  0\r\nSECTION\r\n  2\r\nHEADER\r\n"s,
                                   "RIFF\x10\0\0\0WAVE"s, "%PDF-1.4"s, "<HTML>"s};
    for (const std::string& S : Samples)
        for (size_t Len = 0; Len <= 300; ++Len) {
            // The buffer is filled with spaces and then takes as much of the sample as fits; the
            // result is ignored, because only the reads matter here.
            std::vector<uint8_t> B(Len, 0x20);
            if (Len > 0)
                std::memcpy(B.data(), S.data(), std::min(Len, S.size()));
            DetectFileType(B, Ext, Kind);
        }
}

// "<HTML>" is found at every offset up to Length - 7 and at none after, among decoys ('<'
// and "<H" pairs, a "<HTML" without its '>') that a search must pass over, and in buffers
// whose lengths are and are not multiples of the search's block size.
TEST(Signatures, HtmlTagAtEveryOffsetAmongDecoys) {
    for (size_t Length : {size_t(512), size_t(1000), size_t(4096)}) {
        std::vector<uint8_t> Base(Length);
        // A fixed seed makes the buffers the same on every run, so a failing offset can be
        // reproduced.
        uint32_t Seed = 12345;
        for (auto& B : Base) {
            // Linear congruential step; the top byte R picks '<' for R below 24, 'H' for 24 to 47,
            // and otherwise a byte from 0x40 to 0x5F.
            Seed = Seed * 1103515245u + 12345u;
            uint8_t R = uint8_t(Seed >> 24);
            // Plenty of decoys; no byte of any earlier row's signature at the start.
            B = R < 24 ? '<' : R < 48 ? 'H' : uint8_t(0x40 + (R & 0x1F));
        }
        const std::string Decoy = "<HTML";
        // A lone "<HTML" without its '>' sits mid-buffer and must not match; later copies of the
        // tag may overwrite it.
        std::memcpy(Base.data() + Length / 2, Decoy.data(), Decoy.size());
        std::string Ext;
        SignatureKind Kind;
        EXPECT_FALSE(DetectFileType(Base, Ext, Kind)) << Length;
        // At runs until the tag's six bytes reach the last byte. With Length 512, a tag at 505
        // matches (505 + 7 = 512) and one at 506 does not.
        for (size_t At = 0; At + 6 <= Length; ++At) {
            std::vector<uint8_t> B = Base;
            std::memcpy(B.data() + At, "<HTML>", 6);
            Ext.clear();
            bool Found = DetectFileType(B, Ext, Kind);
            ASSERT_EQ(Found, At + 7 <= Length) << Length << " " << At;
            if (Found) {
                ASSERT_EQ(Ext, "html") << Length << " " << At;
            }
        }
    }
}

TEST(Signatures, MatchBytesAndReadTextLine) {
    auto B = Cluster({{0, "ab\r\ncd\nef"}}, 9);
    // An empty pattern matches at 0 and at the end offset 9, while a pattern running past the end,
    // or an offset past it, fails; comparison is case-sensitive.
    EXPECT_TRUE(MatchBytes(B, 0, ""));
    EXPECT_TRUE(MatchBytes(B, 9, ""));
    EXPECT_TRUE(MatchBytes(B, 4, "cd"));
    EXPECT_FALSE(MatchBytes(B, 4, "CD"));
    EXPECT_FALSE(MatchBytes(B, 7, "efg"));
    EXPECT_FALSE(MatchBytes(B, 100, "a"));

    size_t Cursor = 0;
    std::string Line;
    // Reading from Cursor with limit 8 turns "ab\r\n" into the line "ab" and moves Cursor to 4,
    // past both line-end bytes.
    ASSERT_TRUE(ReadTextLine(B, Cursor, 8, Line));
    EXPECT_EQ(Line, "ab");
    EXPECT_EQ(Cursor, 4u);
    // "cd\n": the byte before LF is left out of the line, then two bytes are skipped.
    ASSERT_TRUE(ReadTextLine(B, Cursor, 8, Line));
    EXPECT_EQ(Line, "c");
    EXPECT_EQ(Cursor, 7u);
    // Reaching the limit stops without skipping.
    ASSERT_TRUE(ReadTextLine(B, Cursor, 8, Line));
    EXPECT_EQ(Line, "e");
    EXPECT_EQ(Cursor, 8u);
    // With the cursor already at the limit, the call still returns true with an empty line.
    ASSERT_TRUE(ReadTextLine(B, Cursor, 8, Line));
    EXPECT_EQ(Line, "");
    // The look-ahead byte would lie beyond the buffer.
    Cursor = 8;
    EXPECT_FALSE(ReadTextLine(B, Cursor, 20, Line));

    // For a 600-byte line with limit 500, the cursor goes to 500 but the line is cut to 255
    // characters.
    std::vector<uint8_t> Long(600, 'x');
    Cursor = 0;
    ASSERT_TRUE(ReadTextLine(Long, Cursor, 500, Line));
    EXPECT_EQ(Line.size(), 255u);
    EXPECT_EQ(Cursor, 500u);
}
