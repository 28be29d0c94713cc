#include "fat/Wildcard.h"

#include <vector>

namespace stickmend {

namespace {

char FoldAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

bool SameChar(char PatternChar, char NameChar) {
    return PatternChar == '?' || FoldAscii(PatternChar) == FoldAscii(NameChar);
}

} // namespace

// Matches(P, N) = the pattern suffix from P against the name suffix from N:
//   P at the end:       N at the end;
//   "*" last in pattern: true;
//   "*" otherwise:       N not at the end and Matches(P + 1, K) for some K in [N, end - 1];
//   name at the end:     false;
//   else:                SameChar and Matches(P + 1, N + 1).
// Filled from the last pattern character backwards, one row per pattern character.
bool MatchesWildcard(std::string_view Name, std::string_view Pattern) {
    const size_t NameLen = Name.size();
    std::vector<char> Next(NameLen + 1), Row(NameLen + 1);
    for (size_t N = 0; N <= NameLen; ++N)
        Next[N] = (N == NameLen);
    for (size_t P = Pattern.size(); P-- > 0;) {
        const char C = Pattern[P];
        if (C == '*') {
            if (P + 1 == Pattern.size()) {
                std::fill(Row.begin(), Row.end(), 1);
            } else {
                // AnyFrom = Next[N] || ... || Next[NameLen - 1]; the empty tail never counts.
                char AnyFrom = 0;
                Row[NameLen] = 0;
                for (size_t N = NameLen; N-- > 0;) {
                    AnyFrom = AnyFrom || Next[N];
                    Row[N] = AnyFrom;
                }
            }
        } else {
            Row[NameLen] = 0;
            for (size_t N = 0; N < NameLen; ++N)
                Row[N] = SameChar(C, Name[N]) && Next[N + 1];
        }
        std::swap(Row, Next);
    }
    return Next[0] != 0;
}

std::string PrepareFindPattern(std::string_view Typed) {
    if (Typed.empty())
        Typed = "*";
    if (Typed.find('.') != std::string_view::npos)
        return std::string(Typed);
    std::string Pattern;
    Pattern.reserve(Typed.size() + 2);
    Pattern += '*';
    Pattern += Typed;
    Pattern += '*';
    return Pattern;
}

} // namespace stickmend
