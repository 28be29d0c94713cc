#include "sector/TickClock.h"

#include <chrono>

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
    auto Now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Now).count());
}

void SetTickSource(std::function<uint32_t()> S) { Source() = std::move(S); }

void PumpMessages() {
    if (Pump())
        Pump()();
}

void SetMessagePump(std::function<void()> P) { Pump() = std::move(P); }

} // namespace stickmend
