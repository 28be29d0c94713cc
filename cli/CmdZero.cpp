#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdZero(const CliArgs&) {
    PrintError("'zero' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
