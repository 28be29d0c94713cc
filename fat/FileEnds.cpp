// Where a file found by its signature ends: one finder per format, each walking the format's
// own structure (segments, chunks, blocks, records, frames) from the file's first byte.
#include "fat/FileEnds.h"

#include "fat/FileBytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <climits>
#include <cstring>
#include <span>
#include <string_view>

namespace stickmend {

namespace {

using namespace std::string_view_literals;

// Raised when a finder needs a byte at or past the bound, or in a piece that cannot be read;
// caught in FindFileEnd (the end is then not known).
struct Unavailable {};

// Byte access to a file through its pieces, keeping the current piece.
class Reader {
public:
    Reader(FileBytes& Source, uint64_t Bound)
        : Source(Source), Bound(Bound), Size(Source.PieceSize() ? Source.PieceSize() : 1) {}

    uint32_t PieceSize() const { return Size; }

    // Notes that the bytes at Off have been shown to be the file's own.
    void Held(uint64_t Off) {
        if (Off < HeldNext)
            return;
        const uint64_t Piece = Off / Size;
        if (Piece > 0)
            HeldPieces.push_back(Piece);
        HeldNext = (Piece + 1) * Size;
    }
    std::vector<uint64_t> HeldPieces;

    uint8_t U8(uint64_t Off) {
        Load(Off);
        return Data[Off - Start];
    }
    // The byte at Off, or -1 when it cannot be had (past the bound, unreadable).
    int TryU8(uint64_t Off) {
        try {
            return U8(Off);
        } catch (const Unavailable&) {
            return -1;
        }
    }
    uint16_t Le16(uint64_t Off) { return static_cast<uint16_t>(U8(Off) | U8(Off + 1) << 8); }
    uint16_t Be16(uint64_t Off) { return static_cast<uint16_t>(U8(Off) << 8 | U8(Off + 1)); }
    uint32_t Le32(uint64_t Off) { return uint32_t(Le16(Off)) | uint32_t(Le16(Off + 2)) << 16; }
    uint32_t Be32(uint64_t Off) { return uint32_t(Be16(Off)) << 16 | Be16(Off + 2); }
    uint64_t Le64(uint64_t Off) { return uint64_t(Le32(Off)) | uint64_t(Le32(Off + 4)) << 32; }

    // Byte by byte, stopping at the first mismatch (so a mismatch inside the current piece
    // reads no other piece).
    bool Match(uint64_t Off, std::string_view Pattern) {
        for (size_t I = 0; I < Pattern.size(); ++I)
            if (U8(Off + I) != static_cast<uint8_t>(Pattern[I]))
                return false;
        return true;
    }

    // The bytes from Off to the end of its piece or to the bound, whichever comes first.
    std::span<const uint8_t> Run(uint64_t Off) {
        Load(Off);
        const uint64_t PieceEnd = Start + Size;
        const uint64_t End = PieceEnd < Bound ? PieceEnd : Bound;
        return {Data + (Off - Start), static_cast<size_t>(End - Off)};
    }

    // The first offset at or after From that holds Value.
    uint64_t FindByte(uint64_t From, uint8_t Value) {
        for (uint64_t Off = From;;) {
            auto Bytes = Run(Off);
            if (const void* Hit = std::memchr(Bytes.data(), Value, Bytes.size()))
                return Off + (static_cast<const uint8_t*>(Hit) - Bytes.data());
            Off += Bytes.size();
        }
    }

    // The first offset at or after From where Pattern stands wholly before the bound.
    uint64_t Find(uint64_t From, std::string_view Pattern) {
        for (uint64_t Off = From;;) {
            auto Bytes = Run(Off);
            std::string_view Text(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
            const size_t Hit = Text.find(Pattern);
            if (Hit != std::string_view::npos)
                return Off + Hit;
            // A pattern that starts in this run and ends in the next.
            const size_t Tail = Bytes.size() < Pattern.size() ? Bytes.size() : Pattern.size() - 1;
            const uint64_t RunEnd = Off + Bytes.size();
            for (uint64_t P = RunEnd - Tail; P < RunEnd; ++P)
                if (Match(P, Pattern))
                    return P;
            Off = RunEnd;
        }
    }

private:
    void Load(uint64_t Off) {
        if (Off >= Bound)
            throw Unavailable{};
        if (Data && Off >= Start && Off - Start < Size)
            return;
        const uint64_t Index = Off / Size;
        const uint8_t* Piece = nullptr;
        if (!Source.Piece(Index, Piece) || !Piece) {
            Data = nullptr;
            throw Unavailable{};
        }
        Data = Piece;
        Start = Index * Size;
    }

    FileBytes& Source;
    uint64_t Bound;
    uint32_t Size;
    uint64_t Start = 0; // the offset of the current piece
    const uint8_t* Data = nullptr;
    uint64_t HeldNext = 0;
};

// What a finder made of the structure.
struct Outcome {
    enum Kind : uint8_t { End, Broken, Unknown } Result;
    uint64_t At; // End: the file's length; Broken: where the structure failed
};
Outcome EndAt(uint64_t Size) { return {Outcome::End, Size}; }
Outcome BrokenAt(uint64_t Off) { return {Outcome::Broken, Off}; }
Outcome Unknown() { return {Outcome::Unknown, 0}; }

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> Table{};
    for (uint32_t I = 0; I < 256; ++I) {
        uint32_t C = I;
        for (int K = 0; K < 8; ++K)
            C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
        Table[I] = C;
    }
    return Table;
}

// CRC-32 (ISO 3309, as PNG, ZIP, ARJ and RAR use it) of the bytes [Off, Off + Length).
uint32_t Crc32(Reader& R, uint64_t Off, uint64_t Length) {
    static const std::array<uint32_t, 256> Table = MakeCrcTable();
    uint32_t C = 0xFFFFFFFFu;
    for (uint64_t I = 0; I < Length; ++I)
        C = Table[(C ^ R.U8(Off + I)) & 0xFF] ^ (C >> 8);
    return C ^ 0xFFFFFFFFu;
}

bool IsLetter(uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
bool IsDigit(int C) { return C >= '0' && C <= '9'; }
bool IsPrintable(uint8_t C) { return C >= 0x20 && C <= 0x7E; }

// Entropy-coded data of a JPEG scan from Off: runs to the next marker that is neither a
// stuffed FF 00 nor a restart marker; returns the offset of the FF before that marker's code.
// The pieces where stuffed bytes or restart markers are seen are noted as the file's own.
// Runs over whole pieces at a time: this is where the search for a photo's end spends its time.
uint64_t EntropyEnd(Reader& R, uint64_t Off) {
    for (uint64_t P = Off;;) {
        const auto Bytes = R.Run(P);
        const uint8_t* D = Bytes.data();
        const size_t N = Bytes.size();
        size_t I = 0;
        while (I < N) {
            const auto* Hit = static_cast<const uint8_t*>(std::memchr(D + I, 0xFF, N - I));
            if (!Hit) {
                I = N;
                break;
            }
            const size_t K = static_cast<size_t>(Hit - D);
            if (K + 1 >= N) { // the byte after it lies in the next piece
                I = K;
                break;
            }
            const uint8_t Next = D[K + 1];
            if (Next == 0x00 || (Next >= 0xD0 && Next <= 0xD7)) {
                R.Held(P + K);
                I = K + 2;
            } else if (Next == 0xFF) {
                I = K + 1; // fill bytes before a marker
            } else {
                return P + K;
            }
        }
        if (I >= N) {
            P += N;
            continue;
        }
        // An FF as the last byte of the piece.
        P += I;
        const uint8_t Next = R.U8(P + 1);
        if (Next == 0x00 || (Next >= 0xD0 && Next <= 0xD7)) {
            R.Held(P);
            P += 2;
        } else if (Next == 0xFF) {
            P += 1;
        } else {
            return P;
        }
    }
}

// JPEG: marker segments from the start of image to the end of image (EOI); the entropy-coded
// data after a start of scan runs to the next marker that is neither a stuffed FF 00 nor a
// restart marker. Progressive files have several scans. The preview that cameras and phones
// append right after the main image (multi-picture files) belongs to the file when it follows
// EOI directly, inside the same piece.
Outcome Jpeg(Reader& R) {
    uint64_t Off = 2;
    for (;;) {
        if (R.U8(Off) != 0xFF)
            return BrokenAt(Off);
        uint64_t At = Off + 1;
        while (R.U8(At) == 0xFF) // fill bytes
            ++At;
        const uint8_t Code = R.U8(At);
        const uint64_t After = At + 1;
        if (Code == 0xD9) {
            if (After % R.PieceSize() != 0 && R.TryU8(After) == 0xFF && R.TryU8(After + 1) == 0xD8 &&
                R.TryU8(After + 2) == 0xFF) {
                Off = After + 2;
                continue;
            }
            return EndAt(After);
        }
        if (Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7)) { // standalone markers
            Off = After;
            continue;
        }
        // Segments: SOFn, DHT, DAC, DQT, DNL, DRI, DHP, EXP, APPn, JPGn, COM. Not SOI again,
        // not FF 00, not the reserved codes.
        if (Code < 0xC0 || Code == 0xD8 || Code == 0xFF)
            return BrokenAt(At);
        const uint16_t Length = R.Be16(After);
        if (Length < 2)
            return BrokenAt(After);
        Off = After + Length;
        if (Code != 0xDA)
            continue;
        Off = EntropyEnd(R, Off);
    }
}

// PNG: the eight-byte signature, IHDR first (13 bytes, its CRC checked), then chunks by their
// lengths up to and including IEND.
Outcome Png(Reader& R) {
    if (!R.Match(0, "\x89PNG\r\n\x1A\n"sv))
        return BrokenAt(4);
    uint64_t Off = 8;
    for (bool First = true;; First = false) {
        const uint32_t Length = R.Be32(Off);
        if (Length > 0x7FFFFFFFu)
            return BrokenAt(Off);
        for (int I = 4; I < 8; ++I)
            if (!IsLetter(R.U8(Off + I)))
                return BrokenAt(Off + I);
        if (First && (!R.Match(Off + 4, "IHDR") || Length != 13 ||
                      Crc32(R, Off + 4, 17) != R.Be32(Off + 21)))
            return BrokenAt(Off);
        const uint64_t Next = Off + 12 + Length;
        if (R.Match(Off + 4, "IEND"))
            return EndAt(Next);
        Off = Next;
    }
}

// GIF: header and logical screen (with the global colour table), then extension blocks and
// images, each made of sub-blocks, up to the trailer 3B.
Outcome Gif(Reader& R) {
    auto SubBlocks = [&R](uint64_t& Off) {
        for (;;) {
            const uint8_t Count = R.U8(Off);
            Off += 1 + Count;
            if (Count == 0)
                return;
        }
    };
    const uint8_t Screen = R.U8(10);
    uint64_t Off = 13;
    if (Screen & 0x80)
        Off += 3u << ((Screen & 7) + 1);
    for (;;) {
        const uint8_t Block = R.U8(Off);
        if (Block == 0x3B)
            return EndAt(Off + 1);
        if (Block == 0x21) {
            Off += 2;
            SubBlocks(Off);
        } else if (Block == 0x2C) {
            const uint8_t Image = R.U8(Off + 9);
            Off += 10;
            if (Image & 0x80)
                Off += 3u << ((Image & 7) + 1);
            const uint8_t CodeSize = R.U8(Off);
            if (CodeSize < 1 || CodeSize > 11)
                return BrokenAt(Off);
            ++Off;
            SubBlocks(Off);
        } else {
            return BrokenAt(Off);
        }
    }
}

// BMP: the size field of the file header, when the bitmap header around it holds together.
Outcome Bmp(Reader& R) {
    const uint32_t Size = R.Le32(2);
    const uint32_t PixelOffset = R.Le32(10);
    const uint32_t HeaderSize = R.Le32(14);
    uint64_t Width = 0, Height = 0;
    uint16_t Planes = 0, Bits = 0;
    uint32_t Compression = 0;
    switch (HeaderSize) {
    case 12: // OS/2 1.x
        Width = R.Le16(18);
        Height = R.Le16(20);
        Planes = R.Le16(22);
        Bits = R.Le16(24);
        break;
    case 16: case 40: case 52: case 56: case 64: case 108: case 124: {
        const int32_t W = static_cast<int32_t>(R.Le32(18));
        const int32_t H = static_cast<int32_t>(R.Le32(22));
        if (W <= 0 || H == 0 || H == INT32_MIN)
            return BrokenAt(18);
        Width = uint64_t(W);
        Height = uint64_t(H < 0 ? -int64_t(H) : H);
        Planes = R.Le16(26);
        Bits = R.Le16(28);
        Compression = HeaderSize == 16 ? 0 : R.Le32(30);
        break;
    }
    default:
        return BrokenAt(14);
    }
    if (Width == 0 || Height == 0 || Planes != 1)
        return BrokenAt(18);
    if (Bits != 1 && Bits != 2 && Bits != 4 && Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32 &&
        !(Bits == 0 && (Compression == 4 || Compression == 5)))
        return BrokenAt(28);
    if (Compression > 13 || (Compression > 6 && Compression < 11))
        return BrokenAt(30);
    if (PixelOffset < 14 + HeaderSize || PixelOffset > Size)
        return BrokenAt(10);
    if (Compression == 0 || Compression == 3 || Compression == 6) {
        const uint64_t Row = (Width * Bits + 31) / 32 * 4;
        if (uint64_t(PixelOffset) + Row * Height > Size)
            return BrokenAt(2);
    }
    return EndAt(Size);
}

// PDF: the header line, then the last "%%EOF" of the document: after an "%%EOF" the file
// goes on only with what an incremental update or a linearized file puts there (an object,
// a cross-reference section, a trailer).
Outcome Pdf(Reader& R) {
    uint64_t Off = 8;
    while (Off < 12 && IsDigit(R.U8(Off)))
        ++Off;
    const uint8_t Eol = R.U8(Off);
    if (Eol != '\r' && Eol != '\n' && Eol != ' ' && Eol != '\t')
        return BrokenAt(Off);
    auto ObjectHeader = [&R](uint64_t P) { // digits, blanks, digits, blanks, "obj"
        for (int Part = 0; Part < 2; ++Part) {
            if (!IsDigit(R.TryU8(P)))
                return false;
            while (IsDigit(R.TryU8(P)))
                ++P;
            if (R.TryU8(P) != ' ')
                return false;
            while (R.TryU8(P) == ' ')
                ++P;
        }
        return R.TryU8(P) == 'o' && R.TryU8(P + 1) == 'b' && R.TryU8(P + 2) == 'j';
    };
    for (uint64_t From = Off;;) {
        uint64_t End = R.Find(From, "%%EOF") + 5;
        const int C = R.TryU8(End);
        if (C == '\r') {
            ++End;
            if (R.TryU8(End) == '\n')
                ++End;
        } else if (C == '\n') {
            ++End;
        }
        uint64_t Next = End;
        for (int Blank = 0; Blank < 64; ++Blank) {
            const int B = R.TryU8(Next);
            if (B != ' ' && B != '\r' && B != '\n' && B != '\t' && B != '\f')
                break;
            ++Next;
        }
        auto Is = [&R, Next](std::string_view Word) {
            for (size_t I = 0; I < Word.size(); ++I)
                if (R.TryU8(Next + I) != static_cast<uint8_t>(Word[I]))
                    return false;
            return true;
        };
        if (!(Is("xref") || Is("trailer") || Is("startxref") || ObjectHeader(Next)))
            return EndAt(End);
        From = Next;
    }
}

// ZIP and the formats made of it: the end of central directory record whose central
// directory ends right where the record starts (which passes over the records of zips stored
// inside), plus its comment. ZIP64 archives by their ZIP64 end record.
Outcome Zip(Reader& R) {
    if (R.U8(4) > 63)
        return BrokenAt(4);
    const uint16_t Method = R.Le16(8);
    if (Method > 20 && Method != 93 && Method != 95 && Method != 96 && Method != 97 && Method != 98 &&
        Method != 99)
        return BrokenAt(8);
    const uint16_t NameLength = R.Le16(26);
    if (NameLength == 0)
        return BrokenAt(26);
    for (uint64_t From = 30 + NameLength;;) {
        const uint64_t P = R.Find(From, "PK\x05\x06"sv);
        From = P + 1;
        if (R.Le16(P + 4) != 0 || R.Le16(P + 6) != 0 || R.Le16(P + 8) != R.Le16(P + 10))
            continue;
        const uint32_t DirSize = R.Le32(P + 12);
        const uint32_t DirOffset = R.Le32(P + 16);
        const uint64_t End = P + 22 + R.Le16(P + 20);
        if (uint64_t(DirOffset) + DirSize == P)
            return EndAt(End);
        if (DirOffset == 0xFFFFFFFFu && P >= 20 && R.Match(P - 20, "PK\x06\x07"sv)) {
            const uint64_t Record = R.Le64(P - 12);
            if (Record < P && R.Match(Record, "PK\x06\x06"sv) &&
                R.Le64(Record + 48) + R.Le64(Record + 40) == Record)
                return EndAt(End);
        }
    }
}

struct MpegFrame {
    uint8_t Version = 0, Layer = 0, Rate = 0;
    uint32_t Length = 0;
};

// An MPEG audio frame header at Off; false when there is none.
bool ReadFrame(Reader& R, uint64_t Off, MpegFrame& F) {
    static const uint16_t Kbps[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static const uint32_t Hz[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                      {44100, 48000, 32000}};
    if (R.U8(Off) != 0xFF)
        return false;
    const uint8_t B1 = R.U8(Off + 1), B2 = R.U8(Off + 2);
    if ((B1 & 0xE0) != 0xE0)
        return false;
    F.Version = (B1 >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const uint8_t LayerBits = (B1 >> 1) & 3;
    const uint8_t Index = B2 >> 4;
    F.Rate = (B2 >> 2) & 3;
    if (F.Version == 1 || LayerBits == 0 || Index == 0 || Index == 15 || F.Rate == 3)
        return false;
    F.Layer = static_cast<uint8_t>(4 - LayerBits); // 1, 2 or 3
    const uint32_t Bitrate = Kbps[F.Version == 3 ? 0 : 1][F.Layer - 1][Index] * 1000u;
    const uint32_t SampleRate = Hz[F.Version][F.Rate];
    const uint32_t Padding = (B2 >> 1) & 1;
    if (F.Layer == 1)
        F.Length = (12 * Bitrate / SampleRate + Padding) * 4;
    else if (F.Layer == 3 && F.Version != 3)
        F.Length = 72 * Bitrate / SampleRate + Padding;
    else
        F.Length = 144 * Bitrate / SampleRate + Padding;
    return F.Length >= 4;
}

// MP3 with an ID3v2 tag: the tag by its size, then MPEG audio frames of one stream from frame
// to frame, then an ID3v1 tag ("TAG", 128 bytes) when one follows.
Outcome Mp3(Reader& R) {
    const uint8_t Version = R.U8(3);
    if (Version < 2 || Version > 4 || R.U8(4) == 0xFF)
        return BrokenAt(3);
    uint64_t TagSize = 0;
    for (int I = 6; I < 10; ++I) {
        const uint8_t B = R.U8(I);
        if (B & 0x80)
            return BrokenAt(I);
        TagSize = TagSize << 7 | B;
    }
    uint64_t Off = 10 + TagSize + ((Version == 4 && (R.U8(5) & 0x10)) ? 10 : 0);
    // Padding beyond the size that the tag states is common.
    for (int Pad = 0; Pad < 65536 && R.U8(Off) == 0; ++Pad)
        ++Off;
    MpegFrame First, F;
    if (!ReadFrame(R, Off, First))
        return Unknown(); // audio of another kind behind the tag
    Off += First.Length;
    uint64_t Frames = 1;
    while (ReadFrame(R, Off, F) && F.Version == First.Version && F.Layer == First.Layer &&
           F.Rate == First.Rate) {
        Off += F.Length;
        ++Frames;
    }
    if (Frames < 2)
        return Unknown();
    if (R.TryU8(Off) == 'T' && R.TryU8(Off + 1) == 'A' && R.TryU8(Off + 2) == 'G')
        Off += 128;
    return EndAt(Off);
}

// RIFF (WAVE, AVI, CorelDRAW and others): the size field of the outer chunk.
Outcome Riff(Reader& R) {
    const uint32_t Size = R.Le32(4);
    if (Size < 4)
        return BrokenAt(4);
    for (int I = 8; I < 12; ++I)
        if (!IsPrintable(R.U8(I)))
            return BrokenAt(I);
    if (Size >= 12)
        for (int I = 12; I < 16; ++I)
            if (!IsPrintable(R.U8(I)))
                return BrokenAt(I);
    return EndAt(uint64_t(Size) + 8);
}

// Standard MIDI file: the header chunk gives the number of tracks; the file ends after the
// last track chunk.
Outcome Midi(Reader& R) {
    if (R.Be32(4) != 6)
        return BrokenAt(4);
    if (R.Be16(8) > 2)
        return BrokenAt(8);
    uint32_t Tracks = R.Be16(10);
    if (Tracks == 0)
        return BrokenAt(10);
    uint64_t Off = 14;
    while (Tracks > 0) {
        for (int I = 0; I < 4; ++I)
            if (!IsLetter(R.U8(Off + I)))
                return BrokenAt(Off + I);
        if (R.Match(Off, "MTrk"))
            --Tracks;
        Off += 8 + uint64_t(R.Be32(Off + 4));
    }
    return EndAt(Off);
}

// Excel BIFF2 to BIFF8 stream (a workbook saved without the compound-file wrapper): records
// from the beginning-of-file record to its matching end-of-file record.
Outcome Biff(Reader& R) {
    auto IsBof = [](uint16_t Type) {
        return Type == 0x0009 || Type == 0x0209 || Type == 0x0409 || Type == 0x0809;
    };
    const uint16_t Type = R.Le16(0), Length = R.Le16(2);
    const bool LengthFits = Type == 0x0009 ? Length == 4
                            : Type == 0x0809 ? (Length == 8 || Length == 16 || Length == 20)
                                             : Length == 6;
    if (!IsBof(Type) || !LengthFits)
        return BrokenAt(0);
    const uint16_t Substream = R.Le16(6); // after the version word
    if (Substream != 0x0005 && Substream != 0x0006 && Substream != 0x0010 && Substream != 0x0020 &&
        Substream != 0x0040 && Substream != 0x0100)
        return BrokenAt(6);
    uint64_t Off = 0;
    for (int Depth = 0;;) {
        const uint16_t T = R.Le16(Off), L = R.Le16(Off + 2);
        if (L > 8224 || (T == 0 && L == 0))
            return BrokenAt(Off);
        if (IsBof(T))
            ++Depth;
        Off += 4 + L;
        if (T == 0x000A && --Depth <= 0)
            return EndAt(Off);
    }
}

// Compound files (Word, Excel and PowerPoint 97-2003): the end of the last sector that the
// allocation table uses. Word 2 and Word 6 files without the wrapper start with their file
// information block: only looked at, their end is not known.
Outcome Doc(Reader& R) {
    if (R.U8(0) != 0xD0) {
        const uint16_t Fib = R.Le16(2), Language = R.Le16(6);
        if (Fib < 0x20 || Fib > 0x200)
            return BrokenAt(2);
        if ((Language & 0x3FF) == 0 || (Language & 0x3FF) > 0x7F)
            return BrokenAt(6);
        return Unknown();
    }
    if (!R.Match(4, "\xA1\xB1\x1A\xE1"sv))
        return BrokenAt(4);
    const uint16_t Shift = R.Le16(30);
    if (R.Le16(28) != 0xFFFE || (Shift != 9 && Shift != 12) || R.Le16(32) != 6)
        return BrokenAt(28);
    const uint32_t FatSectors = R.Le32(44);
    if (FatSectors == 0 || FatSectors > 109 || R.Le32(72) != 0)
        return Unknown(); // more than the header's list of table sectors: past any bound here
    const uint64_t SectorSize = uint64_t(1) << Shift;
    const uint64_t PerSector = SectorSize / 4;
    int64_t Last = -1;
    for (uint32_t I = 0; I < FatSectors; ++I) {
        const uint32_t Sector = R.Le32(76 + 4 * I);
        if (Sector >= 0xFFFFFFFAu)
            return BrokenAt(76 + 4 * I);
        const uint64_t Base = (uint64_t(Sector) + 1) * SectorSize;
        for (uint64_t J = PerSector; J-- > 0;)
            if (R.Le32(Base + 4 * J) != 0xFFFFFFFFu) {
                Last = std::max<int64_t>(Last, int64_t(I * PerSector + J));
                break;
            }
    }
    if (Last < 0)
        return Unknown();
    return EndAt((uint64_t(Last) + 2) * SectorSize);
}

// ARJ: main header, then one header per member with its packed data, each header checked by
// its CRC-32, up to the empty header that ends the archive.
Outcome Arj(Reader& R) {
    uint64_t Off = 0;
    for (bool Main = true;; Main = false) {
        if (R.Le16(Off) != 0xEA60)
            return BrokenAt(Off);
        const uint16_t Size = R.Le16(Off + 2);
        if (Size == 0 && !Main)
            return EndAt(Off + 4);
        if (Size < 30 || Size > 2600)
            return BrokenAt(Off + 2);
        if (Crc32(R, Off + 4, Size) != R.Le32(Off + 4 + Size))
            return BrokenAt(Off + 4);
        if (Main && R.U8(Off + 4 + 6) != 2) // the main header's file type
            return BrokenAt(Off + 10);
        const uint32_t Packed = Main ? 0 : R.Le32(Off + 4 + 12);
        Off += 4 + uint64_t(Size) + 4;
        for (;;) { // extended headers
            const uint16_t Extended = R.Le16(Off);
            Off += 2;
            if (Extended == 0)
                break;
            Off += uint64_t(Extended) + 4;
        }
        Off += Packed;
    }
}

// RAR 1.5 to 4.x: blocks by their sizes from the archive header (its CRC checked) to the end
// of archive block.
Outcome Rar(Reader& R) {
    uint64_t Off = 7;
    for (bool First = true;; First = false) {
        const uint8_t Type = R.U8(Off + 2);
        const uint16_t Flags = R.Le16(Off + 3), Size = R.Le16(Off + 5);
        if (Size < 7 || Type < 0x72 || Type > 0x7B)
            return BrokenAt(Off);
        if (First && (Type != 0x73 || (Crc32(R, Off + 2, Size - 2) & 0xFFFF) != R.Le16(Off)))
            return BrokenAt(Off);
        if (Type == 0x7B)
            return EndAt(Off + Size);
        const uint64_t Added = (Flags & 0x8000) ? R.Le32(Off + 7) : 0;
        Off += Size + Added;
    }
}

// dBASE table: header, records of a fixed length, and the end-of-file byte 1A when it is
// there.
Outcome Dbf(Reader& R) {
    const uint8_t Month = R.U8(2), Day = R.U8(3);
    if (Month < 1 || Month > 12 || Day < 1 || Day > 31)
        return BrokenAt(2);
    const uint32_t Records = R.Le32(4);
    const uint16_t HeaderSize = R.Le16(8), RecordSize = R.Le16(10);
    if (HeaderSize < 65 || RecordSize < 2)
        return BrokenAt(8);
    if (R.U8(HeaderSize - 1) != 0x0D)
        return BrokenAt(HeaderSize - 1);
    const uint64_t End = HeaderSize + uint64_t(Records) * RecordSize;
    return EndAt(R.TryU8(End) == 0x1A ? End + 1 : End);
}

// tar: 512-byte headers, each checked by its checksum, with the members' data between them,
// up to the two zero blocks that end the archive; writers fill up the last record of 10240
// bytes.
Outcome Tar(Reader& R) {
    auto Octal = [&R](uint64_t Off, int Width, uint64_t& Value) {
        Value = 0;
        int I = 0;
        while (I < Width && R.U8(Off + I) == ' ')
            ++I;
        bool Any = false;
        for (; I < Width; ++I) {
            const uint8_t C = R.U8(Off + I);
            if (C < '0' || C > '7')
                break;
            Value = Value * 8 + (C - '0');
            Any = true;
        }
        return Any;
    };
    for (uint64_t Off = 0;;) {
        uint64_t Sum = 0;
        bool Zero = true;
        for (int I = 0; I < 512; ++I) {
            const uint8_t C = R.U8(Off + I);
            Zero = Zero && C == 0;
            Sum += (I >= 148 && I < 156) ? ' ' : C;
        }
        if (Zero) {
            const uint64_t End = Off + 1024;
            const uint64_t Record = (End + 10239) / 10240 * 10240;
            for (uint64_t I = End; I < Record; ++I)
                if (R.TryU8(I) != 0)
                    return EndAt(End);
            return EndAt(Record);
        }
        uint64_t Stored = 0, Size = 0;
        if (!Octal(Off + 148, 8, Stored) || Stored != Sum)
            return BrokenAt(Off + 148);
        if (!Octal(Off + 124, 12, Size))
            return BrokenAt(Off + 124);
        Off += 512 + (Size + 511) / 512 * 512;
    }
}

// ISO base media files (MP4, MOV, 3GP, M4A, HEIC, CR3): top-level boxes by their sizes. The
// file ends where, after its movie or metadata box and its media data, what follows is no
// top-level box (another file type box is the next file).
Outcome IsoMedia(Reader& R) {
    static constexpr std::string_view TopLevel[] = {
        "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin", "moof",
        "mfra", "styp", "sidx", "ssix", "prft", "emsg", "udta", "pnot", "PICT", "junk"};
    bool Described = false, Media = false;
    for (uint64_t Off = 0;; ) {
        const bool Whole = Described && Media;
        if (Whole && R.TryU8(Off) < 0)
            return EndAt(Off); // the file fills the space searched
        const uint64_t Size32 = R.Be32(Off);
        bool Known = false;
        for (std::string_view Type : TopLevel)
            if (R.Match(Off + 4, Type))
                Known = true;
        if (!Known || (Off > 0 && R.Match(Off + 4, "ftyp")) || (Off == 0 && Size32 < 8)) {
            if (Whole)
                return EndAt(Off);
            return BrokenAt(Off);
        }
        uint64_t Size = Size32;
        if (Size32 == 1)
            Size = R.Be32(Off + 8) == 0 ? uint64_t(R.Be32(Off + 12)) : UINT64_MAX;
        else if (Size32 == 0)
            return Unknown(); // a box that runs to the end of the file: no size stated
        if (Size < 8 || Size == UINT64_MAX)
            return Whole ? EndAt(Off) : BrokenAt(Off);
        if (R.Match(Off + 4, "moov") || R.Match(Off + 4, "meta"))
            Described = true;
        if (R.Match(Off + 4, "mdat") || R.Match(Off + 4, "moof"))
            Media = true;
        Off += Size;
    }
}

// RIFF with the extension chunks of large AVI files ("RIFF" .. "AVIX") that follow it.
Outcome RiffMedia(Reader& R) {
    Outcome O = Riff(R);
    if (O.Result != Outcome::End || !R.Match(8, "AVI "))
        return O;
    uint64_t Off = O.At;
    while (R.TryU8(Off) == 'R' && R.Match(Off, "RIFF") && R.Match(Off + 8, "AVIX"))
        Off += 8 + uint64_t(R.Le32(Off + 4));
    return EndAt(Off);
}

// MPEG program stream: pack headers and the packets between them, by their lengths, to the
// end code; a stream that stops without one (DVD files padded to 2048-byte packs) ends
// where no start code follows its last whole packet.
Outcome MpegStream(Reader& R) {
    uint64_t Packs = 0;
    for (uint64_t Off = 0;;) {
        if (Packs >= 2 && R.TryU8(Off) < 0)
            return EndAt(Off);
        if (!(R.U8(Off) == 0 && R.U8(Off + 1) == 0 && R.U8(Off + 2) == 1))
            return Packs >= 2 ? EndAt(Off) : BrokenAt(Off);
        const uint8_t Code = R.U8(Off + 3);
        if (Code == 0xB9)
            return EndAt(Off + 4);
        if (Code == 0xBA) {
            const uint8_t Marker = R.U8(Off + 4);
            if ((Marker & 0xC4) == 0x44)
                Off += 14 + (R.U8(Off + 13) & 7);
            else if ((Marker & 0xF1) == 0x21)
                Off += 12;
            else
                return Packs >= 2 ? EndAt(Off) : BrokenAt(Off);
            ++Packs;
        } else if (Code >= 0xBB) {
            Off += 6 + uint64_t(R.Be16(Off + 4));
        } else {
            return Packs >= 2 ? EndAt(Off) : BrokenAt(Off);
        }
    }
}

// The CRC of Ogg pages: polynomial 04C11DB7, most significant bit first, no inversion.
uint32_t OggCrc(Reader& R, uint64_t Off, uint64_t Length) {
    static const std::array<uint32_t, 256> Table = [] {
        std::array<uint32_t, 256> T{};
        for (uint32_t I = 0; I < 256; ++I) {
            uint32_t C = I << 24;
            for (int K = 0; K < 8; ++K)
                C = (C & 0x80000000u) ? (C << 1) ^ 0x04C11DB7u : C << 1;
            T[I] = C;
        }
        return T;
    }();
    uint32_t C = 0;
    for (uint64_t I = 0; I < Length; ++I) {
        const uint8_t B = (I >= 22 && I < 26) ? 0 : R.U8(Off + I); // the CRC field counts as zeros
        C = (C << 8) ^ Table[((C >> 24) ^ B) & 0xFF];
    }
    return C;
}

// Ogg: pages by their segment tables, up to the page that ends the last open logical
// stream. The first page's CRC is checked.
Outcome Ogg(Reader& R) {
    std::vector<uint32_t> Open;
    for (uint64_t Off = 0;;) {
        if (!R.Match(Off, "OggS\0"sv))
            return BrokenAt(Off);
        const uint8_t Flags = R.U8(Off + 5);
        const uint32_t Serial = R.Le32(Off + 14);
        const uint8_t Segments = R.U8(Off + 26);
        uint64_t Size = 27 + uint64_t(Segments);
        for (uint8_t I = 0; I < Segments; ++I)
            Size += R.U8(Off + 27 + I);
        if (Off == 0 && ((Flags & 0x02) == 0 || OggCrc(R, 0, Size) != R.Le32(22)))
            return BrokenAt(22);
        if (Flags & 0x02) {
            if (Open.size() >= 256)
                return BrokenAt(Off);
            Open.push_back(Serial);
        }
        if (Flags & 0x04) {
            std::erase(Open, Serial);
            if (Open.empty())
                return EndAt(Off + Size);
        }
        Off += Size;
    }
}

// An EBML variable-size integer at Off: its length (1 to 8) and value (the marker bit kept
// for element IDs, taken off for sizes; all ones is "unknown size": UINT64_MAX).
bool Vint(Reader& R, uint64_t Off, bool Id, uint32_t& Length, uint64_t& Value) {
    const uint8_t First = R.U8(Off);
    if (First == 0)
        return false;
    Length = static_cast<uint32_t>(std::countl_zero(First)) + 1;
    if (Id && Length > 4)
        return false;
    uint64_t V = Id ? First : First & (0xFFu >> Length);
    bool AllOnes = V == (0xFFu >> Length);
    for (uint32_t I = 1; I < Length; ++I) {
        const uint8_t B = R.U8(Off + I);
        V = V << 8 | B;
        AllOnes = AllOnes && B == 0xFF;
    }
    Value = (!Id && AllOnes) ? UINT64_MAX : V;
    return true;
}

// Matroska and WebM: the EBML header, then the segment by its size. A segment of unknown
// size (written live) is walked element by element, to where no element of a segment's top
// level follows.
Outcome Matroska(Reader& R) {
    uint32_t L = 0;
    uint64_t Id = 0, Size = 0;
    if (!Vint(R, 4, false, L, Size) || Size == UINT64_MAX || Size > 4096)
        return BrokenAt(4);
    uint64_t Off = 4 + L + Size;
    for (;;) {
        uint32_t IdLength = 0;
        if (!Vint(R, Off, true, IdLength, Id))
            return BrokenAt(Off);
        if (Id == 0xEC || Id == 0xBF) { // Void, CRC-32 before the segment
            if (!Vint(R, Off + IdLength, false, L, Size) || Size == UINT64_MAX)
                return BrokenAt(Off);
            Off += IdLength + L + Size;
            continue;
        }
        if (Id != 0x18538067)
            return BrokenAt(Off);
        if (!Vint(R, Off + IdLength, false, L, Size))
            return BrokenAt(Off);
        Off += IdLength + L;
        if (Size != UINT64_MAX)
            return EndAt(Off + Size);
        break;
    }
    static constexpr uint64_t SegmentLevel[] = {0x114D9B74, 0x1549A966, 0x1654AE6B, 0x1C53BB6B,
                                                0x1F43B675, 0x1254C367, 0x1043A770, 0x1941A469,
                                                0xEC,       0xBF};
    bool Clusters = false;
    for (;;) {
        uint32_t IdLength = 0;
        if (Clusters && R.TryU8(Off) < 0)
            return EndAt(Off);
        if (!Vint(R, Off, true, IdLength, Id) ||
            std::find(std::begin(SegmentLevel), std::end(SegmentLevel), Id) == std::end(SegmentLevel))
            return Clusters ? EndAt(Off) : BrokenAt(Off);
        if (!Vint(R, Off + IdLength, false, L, Size) || Size == UINT64_MAX)
            return Unknown(); // a cluster of unknown size as well: its end is not stated
        Clusters = Clusters || Id == 0x1F43B675;
        Off += IdLength + L + Size;
    }
}

// TIFF and the raw photos built on it (CR2, NEF, ARW, DNG): the furthest byte that a folder
// of tags reaches: the folders themselves, values stored out of line, image strips and
// tiles, embedded JPEG previews, and the folders named by SubIFDs, Exif and GPS tags and by
// the chain of next-folder offsets.
Outcome Tiff(Reader& R) {
    const bool Little = R.U8(0) == 'I';
    if (!(Little ? R.Match(0, "II*\0"sv) : R.Match(0, "MM\0*"sv)))
        return BrokenAt(0);
    auto U16 = [&](uint64_t Off) { return Little ? R.Le16(Off) : R.Be16(Off); };
    auto U32 = [&](uint64_t Off) { return Little ? R.Le32(Off) : R.Be32(Off); };
    static constexpr uint8_t TypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    uint64_t End = 8;
    std::vector<uint64_t> Folders{U32(4)}, Seen;
    struct Area {
        std::vector<uint64_t> Offsets, Counts;
    } Strips, Tiles;
    uint64_t JpegAt = 0, JpegLength = 0;
    auto Values = [&](uint64_t Entry, uint16_t Type, uint32_t Count, std::vector<uint64_t>& Out) {
        const uint64_t At = uint64_t(TypeSize[Type]) * Count <= 4 ? Entry + 8 : U32(Entry + 8);
        for (uint32_t I = 0; I < Count && I < 65536; ++I)
            Out.push_back(Type == 3 ? U16(At + 2 * uint64_t(I)) : U32(At + 4 * uint64_t(I)));
    };
    while (!Folders.empty() && Seen.size() < 64) {
        const uint64_t Folder = Folders.back();
        Folders.pop_back();
        if (Folder < 8 || std::find(Seen.begin(), Seen.end(), Folder) != Seen.end())
            continue;
        Seen.push_back(Folder);
        const uint16_t Count = U16(Folder);
        if (Count == 0 || Count > 4096)
            return BrokenAt(Folder);
        End = std::max(End, Folder + 2 + 12 * uint64_t(Count) + 4);
        for (uint16_t I = 0; I < Count; ++I) {
            const uint64_t Entry = Folder + 2 + 12 * uint64_t(I);
            const uint16_t Tag = U16(Entry), Type = U16(Entry + 2);
            const uint32_t N = U32(Entry + 4);
            if (Type == 0 || Type >= std::size(TypeSize) || TypeSize[Type] == 0)
                return BrokenAt(Entry);
            const uint64_t Bytes = uint64_t(TypeSize[Type]) * N;
            if (Bytes > 4)
                End = std::max(End, uint64_t(U32(Entry + 8)) + Bytes);
            const bool Numbers = Type == 3 || Type == 4 || Type == 13;
            if (!Numbers)
                continue;
            switch (Tag) {
            case 0x0111: Values(Entry, Type, N, Strips.Offsets); break;
            case 0x0117: Values(Entry, Type, N, Strips.Counts); break;
            case 0x0144: Values(Entry, Type, N, Tiles.Offsets); break;
            case 0x0145: Values(Entry, Type, N, Tiles.Counts); break;
            case 0x0201: JpegAt = U32(Entry + 8); break;
            case 0x0202: JpegLength = U32(Entry + 8); break;
            case 0x014A: case 0x8769: case 0x8825: case 0xA005:
                Values(Entry, Type, std::min<uint32_t>(N, 64), Folders);
                break;
            default: break;
            }
        }
        for (Area* A : {&Strips, &Tiles}) {
            for (size_t K = 0; K < A->Offsets.size() && K < A->Counts.size(); ++K)
                End = std::max(End, A->Offsets[K] + A->Counts[K]);
            A->Offsets.clear();
            A->Counts.clear();
        }
        if (JpegAt != 0)
            End = std::max(End, JpegAt + JpegLength);
        JpegAt = JpegLength = 0;
        Folders.push_back(U32(Folder + 2 + 12 * uint64_t(Count)));
    }
    return EndAt(End);
}

// CRC-8 of FLAC frame headers (polynomial 07) and CRC-16 of whole frames (polynomial 8005).
uint8_t FlacCrc8(Reader& R, uint64_t Off, uint64_t Length) {
    uint8_t C = 0;
    for (uint64_t I = 0; I < Length; ++I) {
        C ^= R.U8(Off + I);
        for (int K = 0; K < 8; ++K)
            C = static_cast<uint8_t>((C & 0x80) ? (C << 1) ^ 0x07 : C << 1);
    }
    return C;
}

struct FlacFrame {
    uint64_t Number = 0;     // frame number (fixed block size) or first sample (variable)
    uint32_t Samples = 0;    // block size
    uint32_t HeaderSize = 0; // with its CRC-8
};

// A FLAC frame header at Off, checked by its CRC-8; false when there is none.
bool ReadFlacFrame(Reader& R, uint64_t Off, bool Variable, FlacFrame& F) {
    if (R.U8(Off) != 0xFF || R.U8(Off + 1) != (Variable ? 0xF9 : 0xF8))
        return false;
    const uint8_t B2 = R.U8(Off + 2), B3 = R.U8(Off + 3);
    const uint8_t SizeCode = B2 >> 4, RateCode = B2 & 15;
    if (SizeCode == 0 || RateCode == 15 || (B3 >> 4) >= 11 || (B3 & 0x0E) == 0x06 ||
        (B3 & 0x0E) == 0x0E || (B3 & 1) != 0)
        return false;
    uint64_t P = Off + 4;
    const uint8_t Lead = R.U8(P++);
    uint32_t More = 0;
    uint64_t Number = 0;
    if (Lead < 0x80) {
        Number = Lead;
    } else if (Lead >= 0xC0 && Lead != 0xFF) {
        More = static_cast<uint32_t>(std::countl_one(Lead)) - 1;
        if (More > 6)
            return false;
        Number = Lead & (0x7Fu >> (More + 1));
        for (uint32_t I = 0; I < More; ++I) {
            const uint8_t C = R.U8(P++);
            if ((C & 0xC0) != 0x80)
                return false;
            Number = Number << 6 | (C & 0x3F);
        }
    } else {
        return false;
    }
    uint32_t Samples = 0;
    if (SizeCode == 1)
        Samples = 192;
    else if (SizeCode <= 5)
        Samples = 576u << (SizeCode - 2);
    else if (SizeCode == 6)
        Samples = uint32_t(R.U8(P++)) + 1;
    else if (SizeCode == 7) {
        Samples = uint32_t(R.Be16(P)) + 1;
        P += 2;
    } else
        Samples = 256u << (SizeCode - 8);
    if (RateCode == 12)
        P += 1;
    else if (RateCode == 13 || RateCode == 14)
        P += 2;
    if (FlacCrc8(R, Off, P - Off) != R.U8(P))
        return false;
    F.Number = Number;
    F.Samples = Samples;
    F.HeaderSize = static_cast<uint32_t>(P + 1 - Off);
    return true;
}

// FLAC: the metadata blocks by their lengths, then the audio frames, each found by its
// header (CRC-8 checked, numbered in order) up to the frame that holds the last of the
// samples that the stream information counts; that frame ends where its CRC-16 holds.
Outcome Flac(Reader& R) {
    uint64_t Off = 4;
    if ((R.U8(4) & 0x7F) != 0 || R.U8(5) != 0 || R.Be16(6) != 34)
        return BrokenAt(4);
    const uint32_t MinBlock = R.Be16(8), MaxBlock = R.Be16(10);
    const uint32_t MaxFrame = uint32_t(R.U8(15)) << 16 | R.Be16(16);
    const uint64_t Total = uint64_t(R.U8(21) & 0x0F) << 32 | R.Be32(22);
    if (MinBlock < 16 || MaxBlock < MinBlock)
        return BrokenAt(8);
    for (bool Last = false; !Last;) {
        const uint8_t Header = R.U8(Off);
        Last = (Header & 0x80) != 0;
        if ((Header & 0x7F) == 127)
            return BrokenAt(Off);
        Off += 4 + (uint64_t(R.U8(Off + 1)) << 16 | R.Be16(Off + 2));
    }
    if (Total == 0)
        return Unknown(); // the number of samples is not stated
    const bool Variable = MinBlock != MaxBlock;
    // How far the next frame header may lie: a frame holds at most its block of samples.
    const uint64_t Reach = MaxFrame != 0 ? MaxFrame : 16u << 20;
    FlacFrame F;
    if (!ReadFlacFrame(R, Off, Variable, F))
        return BrokenAt(Off);
    uint64_t Done = 0;
    for (;;) {
        const uint64_t Expected = Variable ? Done : Done / MaxBlock;
        if (F.Number != Expected)
            return BrokenAt(Off);
        Done += F.Samples;
        if (Done >= Total) {
            // The last frame: its CRC-16 (over the whole frame, itself included) comes to 0.
            uint16_t C = 0;
            for (uint64_t P = Off; P < Off + Reach + 2; ++P) {
                C ^= uint16_t(R.U8(P)) << 8;
                for (int K = 0; K < 8; ++K)
                    C = static_cast<uint16_t>((C & 0x8000) ? (C << 1) ^ 0x8005 : C << 1);
                if (C == 0 && P + 1 >= Off + F.HeaderSize + 3)
                    return EndAt(P + 1);
            }
            return BrokenAt(Off);
        }
        FlacFrame Next;
        uint64_t P = Off + F.HeaderSize;
        for (;; ++P) {
            P = R.FindByte(P, 0xFF);
            if (P > Off + Reach)
                return BrokenAt(Off);
            if (ReadFlacFrame(R, P, Variable, Next) &&
                Next.Number == (Variable ? Done : Done / MaxBlock))
                break;
        }
        Off = P;
        F = Next;
    }
}

using Finder = Outcome (*)(Reader&);

Finder FinderFor(std::string_view Extension) {
    struct Entry {
        std::string_view Extension;
        Finder Find;
    };
    static constexpr Entry Table[] = {
        {"jpg", Jpeg},  {"png", Png},   {"gif", Gif},   {"bmp", Bmp},  {"pdf", Pdf},
        {"zip", Zip},   {"docx", Zip},  {"xlsx", Zip},  {"pptx", Zip}, {"mp3", Mp3},
        {"wav", Riff},  {"avi", RiffMedia},  {"cdr", Riff},  {"riff", Riff}, {"mid", Midi},
        {"xls", Biff},  {"doc", Doc},   {"arj", Arj},   {"rar", Rar},  {"dbf", Dbf},
        {"tar", Tar},   {"mp4", IsoMedia}, {"mov", IsoMedia}, {"3gp", IsoMedia}, {"3g2", IsoMedia},
        {"m4a", IsoMedia}, {"m4v", IsoMedia}, {"heic", IsoMedia}, {"avif", IsoMedia},
        {"cr3", IsoMedia}, {"webp", Riff}, {"mpg", MpegStream}, {"ogg", Ogg},
        {"mkv", Matroska}, {"webm", Matroska}, {"tif", Tiff}, {"cr2", Tiff}, {"nef", Tiff},
        {"arw", Tiff}, {"dng", Tiff}, {"flac", Flac},
    };
    for (const Entry& E : Table)
        if (E.Extension == Extension)
            return E.Find;
    return nullptr;
}

} // namespace

bool HasEndFinder(std::string_view Extension) { return FinderFor(Extension) != nullptr; }

FileEnd FindFileEnd(std::string_view Extension, FileBytes& Bytes, uint64_t Bound) {
    const Finder Find = FinderFor(Extension);
    if (!Find)
        return {};
    Reader R(Bytes, Bound);
    FileEnd Result;
    try {
        const Outcome O = Find(R);
        if (O.Result == Outcome::Broken) {
            if (O.At < R.PieceSize())
                return {FileEndVerdict::NotThisType, 0, {}};
            // The piece where the structure broke holds bytes of something else.
            std::erase_if(R.HeldPieces, [&](uint64_t Piece) { return Piece >= O.At / R.PieceSize(); });
        } else if (O.Result == Outcome::End && O.At > 0 && O.At <= Bound) {
            R.U8(O.At - 1); // the last byte must be there to be read
            return {FileEndVerdict::Found, O.At, {}};
        }
    } catch (const Unavailable&) {
    }
    Result.HeldPieces = std::move(R.HeldPieces);
    return Result;
}

} // namespace stickmend
