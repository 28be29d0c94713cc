#pragma once
#include <cstddef>
#include <cstdint>

namespace stickmend {

// MT19937 with the 69069 linear-congruential seeding: each of the 624 state words takes the
// high 16 bits of the seed, then (after seed := 69069 × seed + 1) the high 16 bits of the next
// seed as its low half, and the seed steps again. Output asked for before any seeding seeds
// with 4357.
class MersenneTwister {
public:
    static constexpr int N = 624;
    static constexpr uint32_t DefaultSeed = 4357;

    void Seed(uint32_t Value);
    uint32_t Next();
    // One output per 4 bytes (little-endian) while 4 or more remain, then one output per
    // remaining byte, keeping its low 8 bits.
    void FillRandom(void* Buffer, size_t Count);

private:
    void Twist();

    uint32_t State[N] = {};
    int Index = N + 1; // N + 1: never seeded
};

// The block copy's generator; its state lives as long as the process.
MersenneTwister& BlockCopyRandom();
// A seed from the clock, different for every call within the process.
uint32_t FreshRandomSeed();

} // namespace stickmend
