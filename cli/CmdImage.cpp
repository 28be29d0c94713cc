#include "cli/CliCommands.h"

namespace stickmend::cli {

int CmdImage(const CliArgs&) {
    PrintError("'image' is not available in this build");
    return 2;
}

} // namespace stickmend::cli
