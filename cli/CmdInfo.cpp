#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdInfo(const CliArgs&) {
    PrintError("'info' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
