/*
 * Checks the generator against std::mt19937 loaded with the same 624-word state, which a separate
 * seeding routine builds. It also checks how FillRandom spreads outputs over bytes, and that two
 * fresh seeds differ.
 */
#include "imaging/MersenneTwister.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace stickmend;

namespace {

// The 624 state words of the 69069 seeding, written independently of the generator.
std::mt19937 Reference(uint32_t Seed) {
    std::ostringstream Words;
    for (int I = 0; I < 624; ++I) {
        // Each word takes the high half of one seed and the high half of the next as its low half:
        // for seed 1, High is 0, the seed becomes 69070 and Low is 69070 >> 16 = 1, so the first
        // word is 1.
        uint32_t High = Seed & 0xFFFF0000u;
        Seed = 69069u * Seed + 1u;
        uint32_t Low = Seed >> 16;
        Seed = 69069u * Seed + 1u;
        Words << (High | Low) << ' ';
    }
    // The standard engine's textual state is its 624 words, next output after a twist.
    std::mt19937 Engine;
    std::istringstream In(Words.str());
    In >> Engine;
    return Engine;
}

TEST(MersenneTwister, UnseededEqualsSeed4357) {
    MersenneTwister Unseeded;
    std::mt19937 Expected = Reference(4357);
    for (int I = 0; I < 2000; ++I)
        ASSERT_EQ(Unseeded.Next(), Expected()) << "output " << I;
}

TEST(MersenneTwister, SeededMatchesTheStandardEngineFromTheSameState) {
    for (uint32_t Seed : {1u, 19650218u, 0xFFFFFFFFu}) {
        MersenneTwister G;
        G.Seed(Seed);
        std::mt19937 Expected = Reference(Seed);
        for (int I = 0; I < 1300; ++I)
            ASSERT_EQ(G.Next(), Expected()) << "seed " << Seed << " output " << I;
    }
}

TEST(MersenneTwister, FillRandomLayout) {
    MersenneTwister A, B;
    A.Seed(42);
    B.Seed(42);
    uint8_t Buffer[7];
    A.FillRandom(Buffer, sizeof Buffer);
    uint32_t First = B.Next();
    EXPECT_EQ(Buffer[0], First & 0xFF);
    EXPECT_EQ(Buffer[1], (First >> 8) & 0xFF);
    EXPECT_EQ(Buffer[2], (First >> 16) & 0xFF);
    EXPECT_EQ(Buffer[3], First >> 24);
    // The last three bytes each take one output's low byte.
    EXPECT_EQ(Buffer[4], B.Next() & 0xFF);
    EXPECT_EQ(Buffer[5], B.Next() & 0xFF);
    EXPECT_EQ(Buffer[6], B.Next() & 0xFF);
    // Seven bytes took exactly four outputs, so both generators now stand at the same point.
    EXPECT_EQ(A.Next(), B.Next());
}

TEST(MersenneTwister, FreshSeedsDiffer) {
    EXPECT_NE(FreshRandomSeed(), FreshRandomSeed());
}

} // namespace
