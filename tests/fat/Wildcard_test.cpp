/*
 * Checks the find dialog's name matcher and its pattern preparation: PrepareFindPattern turns
 * typed text into a pattern, and MatchesWildcard tests a name against that pattern. Fixed cases
 * pin the dialog's behaviour. Every pattern and name of up to four characters is compared with
 * Reference, a direct recursive form of the rule. One long name with forty stars checks that such
 * a pattern is still answered correctly.
 */
#include "fat/Wildcard.h"

#include <gtest/gtest.h>

#include <string>

using namespace stickmend;

namespace {

// The straightforward recursive reading of the rule, used to cross-check the table-driven
// matcher on many small inputs.
bool Reference(std::string_view N, std::string_view P) {
    if (P.empty())
        return N.empty();
    // A star that is last matches whatever remains, including nothing. A star with more pattern
    // after it needs a non-empty name and tries each split that leaves at least one character.
    if (P[0] == '*') {
        if (P.size() == 1)
            return true;
        if (N.empty())
            return false;
        for (size_t I = 0; I < N.size(); ++I)
            if (Reference(N.substr(I), P.substr(1)))
                return true;
        return false;
    }
    if (N.empty())
        return false;
    // Only a to z are raised to upper case. Every other byte, those above 127 included, must match
    // exactly.
    auto Fold = [](char C) { return (C >= 'a' && C <= 'z') ? char(C - 32) : C; };
    // A question mark takes any single byte but never matches an empty rest.
    if (P[0] != '?' && Fold(P[0]) != Fold(N[0]))
        return false;
    return Reference(N.substr(1), P.substr(1));
}

struct Case {
    const char* Typed; // as typed in the dialog, before the "Search" preparation
    const char* Name;
    bool Found;
};

} // namespace

TEST(Wildcard, TypedPatternsAsTheFindDialogUsesThem) {
    // As these cases show, plain text such as abc becomes *abc* and may sit anywhere in the name.
    // Text with a dot, such as abc.txt, is used as typed and must match the whole name.
    const Case Cases[] = {
        {"abc", "abc", true},
        {"abc", "xABCx", true},
        {"abc", "ABC.TXT", true},
        {"abc", "XABCY.TXT", true},
        {"abc", "AB", false},
        {"abc.txt", "ABC.TXT", true},
        {"abc.txt", "abc.txt", true},
        {"abc.txt", "xabc.txt", false},
        {"abc.txt", "abc.txt2", false},
        {"a?c", "ABC", true},
        {"a?c", "AC", false},
        {"*.*", "README", false},
        {"*.*", "A.B", true},
        {"*.txt", "NOTES.TXT", true},
        {"*.txt", "NOTES.TXT.BAK", false},
        {"", "ANYTHING", true},
        {"", "A", true},
        {"#ELETE", "#ELETE.TXT", true},  // deleted entry shown with its marker text
        {"ü", "MÜNZE", false},           // only ASCII letters fold
        {"ü", "grün", true},
    };
    for (const Case& C : Cases) {
        std::string Pattern = PrepareFindPattern(C.Typed);
        EXPECT_EQ(MatchesWildcard(C.Name, Pattern), C.Found)
            << "typed '" << C.Typed << "' -> '" << Pattern << "' against '" << C.Name << "'";
    }
}

TEST(Wildcard, PreparationOfTheSearchButton) {
    // Empty text and a lone star both become ***. By the star rule that pattern matches any name
    // of at least one character.
    EXPECT_EQ(PrepareFindPattern(""), "***");
    EXPECT_EQ(PrepareFindPattern("abc"), "*abc*");
    EXPECT_EQ(PrepareFindPattern("*.txt"), "*.txt");
    EXPECT_EQ(PrepareFindPattern("a.b"), "a.b");
    EXPECT_EQ(PrepareFindPattern("*"), "***");
}

TEST(Wildcard, StarRules) {
    EXPECT_FALSE(MatchesWildcard("", "*x"));
    EXPECT_TRUE(MatchesWildcard("a", "a*"));
    EXPECT_TRUE(MatchesWildcard("", "*"));
    EXPECT_TRUE(MatchesWildcard("", ""));
    EXPECT_FALSE(MatchesWildcard("a", ""));
    // A star that is not last needs a character left where it stands.
    EXPECT_FALSE(MatchesWildcard("a", "a**"));
    EXPECT_FALSE(MatchesWildcard("", "**"));
    EXPECT_TRUE(MatchesWildcard("x", "**"));
    EXPECT_FALSE(MatchesWildcard("", "?"));
    EXPECT_TRUE(MatchesWildcard("\xE5\xAD\x97.TXT", "\xE5\xAD\x97.txt"));
    EXPECT_FALSE(MatchesWildcard("\xE5\xAD\x97.TXT", "\xE5\xAD\x98.txt"));
}

TEST(Wildcard, AgreesWithTheRecursiveRuleOnAllSmallInputs) {
    // Patterns over a, B, * and ? and names over a, A, b and . run from length 0 to 4. That gives
    // 1 + 4 + 16 + 64 + 256 = 341 of each, so 116281 pairs are checked.
    const std::string Alphabet[] = {"a", "B", "*", "?"};
    const std::string NameAlphabet[] = {"a", "A", "b", "."};
    std::vector<std::string> Patterns{""}, Names{""};
    for (int Len = 1; Len <= 4; ++Len) {
        std::vector<std::string> More;
        // Only strings of length Len - 1 are extended, so each length is built exactly once from
        // the layer before it.
        for (const auto& P : Patterns)
            if (P.size() == size_t(Len - 1))
                for (const auto& C : Alphabet)
                    More.push_back(P + C);
        Patterns.insert(Patterns.end(), More.begin(), More.end());
    }
    for (int Len = 1; Len <= 4; ++Len) {
        std::vector<std::string> More;
        for (const auto& N : Names)
            if (N.size() == size_t(Len - 1))
                for (const auto& C : NameAlphabet)
                    More.push_back(N + C);
        Names.insert(Names.end(), More.begin(), More.end());
    }
    for (const auto& P : Patterns)
        for (const auto& N : Names)
            ASSERT_EQ(MatchesWildcard(N, P), Reference(N, P)) << "'" << N << "' vs '" << P << "'";
}

TEST(Wildcard, ManyStarsOverALongNameStayFast) {
    // Exponential for naive backtracking; linear-times-linear here.
    std::string Name(511, 'a');
    std::string Pattern;
    for (int I = 0; I < 40; ++I)
        Pattern += "*a";
    Pattern += "*b";
    EXPECT_FALSE(MatchesWildcard(Name, Pattern));
    // With a b appended, each *a can take one a and the final *b the closing b, so the same
    // pattern now matches.
    EXPECT_TRUE(MatchesWildcard(Name + "b", Pattern));
}
