#pragma once
#include <string>
#include <vector>

namespace stickmend::cli {

// Runs stickmend-cli with the given arguments (without the program name) and returns the
// exit status: 0 success, 1 failed or incomplete work, 2 bad usage or unusable source,
// 130 cancelled.
int RunCli(const std::vector<std::string>& Args);

} // namespace stickmend::cli
