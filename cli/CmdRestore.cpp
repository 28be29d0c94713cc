#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdRestore(const CliArgs&) {
    PrintError("'restore' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
