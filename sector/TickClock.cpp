#include "sector/TickClock.h"

#include <chrono>
#include <time.h>

namespace stickmend {

namespace {
std::function<uint32_t()>& Source() {
    static std::function<uint32_t()> S;
    return S;
}
std::function<void()>& Pump() {
    static std::function<void()> P;
    return P;
}
} // namespace

uint32_t GetTickCount() {
    if (Source())
        return Source()();
    // The coarse monotonic clock ticks once per kernel tick (1 to 10 ms, about what the
    // system tick count of other platforms offers) and is read without asking the clock
    // source: the lost-data scan looks at the clock once or twice per cluster, and on a
    // virtual machine the precise clock can cost 100 ns or more per read.
    timespec Now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &Now) != 0) {
        auto Steady = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady).count());
    }
    return static_cast<uint32_t>(uint64_t(Now.tv_sec) * 1000u + uint64_t(Now.tv_nsec) / 1000000u);
}

void SetTickSource(std::function<uint32_t()> S) { Source() = std::move(S); }

void PumpMessages() {
    if (Pump())
        Pump()();
}

void SetMessagePump(std::function<void()> P) { Pump() = std::move(P); }

} // namespace stickmend
