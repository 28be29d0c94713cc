#include "cli/CliApp.h"

#include <cstdio>

namespace stickmend::cli {

namespace {
const char* Usage =
    "usage: stickmend-cli COMMAND [OPTIONS]\n"
    "commands: drives, info, ls, find, scan, save, image, restore, zero\n";
}

int RunCli(const std::vector<std::string>& Args) {
    if (Args.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::fprintf(stderr, "stickmend-cli: unknown command '%s'\n%s", Args[0].c_str(), Usage);
    return 2;
}

} // namespace stickmend::cli
