/*
 * Turns raw directory-entry name bytes into display text in UTF-8. DisplayName swaps the first
 * stray 0xE5 for the deleted-marker text. Utf16ToUtf8 encodes long-name units within a byte limit.
 * BytesToDisplayText keeps valid UTF-8 and reads every other high byte through the code page 437
 * table. Utf8MultiByteLength is the validator that DisplayName and BytesToDisplayText share, while
 * AppendUtf8 and Utf8Length encode and size one code point so the byte limit can be checked before
 * writing.
 */
#include "fat/DisplayName.h"

#include "settings/TOptions.h"

namespace stickmend {

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The form is chosen by code point range; U+00E9 (below 0x800) gives 0xC0|0x03 = 0xC3, then
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// Its ranges must match AppendUtf8's, so that the MaxBytes check counts exactly the bytes that get
// appended.
size_t Utf8Length(uint32_t C) { return C < 0x80 ? 1 : C < 0x800 ? 2 : C < 0x10000 ? 3 : 4; }

} // namespace

size_t Utf8MultiByteLength(std::string_view Text, size_t Pos) {
    if (Pos >= Text.size())
        return 0;
    // B is relative to Pos; a nonzero offset is read only after the check that all Length bytes
    // lie inside Text.
    auto B = [&](size_t I) { return static_cast<uint8_t>(Text[Pos + I]); };
    uint8_t Lead = B(0);
    size_t Length;
    uint32_t Min;
    uint32_t C;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would exceed
    // U+10FFFF, so those lead bytes are left out; other overlong forms are caught by Min.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2, Min = 0x80, C = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3, Min = 0x800, C = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4, Min = 0x10000, C = Lead & 0x07;
    } else {
        return 0;
    }
    if (Pos + Length > Text.size())
        return 0;
    for (size_t I = 1; I < Length; ++I) {
        if ((B(I) & 0xC0) != 0x80)
            return 0;
        C = (C << 6) | (B(I) & 0x3F);
    }
    // This rejects overlong forms (E0 80 80 decodes to 0, below Min 0x800), values past U+10FFFF
    // (F4 90 80 80) and surrogates (ED A0 80 is U+D800).
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
        return 0;
    return Length;
}

std::string DisplayName(std::string_view Name, std::string_view Marker) {
    // A short name stores a leading 0xE5 as 0x05, since 0xE5 there marks a deleted entry. The
    // name shows the byte it stands for; that byte is part of the name, not the marker.
    const bool Escaped = !Name.empty() && static_cast<uint8_t>(Name[0]) == 0x05;
    std::string Out;
    if (Escaped) {
        Out += static_cast<char>(0xE5);
        Name.remove_prefix(1);
    }
    for (size_t I = 0; I < Name.size();) {
        // Whole valid characters are skipped, so an 0xE5 lead byte such as the first byte of 字 is
        // never taken as the deletion byte.
        size_t Multi = Utf8MultiByteLength(Name, I);
        if (Multi != 0) {
            I += Multi;
            continue;
        }
        if (static_cast<uint8_t>(Name[I]) == 0xE5) {
            // Only the first lone 0xE5 is replaced; the rest of the name is copied unchanged,
            // including any later 0xE5.
            Out += Name.substr(0, I);
            Out += Marker;
            Out += Name.substr(I + 1);
            return Out;
        }
        ++I;
    }
    Out += Name;
    return Out;
}

std::string DeletedMarkerText() { return ActiveOptions().DeletedMarker(); }

std::string DisplayName(std::string_view Name) { return DisplayName(Name, DeletedMarkerText()); }

std::string Utf16ToUtf8(const uint16_t* Units, size_t Count, size_t MaxBytes) {
    std::string Out;
    for (size_t I = 0; I < Count; ++I) {
        uint32_t C = Units[I];
        if (C == 0)
            break;
        if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Count && Units[I + 1] >= 0xDC00 &&
            Units[I + 1] <= 0xDFFF) {
            // This joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            C = 0x10000 + ((C - 0xD800) << 10) + (Units[I + 1] - 0xDC00);
            ++I;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            C = 0xFFFD;
        }
        // The loop stops instead of skipping, so the output never ends in part of a character, and
        // later characters that would still fit are dropped as well.
        if (Out.size() + Utf8Length(C) > MaxBytes)
            break;
        AppendUtf8(Out, C);
    }
    return Out;
}

std::string BytesToDisplayText(std::string_view Bytes) {
    std::string Out;
    Out.reserve(Bytes.size());
    for (size_t I = 0; I < Bytes.size();) {
        uint8_t B = static_cast<uint8_t>(Bytes[I]);
        if (B < 0x80) {
            Out += static_cast<char>(B);
            ++I;
        } else if (size_t Multi = Utf8MultiByteLength(Bytes, I)) {
            Out.append(Bytes.substr(I, Multi));
            I += Multi;
        } else {
            // B is at least 0x80 here, so the index lies between 0 and 127.
            AppendUtf8(Out, Cp437High[B - 0x80]);
            ++I;
        }
    }
    return Out;
}

} // namespace stickmend
