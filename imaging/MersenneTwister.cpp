/*
 * Produces a 32-bit pseudo-random stream from a 624-word state. Seed fills the state, Twist
 * regenerates every word in one pass whenever Index reaches N, and Next tempers one word per call.
 * An unseeded generator seeds itself with DefaultSeed on its first Next. FillRandom packs outputs
 * into bytes, BlockCopyRandom hands out one generator for the whole process, and FreshRandomSeed
 * builds seeds from two clocks.
 */
#include "imaging/MersenneTwister.h"

#include <atomic>
#include <chrono>

namespace stickmend {

namespace {
constexpr int M = 397;
constexpr uint32_t MatrixA = 0x9908B0DFu;
constexpr uint32_t UpperMask = 0x80000000u;
constexpr uint32_t LowerMask = 0x7FFFFFFFu;
} // namespace

void MersenneTwister::Seed(uint32_t Value) {
    for (int I = 0; I < N; ++I) {
        State[I] = Value & 0xFFFF0000u;
        Value = 69069u * Value + 1u;
        State[I] |= (Value & 0xFFFF0000u) >> 16;
        Value = 69069u * Value + 1u;
    }
    // Index = N makes the first Next twist before it reads any word.
    Index = N;
}

void MersenneTwister::Twist() {
    for (int K = 0; K < N; ++K) {
        uint32_t Y = (State[K] & UpperMask) | (State[(K + 1) % N] & LowerMask);
        // From K = N - M on, (K + M) % N wraps round to words already replaced earlier in this
        // same pass.
        State[K] = State[(K + M) % N] ^ (Y >> 1) ^ ((Y & 1u) ? MatrixA : 0u);
    }
    Index = 0;
}

uint32_t MersenneTwister::Next() {
    // Index is above N only before any Seed; seeding brings it to N, so the twist below follows at
    // once.
    if (Index > N)
        Seed(DefaultSeed);
    if (Index >= N)
        Twist();
    uint32_t Y = State[Index++];
    Y ^= Y >> 11;
    Y ^= (Y << 7) & 0x9D2C5680u;
    Y ^= (Y << 15) & 0xEFC60000u;
    Y ^= Y >> 18;
    return Y;
}

void MersenneTwister::FillRandom(void* Buffer, size_t Count) {
    auto* Out = static_cast<unsigned char*>(Buffer);
    while (Count >= 4) {
        uint32_t V = Next();
        Out[0] = static_cast<unsigned char>(V);
        Out[1] = static_cast<unsigned char>(V >> 8);
        Out[2] = static_cast<unsigned char>(V >> 16);
        Out[3] = static_cast<unsigned char>(V >> 24);
        Out += 4;
        Count -= 4;
    }
    // Each of the last 1 to 3 bytes uses up a whole output and keeps only its low 8 bits.
    while (Count-- > 0)
        *Out++ = static_cast<unsigned char>(Next());
}

MersenneTwister& BlockCopyRandom() {
    static MersenneTwister Generator;
    return Generator;
}

uint32_t FreshRandomSeed() {
    static std::atomic<uint32_t> Calls{0};
    uint64_t Now = static_cast<uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count() ^
        std::chrono::steady_clock::now().time_since_epoch().count());
    uint32_t Mixed = static_cast<uint32_t>(Now ^ (Now >> 32));
    // Two runs within one clock tick still get different seeds.
    return Mixed + 0x9E3779B9u * (Calls.fetch_add(1) + 1);
}

} // namespace stickmend
