#include "fat/FileSignatures.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stickmend {

namespace {

// Raised inside the detector when a test needs a byte beyond the buffer; caught at its top.
struct BeyondBuffer {};

class Bytes {
public:
    Bytes(const uint8_t* Data, uint32_t Length) : Data(Data), Length(Length) {}

    uint8_t At(size_t Offset) const {
        if (Offset >= Length)
            throw BeyondBuffer{};
        return Data[Offset];
    }
    size_t Size() const { return Length; }
    std::span<const uint8_t> Span() const { return {Data, Length}; }

    // Byte by byte, stopping at the first mismatch: a mismatch before the end of the buffer
    // is a plain "no", only a byte that is actually needed beyond it ends the detection.
    bool Match(size_t Offset, std::string_view Pattern) const {
        for (size_t I = 0; I < Pattern.size(); ++I)
            if (At(Offset + I) != static_cast<uint8_t>(Pattern[I]))
                return false;
        return true;
    }
    bool OneOf(size_t Offset, std::initializer_list<uint8_t> Values) const {
        const uint8_t B = At(Offset);
        for (uint8_t V : Values)
            if (B == V)
                return true;
        return false;
    }

private:
    const uint8_t* Data;
    uint32_t Length;
};

using namespace std::string_view_literals;

// True when "<HTML>" stands anywhere wholly inside Area.
bool HasHtmlTag(std::span<const uint8_t> Area) {
    constexpr std::string_view Tag = "<HTML>";
    const uint8_t* Data = Area.data();
    const size_t Size = Area.size();
    std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    // Clusters without any '<' (zeros, most text) are answered by one memchr.
    size_t I = Text.find('<');
    if (I == std::string_view::npos)
        return false;
#if defined(__SSE2__)
    // In compressed or random data a '<' turns up every 256 bytes or so, and restarting a
    // search at each costs more than the search itself. Candidates are a '<' followed by an
    // 'H', looked for 16 positions at a time; every position before I has been ruled out.
    const __m128i Lt = _mm_set1_epi8('<'), H = _mm_set1_epi8('H');
    for (; I + 17 <= Size; I += 16) {
        __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + I));
        __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + I + 1));
        unsigned M = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(A, Lt), _mm_cmpeq_epi8(B, H))));
        for (; M != 0; M &= M - 1)
            if (Text.substr(I + std::countr_zero(M)).starts_with(Tag))
                return true;
    }
#endif
    return Text.find(Tag, I) != std::string_view::npos;
}

// The zip local file header that Office Open XML files written by Office begin with:
// signature, version needed 20, flags 6, method 8 (deflate), a fixed date low byte.
bool OfficeZipPrefix(const Bytes& B) {
    return B.Match(0, "PK\x03\x04"sv) && B.At(4) == 0x14 && B.At(6) == 0x06 && B.At(8) == 0x08 &&
           B.At(12) == 0x21;
}

std::string NextLine(const Bytes& B, size_t& Cursor, size_t Limit) {
    std::string Line;
    if (!ReadTextLine(B.Span(), Cursor, Limit, Line))
        throw BeyondBuffer{};
    return Line;
}

// DXF files open with the group "0 / SECTION / 2 / HEADER"; RTF files with "{\rtf".
// Looks at the first 32 bytes only.
const char* TextFormat(const Bytes& B) {
    constexpr size_t Limit = 32;
    // Lines hold only bytes below the limit, and the lines of a buffer longer than the limit
    // never need a byte beyond it: without a "0" and a "{" in the first 32 bytes no line can
    // decide, and the answer is none. Most clusters end here.
    if (B.Size() > Limit) {
        std::string_view Head(reinterpret_cast<const char*>(B.Span().data()), Limit);
        if (Head.find_first_of("0{") == std::string_view::npos)
            return nullptr;
    }
    size_t Cursor = 0;
    std::string Last;
    do {
        std::string Line = NextLine(B, Cursor, Limit);
        Last = Line;
        if (Line.find('0') != std::string::npos) {
            Last = NextLine(B, Cursor, Limit);
            if (Last == "SECTION") {
                Last = NextLine(B, Cursor, Limit);
                if (Last.find('2') != std::string::npos) {
                    Last = NextLine(B, Cursor, Limit);
                    if (Last == "HEADER")
                        return "dxf";
                }
            }
        }
        // A "0" in the opening line (a font or language number such as \deff0, written by
        // nearly every RTF producer) must not hide the RTF signature, so the RTF test runs
        // on every line that did not turn out to open a DXF file.
        if (Line.find("{\\rtf") != std::string::npos)
            return "rtf";
    } while (!Last.empty());
    return nullptr;
}

// True when Pattern stands wholly inside the first Limit bytes (and the buffer).
bool HasWithin(const Bytes& B, size_t Limit, std::string_view Pattern) {
    const size_t Size = std::min(Limit, B.Size());
    std::string_view Text(reinterpret_cast<const char*>(B.Span().data()), Size);
    return Text.find(Pattern) != std::string_view::npos;
}

// The extension of an ISO base media file by the major brand of its file type box.
const char* IsoBrand(const Bytes& B) {
    struct Brand {
        std::string_view Prefix;
        const char* Extension;
    };
    static constexpr Brand Brands[] = {
        {"qt  ", "mov"},  {"3gp", "3gp"},  {"3g2", "3g2"},  {"M4A ", "m4a"},  {"M4B ", "m4a"},
        {"M4V ", "m4v"},  {"heic", "heic"}, {"heix", "heic"}, {"heim", "heic"}, {"heis", "heic"},
        {"hevc", "heic"}, {"hevx", "heic"}, {"mif1", "heic"}, {"msf1", "heic"}, {"avif", "avif"},
        {"crx ", "cr3"},
    };
    for (const Brand& E : Brands)
        if (B.Match(8, E.Prefix))
            return E.Extension;
    return "mp4";
}

// TIFF and the camera raw photos built on it: Canon's CR2 by its marker after the header;
// Adobe's DNG by its version tag, Nikon's NEF and Sony's ARW by the maker that the first
// folder of tags names, when that folder and the maker's name lie in the buffer.
const char* TiffKind(const Bytes& B) {
    if (B.Match(0, "II*\0"sv) && B.Match(8, "CR\x02"sv))
        return "cr2";
    const bool Little = B.At(0) == 'I';
    auto U16 = [&](size_t Off) {
        return Little ? uint16_t(B.At(Off) | B.At(Off + 1) << 8) : uint16_t(B.At(Off) << 8 | B.At(Off + 1));
    };
    auto U32 = [&](size_t Off) {
        return Little ? uint32_t(U16(Off)) | uint32_t(U16(Off + 2)) << 16
                      : uint32_t(U16(Off)) << 16 | U16(Off + 2);
    };
    const char* Kind = "tif";
    try {
        const uint32_t Folder = U32(4);
        if (Folder < 8)
            return Kind;
        const uint16_t Count = U16(Folder);
        for (uint32_t I = 0; I < Count && I < 512; ++I) {
            const size_t Entry = size_t(Folder) + 2 + 12 * size_t(I);
            const uint16_t Tag = U16(Entry);
            if (Tag == 0xC612) // DNGVersion, whatever camera made the photo
                return "dng";
            if (Tag == 0x010F) { // Make: text, inline up to 4 bytes
                const uint32_t Length = U32(Entry + 4);
                const size_t At = Length <= 4 ? Entry + 8 : U32(Entry + 8);
                std::string Make;
                for (uint32_t K = 0; K < Length && K < 32; ++K)
                    Make += static_cast<char>(B.At(At + K));
                if (Make.starts_with("NIKON"))
                    Kind = "nef";
                else if (Make.starts_with("SONY"))
                    Kind = "arw";
            }
        }
    } catch (const BeyondBuffer&) {
    }
    return Kind;
}

const char* Detect(const Bytes& B, SignatureKind& Kind) {
    // 1-5: fixed magic numbers at offset 0.
    if (B.At(0) == 0xFF && B.At(1) == 0xD8)
        return "jpg";
    if ((B.OneOf(0, {0xDC, 0xDB, 0xEC}) && B.At(1) == 0xA5) || B.Match(0, "\xD0\xCF\x11\xE0"sv))
        return "doc";
    if (B.At(0) == 0x09 && B.OneOf(1, {0x04, 0x02, 0x00, 0x08}))
        return "xls";
    if (B.Match(0, "BM"))
        return "bmp";
    if (B.Match(0, "GIF8") && B.OneOf(4, {'9', '7'}) && B.At(5) == 'a')
        return "gif";
    // Access 97-2003 databases: a Jet database page starts 00 01 00 00 "Standard Jet DB".
    if (B.Match(0, "\x00\x01\x00\x00Standard Jet DB"sv))
        return "mdb";
    // 6-8: Office Open XML written by Office, told apart by the first member
    // ("[Content_Types].xml") that Office writes with fixed CRC and sizes.
    if (OfficeZipPrefix(B)) {
        if (B.Match(14, "\x6F\x1A\x6B\x90\x7E\x01"sv) && B.At(22) == 0x28 && B.At(23) == 0x06 &&
            B.At(26) == 0x13 && B.At(28) == 0x08)
            return "docx";
        if (B.Match(14, "\x6B\xC2\x5E\x68\x73\x01"sv) || B.Match(14, "\xA7\x95\xF9\x99\x84\x01"sv))
            return "xlsx";
        if (B.Match(14, "\x36\xF7\xE9\x70\xDD\x01"sv))
            return "pptx";
    }
    if (B.Match(4, "Standard") && B.Match(13, "ACE"))
        return "accdb";
    if (B.Match(0, "\x30\x26\xB2\x75\x8E\x66"sv))
        return "asf";
    // Big-endian TIFF files begin 4D 4D 00 2A; 4D 4D 2A is accepted as well. Camera raw
    // photos are TIFF files too, told apart by what their first folder of tags says.
    if (B.Match(0, "II*") || B.Match(0, "MM*") || B.Match(0, "MM\0*"sv))
        return TiffKind(B);
    if (B.Match(0, "\x89PNG"sv))
        return "png";
    if (B.Match(0, "8BPS"))
        return "psd";
    if (B.Match(0, ".RMF"))
        return "rmvb";
    if (B.Match(0, "RIFF")) {
        if (B.Match(8, "CDR"))
            return "cdr";
        if (B.Match(8, "WAVE"))
            return "wav";
        if (B.Match(8, "AVI "))
            return "avi";
        if (B.Match(8, "WEBP"))
            return "webp";
        return "riff";
    }
    if (B.Match(0, "MZ") && B.OneOf(2, {0x50, 0x90}))
        return "exe";
    if (B.OneOf(0, {0x03, 0x83, 0xF5, 0x8B, 0x8E}) && B.At(12) == 0 && B.At(13) == 0 &&
        B.At(30) == 0 && B.At(31) == 0)
        return "dbf";
    if (B.Match(0, "\x3F\x5F\x03\x00"sv))
        return "hlp";
    if (B.Match(257, "ustar\0"sv))
        return "tar";
    if (B.Match(2, "-lh") || B.Match(2, "-lz"))
        return "LZH";
    if (B.Match(0, "PK\x03\x04"sv))
        return "zip";
    if (B.Match(0, "\x60\xEA"sv))
        return "arj";
    if (B.Match(0, "Rar!\x1A\x07\x00"sv))
        return "rar";
    // "%PDF-" then the version: every 1.x and 2.x (writers have produced 1.3 and later for
    // decades; stopping at 1.2 would miss nearly every real document).
    if (B.Match(0, "%PDF-") && B.OneOf(5, {'1', '2'}) && B.At(6) == '.' && B.At(7) >= '0' &&
        B.At(7) <= '9')
        return "pdf";
    if (B.Match(0, "MThd"))
        return "mid";
    // ISO base media files (MP4, QuickTime, 3GP, M4A, HEIF, CR3) open with their file type
    // box; older QuickTime files with the movie box.
    if (B.Match(4, "ftyp"))
        return IsoBrand(B);
    if (B.Match(4, "moov"))
        return "mov";
    // An MPEG program stream opens with a pack header (MPEG-2 or MPEG-1 marker bits).
    if (B.Match(0, "\0\0\x01\xBA"sv) && ((B.At(4) & 0xC4) == 0x44 || (B.At(4) & 0xF1) == 0x21))
        return "mpg";
    // Ogg: the first page of a stream (version 0, "beginning of stream" flag).
    if (B.Match(0, "OggS\0"sv) && (B.At(5) & 0x02) != 0)
        return "ogg";
    // Matroska and WebM: the EBML header, whose document type tells the two apart.
    if (B.Match(0, "\x1A\x45\xDF\xA3"sv))
        return HasWithin(B, 64, "webm") ? "webm" : "mkv";
    // FLAC: the marker, then the stream information block.
    if (B.Match(0, "fLaC") && (B.At(4) & 0x7F) == 0)
        return "flac";
    // "<HTML>" (upper case) starting anywhere from 0 to Length - 7, that is wholly inside the
    // buffer's first Length - 1 bytes. This is the one test that looks at the whole cluster
    // and runs for every cluster the scan examines, so it is a vector search, not a
    // byte-by-byte match at every offset.
    if (B.Size() >= 7 && HasHtmlTag(B.Span().first(B.Size() - 1)))
        return "html";
    if (const char* Text = TextFormat(B))
        return Text;
    // MPEG audio without an ID3 tag is not recognised: frame-sync patterns (FF Ex/Fx) turn up
    // in compressed and image data far too often for one cluster to tell.
    if (B.Match(0, "ID3")) {
        Kind = SignatureKind::Id3Tag;
        return "mp3";
    }
    return nullptr;
}

} // namespace

bool DetectFileType(const uint8_t* Buffer, uint32_t Length, std::string& Extension,
                    SignatureKind& Kind) {
    Kind = SignatureKind::FileStart;
    if (Buffer == nullptr)
        Length = 0;
    try {
        SignatureKind Found = SignatureKind::FileStart;
        const char* Ext = Detect(Bytes(Buffer, Length), Found);
        if (Ext == nullptr)
            return false;
        Extension = Ext;
        Kind = Found;
        return true;
    } catch (const BeyondBuffer&) {
        return false;
    }
}

bool MatchBytes(std::span<const uint8_t> Buffer, size_t Offset, std::string_view Pattern) {
    if (Offset > Buffer.size() || Pattern.size() > Buffer.size() - Offset)
        return false;
    for (size_t I = 0; I < Pattern.size(); ++I)
        if (Buffer[Offset + I] != static_cast<uint8_t>(Pattern[I]))
            return false;
    return true;
}

bool ReadTextLine(std::span<const uint8_t> Buffer, size_t& Cursor, size_t Limit,
                  std::string& Line) {
    constexpr size_t MaxLine = 255;
    Line.clear();
    while (Cursor < Limit) {
        if (Cursor >= Buffer.size())
            return false;
        if (Buffer[Cursor] == 0x0D)
            break;
        if (Cursor + 1 >= Buffer.size())
            return false;
        if (Buffer[Cursor + 1] == 0x0A)
            break;
        if (Line.size() < MaxLine)
            Line += static_cast<char>(Buffer[Cursor]);
        ++Cursor;
    }
    if (Cursor < Limit)
        Cursor += 2;
    return true;
}

bool MayStartFile(const uint8_t* P) {
    auto Is = [P](const char* Text, size_t Length) { return std::memcmp(P, Text, Length) == 0; };
    switch (P[0]) {
    case 0x00:
        return P[1] == 0 && ((P[2] == 1 && P[3] == 0xBA) || std::memcmp(P + 4, "ftyp", 4) == 0 ||
                             std::memcmp(P + 4, "moov", 4) == 0);
    case 0xFF: return P[1] == 0xD8 && P[2] == 0xFF;
    case 0x89: return Is("\x89PNG", 4);
    case 'G': return Is("GIF8", 4);
    case 'B': return P[1] == 'M';
    case '%': return Is("%PDF-", 5);
    case 'P': return Is("PK\x03\x04", 4);
    case 'I': return Is("ID3", 3) || Is("II*", 3);
    case 'R': return Is("RIFF", 4) || Is("Rar!", 4);
    case 'M': return Is("MThd", 4) || Is("MM\0*", 4) || Is("MM*", 3);
    case 'O': return Is("OggS", 4);
    case 'f': return Is("fLaC", 4);
    case 0x1A: return Is("\x1A\x45\xDF\xA3", 4);
    case 0x09: return true;
    case 0xD0: case 0xDC: case 0xDB: case 0xEC: return true;
    case 0x60: return P[1] == 0xEA;
    default: return false;
    }
}


} // namespace stickmend
