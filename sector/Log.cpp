/*
 * Sends each Log line to the single installed hook; without a hook, lines are dropped.
 */
#include "sector/Log.h"

namespace stickmend {

namespace {
LogHook& Hook() {
    static LogHook H;
    return H;
}
} // namespace

void SetLogHook(LogHook H) { Hook() = std::move(H); }

void Log(const std::string& Text, int Level) {
    if (Hook())
        Hook()(Text, Level);
}

} // namespace stickmend
