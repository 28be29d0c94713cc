/*
 * Two readers of typed numbers. TextToUInt32 stops at the first non-digit and wraps to 32 bits,
 * while ParseUInt32 refuses any stray character and any value above UINT32_MAX.
 */
#include "settings/NumberText.h"

namespace stickmend {

uint32_t TextToUInt32(std::string_view Text) {
    size_t I = 0;
    while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t'))
        ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
        Negative = Text[I] == '-';
        ++I;
    }
    uint32_t Base = 10;
    // "0x" needs a second character to test, so "0" alone stays decimal and reads 0.
    if (I < Text.size() && Text[I] == '$') {
        Base = 16;
        ++I;
    } else if (I + 1 < Text.size() && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
        Base = 16;
        I += 2;
    }
    // Arithmetic modulo 2^32 gives exactly the low 32 bits of the full value.
    uint32_t Value = 0;
    for (; I < Text.size(); ++I) {
        char C = Text[I];
        uint32_t Digit;
        if (C >= '0' && C <= '9')
            Digit = static_cast<uint32_t>(C - '0');
        else if (Base == 16 && C >= 'a' && C <= 'f')
            Digit = static_cast<uint32_t>(C - 'a' + 10);
        else if (Base == 16 && C >= 'A' && C <= 'F')
            Digit = static_cast<uint32_t>(C - 'A' + 10);
        else
            break;
        // For "$1FF" this gives 1, then 31, then 511. Past 2^32 the value wraps, so "4294967296"
        // gives 0.
        Value = Value * Base + Digit;
    }
    // Unsigned negation wraps: for "-1", 0u - 1 is 0xFFFFFFFF.
    return Negative ? 0u - Value : Value;
}

bool ParseUInt32(std::string_view Text, uint32_t& Value) {
    auto Blank = [](char C) { return C == ' ' || C == '\t'; };
    size_t First = 0, End = Text.size();
    while (First < End && Blank(Text[First]))
        ++First;
    // Trailing blanks are trimmed too, so "12 " passes while "1 2" fails at its blank.
    while (End > First && Blank(Text[End - 1]))
        --End;
    std::string_view Number = Text.substr(First, End - First);
    // Only "+" is accepted; a "-" reaches the digit loop and fails there.
    if (!Number.empty() && Number.front() == '+')
        Number.remove_prefix(1);
    uint64_t Base = 10;
    if (!Number.empty() && Number.front() == '$') {
        Base = 16;
        Number.remove_prefix(1);
    } else if (Number.size() >= 2 && Number[0] == '0' && (Number[1] == 'x' || Number[1] == 'X')) {
        Base = 16;
        Number.remove_prefix(2);
    }
    // A bare "$" or "0x" fails here, whereas TextToUInt32 gives 0 for it.
    if (Number.empty())
        return false;
    uint64_t Result = 0;
    for (char C : Number) {
        uint64_t Digit;
        if (C >= '0' && C <= '9')
            Digit = static_cast<uint64_t>(C - '0');
        else if (Base == 16 && C >= 'a' && C <= 'f')
            Digit = static_cast<uint64_t>(C - 'a' + 10);
        else if (Base == 16 && C >= 'A' && C <= 'F')
            Digit = static_cast<uint64_t>(C - 'A' + 10);
        else
            return false;
        Result = Result * Base + Digit;
        // Checking after each digit keeps Result at most UINT32_MAX before the next multiply, so
        // 64 bits never overflow.
        if (Result > UINT32_MAX)
            return false;
    }
    Value = static_cast<uint32_t>(Result);
    return true;
}

} // namespace stickmend
