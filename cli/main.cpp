#include "cli/CliApp.h"

int main(int argc, char** argv) {
    std::vector<std::string> Args(argv + 1, argv + argc);
    return stickmend::cli::RunCli(Args);
}
