#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdDrives(const CliArgs&) {
    PrintError("'drives' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
