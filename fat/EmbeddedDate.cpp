#include "fat/EmbeddedDate.h"

#include "fat/FileBytes.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace stickmend {

namespace {

// Random access to the first Size bytes of a FileBytes, one piece kept at a time.
class ByteWindow {
public:
    ByteWindow(FileBytes& Bytes, uint64_t Size) : Bytes(Bytes), Size(Size), Piece(Bytes.PieceSize()) {}

    // Count bytes at Offset into Out; false when they lie past Size or a piece cannot be read.
    bool Read(uint64_t Offset, size_t Count, uint8_t* Out) {
        if (Piece == 0 || Offset > Size || Count > Size - Offset)
            return false;
        while (Count > 0) {
            const uint64_t Index = Offset / Piece;
            if (Index != Held || !Data) {
                if (!Bytes.Piece(Index, Data)) {
                    Data = nullptr;
                    return false;
                }
                Held = Index;
            }
            const size_t At = static_cast<size_t>(Offset % Piece);
            const size_t Take = std::min<size_t>(Count, Piece - At);
            std::memcpy(Out, Data + At, Take);
            Out += Take;
            Offset += Take;
            Count -= Take;
        }
        return true;
    }
    bool Be16(uint64_t Offset, uint32_t& Value) {
        uint8_t B[2];
        if (!Read(Offset, 2, B))
            return false;
        Value = (uint32_t(B[0]) << 8) | B[1];
        return true;
    }
    bool Be32(uint64_t Offset, uint64_t& Value) {
        uint8_t B[4];
        if (!Read(Offset, 4, B))
            return false;
        Value = (uint64_t(B[0]) << 24) | (uint64_t(B[1]) << 16) | (uint64_t(B[2]) << 8) | B[3];
        return true;
    }
    // A big-endian field of 2 or 4 bytes (ISO boxes widen their fields with the box version).
    bool BeN(uint64_t Offset, bool Wide, uint64_t& Value) {
        uint32_t Narrow = 0;
        if (Wide)
            return Be32(Offset, Value);
        if (!Be16(Offset, Narrow))
            return false;
        Value = Narrow;
        return true;
    }
    bool Be64(uint64_t Offset, uint64_t& Value) {
        uint64_t High = 0, Low = 0;
        if (!Be32(Offset, High) || !Be32(Offset + 4, Low))
            return false;
        Value = (High << 32) | Low;
        return true;
    }
    bool Match(uint64_t Offset, const char* Text) {
        const size_t N = std::strlen(Text);
        uint8_t B[16];
        return N <= sizeof B && Read(Offset, N, B) && std::memcmp(B, Text, N) == 0;
    }
    uint64_t Length() const { return Size; }

private:
    FileBytes& Bytes;
    uint64_t Size;
    uint32_t Piece;
    uint64_t Held = UINT64_MAX;
    const uint8_t* Data = nullptr;
};

struct ExifFree {
    void operator()(ExifData* Data) const { exif_data_unref(Data); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifFree>;

// The EXIF block of Data (a JPEG's start, an "Exif\0\0" block or a TIFF file) as libexif reads
// it, without its repairs: following the standard would add the tags it requires, a DateTime
// of the present moment among them.
ExifPtr LoadExif(const uint8_t* Data, size_t Size) {
    if (!Data || Size < 8 || Size > UINT32_MAX)
        return nullptr;
    ExifPtr Exif(exif_data_new());
    if (!Exif)
        return nullptr;
    exif_data_unset_option(Exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // libexif reads JPEG markers or an "Exif\0\0" block; a TIFF file is the block's body.
    if (std::memcmp(Data, "II*\0", 4) == 0 || std::memcmp(Data, "MM\0*", 4) == 0) {
        std::vector<uint8_t> Block(6 + Size);
        std::memcpy(Block.data(), "Exif\0\0", 6);
        std::memcpy(Block.data() + 6, Data, Size);
        exif_data_load_data(Exif.get(), Block.data(), static_cast<unsigned>(Block.size()));
    } else {
        exif_data_load_data(Exif.get(), Data, static_cast<unsigned>(Size));
    }
    return Exif;
}

EmbeddedDate DateOfExif(ExifData* Exif) {
    if (!Exif)
        return {};
    static constexpr struct {
        ExifIfd Ifd;
        ExifTag Tag;
    } Tags[] = {{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL},
                {EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED},
                {EXIF_IFD_0, EXIF_TAG_DATE_TIME}};
    for (const auto& T : Tags) {
        ExifEntry* Entry = exif_content_get_entry(Exif->ifd[T.Ifd], T.Tag);
        if (!Entry || Entry->format != EXIF_FORMAT_ASCII || !Entry->data)
            continue;
        const std::string_view Text(reinterpret_cast<const char*>(Entry->data),
                                    strnlen(reinterpret_cast<const char*>(Entry->data), Entry->size));
        const EmbeddedDate Date = ParseExifDate(Text);
        if (Date.Found)
            return Date;
    }
    return {};
}

EmbeddedDate FatFields(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    if (Year < 1980 || Year > 2107 || Month < 1 || Month > 12 || Day < 1 || Day > 31 || Hour < 0 ||
        Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 60)
        return {};
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    if (Day > Days[Month - 1] || (Month == 2 && Day == 29 && !Leap))
        return {};
    EmbeddedDate Out;
    Out.Found = true;
    Out.Date = static_cast<uint16_t>(((Year - 1980) << 9) | (Month << 5) | Day);
    Out.Time = static_cast<uint16_t>((Hour << 11) | (Minute << 5) | (std::min(Second, 59) / 2));
    return Out;
}

// The segments of a JPEG before its picture data, for the EXIF block (APP1 "Exif\0\0").
EmbeddedDate JpegDate(ByteWindow& W) {
    uint32_t Marker = 0;
    if (!W.Be16(0, Marker) || Marker != 0xFFD8)
        return {};
    uint64_t Off = 2;
    for (int Segments = 0; Segments < 64; ++Segments) {
        uint8_t Head[2];
        if (!W.Read(Off, 2, Head) || Head[0] != 0xFF)
            return {};
        if (Head[1] == 0xFF) { // fill byte
            ++Off;
            continue;
        }
        if (Head[1] == 0xDA || Head[1] == 0xD9) // the picture data or the end: no EXIF before it
            return {};
        uint32_t Length = 0;
        if (!W.Be16(Off + 2, Length) || Length < 2)
            return {};
        if (Head[1] == 0xE1 && Length >= 8 && W.Match(Off + 4, "Exif")) {
            std::vector<uint8_t> Block(Length - 2);
            if (!W.Read(Off + 4, Block.size(), Block.data()))
                return {};
            ExifPtr Exif = LoadExif(Block.data(), Block.size());
            return DateOfExif(Exif.get());
        }
        Off += 2 + Length;
    }
    return {};
}

EmbeddedDate TiffDate(ByteWindow& W) {
    const size_t Count = static_cast<size_t>(std::min<uint64_t>(W.Length(), RawPrefix));
    std::vector<uint8_t> Prefix(Count);
    // A short read (a raw cut by a read error) still holds its first folder.
    size_t Got = Count;
    while (Got > 0 && !W.Read(0, Got, Prefix.data()))
        Got /= 2;
    if (Got < 8)
        return {};
    ExifPtr Exif = LoadExif(Prefix.data(), Got);
    return DateOfExif(Exif.get());
}

// The boxes inside [From, To) for the first one of Type; its offset and size.
bool FindBox(ByteWindow& W, uint64_t From, uint64_t To, const char* Type, uint64_t& At, uint64_t& Size) {
    for (uint64_t Off = From; Off + 8 <= To;) {
        uint64_t Size32 = 0;
        if (!W.Be32(Off, Size32))
            return false;
        uint64_t BoxSize = Size32;
        if (Size32 == 1 && !W.Be64(Off + 8, BoxSize))
            return false;
        if (Size32 == 0)
            BoxSize = To - Off;
        if (BoxSize < 8)
            return false;
        if (W.Match(Off + 4, Type)) {
            At = Off;
            Size = std::min(BoxSize, To - Off);
            return true;
        }
        if (BoxSize > To - Off)
            return false;
        Off += BoxSize;
    }
    return false;
}

// The movie header's creation time (moov/mvhd, version 0 or 1).
EmbeddedDate MediaDate(ByteWindow& W) {
    uint64_t Moov = 0, MoovSize = 0, Mvhd = 0, MvhdSize = 0;
    if (!FindBox(W, 0, W.Length(), "moov", Moov, MoovSize) ||
        !FindBox(W, Moov + 8, Moov + MoovSize, "mvhd", Mvhd, MvhdSize) || MvhdSize < 20)
        return {};
    uint8_t Version = 0;
    if (!W.Read(Mvhd + 8, 1, &Version))
        return {};
    uint64_t Created = 0;
    if (Version == 1 ? !W.Be64(Mvhd + 12, Created) : !W.Be32(Mvhd + 12, Created))
        return {};
    return MediaTimeToDate(Created);
}

// The size of a box's header: 8, 16 with a 64-bit size; 0 when unreadable.
uint64_t BoxHeader(ByteWindow& W, uint64_t At) {
    uint64_t Size32 = 0;
    if (!W.Be32(At, Size32))
        return 0;
    return Size32 == 1 ? 16 : 8;
}

// An unsigned big-endian number of Bytes (0, 4 or 8) bytes; 0 bytes read as 0.
bool BeN(ByteWindow& W, uint64_t At, unsigned Bytes, uint64_t& Value) {
    Value = 0;
    if (Bytes == 0)
        return true;
    if (Bytes == 4)
        return W.Be32(At, Value);
    if (Bytes == 8)
        return W.Be64(At, Value);
    return false;
}

// The EXIF bytes (from the TIFF header on) are at most this long; a camera's block is a few
// kilobytes.
constexpr uint64_t ExifItemLimit = 1u << 20;

// A TIFF structure inside the file ([At, At + Size), cut to ExifItemLimit) as libexif reads it.
ExifPtr LoadTiffAt(ByteWindow& W, uint64_t At, uint64_t Size, bool AnyTag) {
    Size = std::min(Size, ExifItemLimit);
    if (Size < 8)
        return nullptr;
    std::vector<uint8_t> Tiff(static_cast<size_t>(Size));
    if (!W.Read(At, Tiff.size(), Tiff.data()))
        return nullptr;
    if (std::memcmp(Tiff.data(), "II*\0", 4) != 0 && std::memcmp(Tiff.data(), "MM\0*", 4) != 0)
        return nullptr;
    ExifPtr Exif(exif_data_new());
    if (!Exif)
        return nullptr;
    exif_data_unset_option(Exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // A folder that holds the EXIF folder's tags as its first one (CR3's CMT2) keeps them.
    if (AnyTag)
        exif_data_unset_option(Exif.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    std::vector<uint8_t> Block(6 + Tiff.size());
    std::memcpy(Block.data(), "Exif\0\0", 6);
    std::memcpy(Block.data() + 6, Tiff.data(), Tiff.size());
    exif_data_load_data(Exif.get(), Block.data(), static_cast<unsigned>(Block.size()));
    return Exif;
}

// The first date of Tag in any folder of Exif.
EmbeddedDate DateTagAnywhere(ExifData* Exif, ExifTag Tag) {
    if (!Exif)
        return {};
    for (int Ifd = 0; Ifd < EXIF_IFD_COUNT; ++Ifd) {
        ExifEntry* Entry = exif_content_get_entry(Exif->ifd[Ifd], Tag);
        if (!Entry || Entry->format != EXIF_FORMAT_ASCII || !Entry->data)
            continue;
        const EmbeddedDate Date = ParseExifDate(std::string_view(
            reinterpret_cast<const char*>(Entry->data), strnlen(reinterpret_cast<const char*>(Entry->data), Entry->size)));
        if (Date.Found)
            return Date;
    }
    return {};
}

// HEIF/HEIC: the item of type "Exif" named in meta/iinf, whose bytes meta/iloc places (in the
// file, or in meta/idat); they start with the offset of the TIFF header after them.
EmbeddedDate HeifDate(ByteWindow& W) {
    uint64_t Meta = 0, MetaSize = 0;
    if (!FindBox(W, 0, W.Length(), "meta", Meta, MetaSize))
        return {};
    // meta is a full box: version and flags before its boxes.
    const uint64_t Inside = Meta + BoxHeader(W, Meta) + 4, End = Meta + MetaSize;
    uint64_t Iinf = 0, IinfSize = 0, Iloc = 0, IlocSize = 0;
    if (!FindBox(W, Inside, End, "iinf", Iinf, IinfSize) || !FindBox(W, Inside, End, "iloc", Iloc, IlocSize))
        return {};

    // iinf: the entries (infe of version 2 or 3 name their item's type).
    uint8_t Version = 0;
    uint64_t At = Iinf + BoxHeader(W, Iinf);
    if (!W.Read(At, 1, &Version))
        return {};
    At += 4 + (Version == 0 ? 2 : 4);
    uint64_t ExifItem = 0;
    bool Named = false;
    for (uint64_t Off = At; !Named && Off + 8 <= Iinf + IinfSize;) {
        uint64_t Infe = 0, InfeSize = 0;
        if (!FindBox(W, Off, Iinf + IinfSize, "infe", Infe, InfeSize))
            break;
        uint8_t V = 0;
        const uint64_t Body = Infe + BoxHeader(W, Infe);
        if (W.Read(Body, 1, &V) && (V == 2 || V == 3)) {
            uint64_t Item = 0;
            const bool Read = W.BeN(Body + 4, V != 2, Item);
            const uint64_t TypeAt = Body + 4 + (V == 2 ? 2 : 4) + 2;
            if (Read && W.Match(TypeAt, "Exif")) {
                ExifItem = Item;
                Named = true;
            }
        }
        Off = Infe + InfeSize;
    }
    if (!Named)
        return {};

    // iloc: where that item's first extent lies.
    uint8_t Head[4];
    At = Iloc + BoxHeader(W, Iloc);
    if (!W.Read(At, 1, &Version) || Version > 2 || !W.Read(At + 4, 2, Head))
        return {};
    const unsigned OffsetSize = Head[0] >> 4, LengthSize = Head[0] & 15, BaseSize = Head[1] >> 4,
                   IndexSize = Version >= 1 ? (Head[1] & 15) : 0;
    At += 6;
    uint64_t Count = 0;
    if (!W.BeN(At, Version >= 2, Count))
        return {};
    At += Version < 2 ? 2 : 4;
    for (uint64_t I = 0; I < Count && At < Iloc + IlocSize; ++I) {
        uint64_t Item = 0;
        if (!W.BeN(At, Version >= 2, Item))
            return {};
        At += Version < 2 ? 2 : 4;
        uint32_t Method = 0;
        if (Version >= 1) {
            if (!W.Be16(At, Method))
                return {};
            Method &= 15;
            At += 2;
        }
        At += 2; // data reference index
        uint64_t Base = 0, Extents = 0;
        uint32_t Extents16 = 0;
        if (!BeN(W, At, BaseSize, Base) || !W.Be16(At + BaseSize, Extents16))
            return {};
        Extents = Extents16;
        At += BaseSize + 2;
        if (Item != ExifItem) {
            At += Extents * (IndexSize + OffsetSize + LengthSize);
            continue;
        }
        uint64_t Offset = 0, Length = 0;
        if (Extents == 0 || !BeN(W, At + IndexSize, OffsetSize, Offset) ||
            !BeN(W, At + IndexSize + OffsetSize, LengthSize, Length))
            return {};
        uint64_t Start = Base + Offset;
        if (Method == 1) { // inside meta/idat
            uint64_t Idat = 0, IdatSize = 0;
            if (!FindBox(W, Inside, End, "idat", Idat, IdatSize))
                return {};
            Start += Idat + BoxHeader(W, Idat);
        } else if (Method != 0) {
            return {};
        }
        if (Length == 0)
            Length = W.Length() > Start ? W.Length() - Start : 0;
        uint64_t TiffOffset = 0;
        if (Length < 4 + 8 || !W.Be32(Start, TiffOffset) || TiffOffset > Length - 4 - 8)
            return {};
        ExifPtr Exif = LoadTiffAt(W, Start + 4 + TiffOffset, Length - 4 - TiffOffset, false);
        return DateOfExif(Exif.get());
    }
    return {};
}

// Canon's CR3: the boxes of Canon's uuid box inside moov hold TIFF structures: CMT1 the first
// folder (DateTime), CMT2 the EXIF folder's tags (DateTimeOriginal, DateTimeDigitized).
EmbeddedDate Cr3Date(ByteWindow& W) {
    static constexpr uint8_t CanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                              0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    uint64_t Moov = 0, MoovSize = 0;
    if (!FindBox(W, 0, W.Length(), "moov", Moov, MoovSize))
        return {};
    const uint64_t MoovEnd = Moov + MoovSize;
    for (uint64_t Off = Moov + BoxHeader(W, Moov); Off + 8 <= MoovEnd;) {
        uint64_t Uuid = 0, UuidSize = 0;
        if (!FindBox(W, Off, MoovEnd, "uuid", Uuid, UuidSize))
            return {};
        Off = Uuid + UuidSize;
        const uint64_t Body = Uuid + BoxHeader(W, Uuid);
        uint8_t Id[16];
        if (!W.Read(Body, 16, Id) || std::memcmp(Id, CanonUuid, 16) != 0)
            continue;
        const uint64_t From = Body + 16, To = Uuid + UuidSize;
        uint64_t Box = 0, BoxSize = 0;
        if (FindBox(W, From, To, "CMT2", Box, BoxSize)) {
            const uint64_t Head = BoxHeader(W, Box);
            ExifPtr Exif = LoadTiffAt(W, Box + Head, BoxSize - Head, true);
            for (ExifTag Tag : {EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_DATE_TIME_DIGITIZED}) {
                const EmbeddedDate Date = DateTagAnywhere(Exif.get(), Tag);
                if (Date.Found)
                    return Date;
            }
        }
        if (FindBox(W, From, To, "CMT1", Box, BoxSize)) {
            const uint64_t Head = BoxHeader(W, Box);
            ExifPtr Exif = LoadTiffAt(W, Box + Head, BoxSize - Head, false);
            return DateTagAnywhere(Exif.get(), EXIF_TAG_DATE_TIME);
        }
        return {};
    }
    return {};
}

bool IsOneOf(std::string_view Extension, std::initializer_list<std::string_view> Types) {
    return std::find(Types.begin(), Types.end(), Extension) != Types.end();
}

bool IsTiffBased(std::string_view Extension) {
    return IsOneOf(Extension, {"tif", "tiff", "cr2", "nef", "arw", "dng"});
}

bool IsMovie(std::string_view Extension) { return IsOneOf(Extension, {"mp4", "mov", "3gp", "3g2", "m4v"}); }

bool IsHeif(std::string_view Extension) { return IsOneOf(Extension, {"heic", "heif", "avif"}); }

} // namespace

EmbeddedDate ParseExifDate(std::string_view Text) {
    // "YYYY:MM:DD HH:MM:SS"; cameras without a clock write blanks or zeros.
    if (Text.size() < 19)
        return {};
    int Fields[6];
    static constexpr size_t Starts[6] = {0, 5, 8, 11, 14, 17};
    static constexpr size_t Widths[6] = {4, 2, 2, 2, 2, 2};
    for (int I = 0; I < 6; ++I) {
        int Value = 0;
        for (size_t K = 0; K < Widths[I]; ++K) {
            const char C = Text[Starts[I] + K];
            if (C < '0' || C > '9')
                return {};
            Value = Value * 10 + (C - '0');
        }
        Fields[I] = Value;
    }
    return FatFields(Fields[0], Fields[1], Fields[2], Fields[3], Fields[4], Fields[5]);
}

EmbeddedDate MediaTimeToDate(uint64_t Seconds) {
    constexpr uint64_t From1904To1970 = 2082844800;
    if (Seconds <= From1904To1970 || Seconds - From1904To1970 > uint64_t(INT64_MAX / 2))
        return {};
    const std::time_t Moment = static_cast<std::time_t>(Seconds - From1904To1970);
    std::tm Local{};
    if (!localtime_r(&Moment, &Local))
        return {};
    return FatFields(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min,
                     Local.tm_sec);
}

bool HasEmbeddedDate(std::string_view Extension) {
    return Extension == "jpg" || Extension == "jpeg" || IsTiffBased(Extension) || IsMovie(Extension) ||
           IsHeif(Extension) || Extension == "cr3";
}

EmbeddedDate ReadEmbeddedDate(std::string_view Extension, FileBytes& Bytes, uint64_t Size) {
    ByteWindow W(Bytes, Size);
    if (Extension == "jpg" || Extension == "jpeg")
        return JpegDate(W);
    if (IsTiffBased(Extension))
        return TiffDate(W);
    if (IsMovie(Extension))
        return MediaDate(W);
    if (IsHeif(Extension))
        return HeifDate(W);
    if (Extension == "cr3")
        return Cr3Date(W);
    return {};
}

std::vector<uint8_t> ExifThumbnail(const uint8_t* Data, size_t Size) {
    ExifPtr Exif = LoadExif(Data, Size);
    if (!Exif || !Exif->data || Exif->size < 4 || Exif->data[0] != 0xFF || Exif->data[1] != 0xD8)
        return {};
    return std::vector<uint8_t>(Exif->data, Exif->data + Exif->size);
}

int ExifOrientation(const uint8_t* Data, size_t Size) {
    ExifPtr Exif = LoadExif(Data, Size);
    if (!Exif)
        return 1;
    ExifEntry* Entry = exif_content_get_entry(Exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!Entry || Entry->format != EXIF_FORMAT_SHORT || Entry->size < 2)
        return 1;
    const int Value = exif_get_short(Entry->data, exif_data_get_byte_order(Exif.get()));
    return Value >= 1 && Value <= 8 ? Value : 1;
}

} // namespace stickmend
