#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdScan(const CliArgs&) {
    PrintError("'scan' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
