#pragma once
#include "cli/CliArgs.h"

namespace stickmend::cli {

// One function per command, each in its own Cmd<Name>.cpp. Exit status as RunCli.
int CmdDrives(const CliArgs& Args);
int CmdInfo(const CliArgs& Args);
int CmdLs(const CliArgs& Args);
int CmdFind(const CliArgs& Args);
int CmdScan(const CliArgs& Args);
int CmdSave(const CliArgs& Args);
int CmdImage(const CliArgs& Args);
int CmdRestore(const CliArgs& Args);
int CmdZero(const CliArgs& Args);
int CmdSearchVolumes(const CliArgs& Args);

// Prints "stickmend-cli: <Text>" on standard error.
void PrintError(const std::string& Text);

} // namespace stickmend::cli
