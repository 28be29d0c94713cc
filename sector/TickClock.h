#pragma once
#include <cstdint>
#include <functional>

namespace stickmend {

// GetTickCount: a 32-bit millisecond clock that wraps; tests inject their own.
uint32_t GetTickCount();
void SetTickSource(std::function<uint32_t()> Source); // empty restores the real clock

// PumpMessages: lets the user interface process pending events; the GUI installs it.
void PumpMessages();
void SetMessagePump(std::function<void()> Pump);

} // namespace stickmend
