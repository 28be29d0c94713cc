#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdSave(const CliArgs&) {
    PrintError("'save' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
