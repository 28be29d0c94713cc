#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdLs(const CliArgs&) {
    PrintError("'ls' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
