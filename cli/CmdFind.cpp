#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdFind(const CliArgs&) {
    PrintError("'find' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
