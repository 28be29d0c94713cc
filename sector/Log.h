#pragma once
#include <functional>
#include <string>

namespace stickmend {

// The diagnostic hook: level 1 for events, level 3 for range errors. Nothing depends on it;
// the CLI prints the lines on standard error with -v.
using LogHook = std::function<void(const std::string& Text, int Level)>;
void SetLogHook(LogHook Hook);
void Log(const std::string& Text, int Level);

} // namespace stickmend
