#include "cli/CliApp.h"

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "sector/Log.h"
#include "sector/MessageBox.h"

#include <cstdio>
#include <map>

namespace stickmend::cli {

namespace {

const char* Usage =
    "usage: stickmend-cli COMMAND [OPTIONS]\n"
    "  drives [IMAGE...]\n"
    "  info SOURCE [--volume N]\n"
    "  ls SOURCE [PATH] [--deleted] [-r]\n"
    "  find SOURCE PATTERN [--scan]\n"
    "  scan SOURCE [--first C] [--last C] [--no-files] [--skip-bad]\n"
    "  save SOURCE --to DIR [PATH...] [--deleted] [--lost] [--fat N] [--replace ask|all|skip]\n"
    "  image SOURCE FILE\n"
    "  restore FILE TARGET --yes\n"
    "  zero TARGET --yes\n"
    "common options: --json --quiet -v --on-read-error ask|abort|retry|ignore --volume N\n";

using CommandFn = int (*)(const CliArgs&);

} // namespace

void PrintError(const std::string& Text) { std::fprintf(stderr, "stickmend-cli: %s\n", Text.c_str()); }

int RunCli(const std::vector<std::string>& Args) {
    static const std::map<std::string, CommandFn> Commands = {
        {"drives", CmdDrives}, {"info", CmdInfo},   {"ls", CmdLs},
        {"find", CmdFind},     {"scan", CmdScan},   {"save", CmdSave},
        {"image", CmdImage},   {"restore", CmdRestore}, {"zero", CmdZero}};
    CliArgs Parsed;
    std::string Error;
    if (!ParseCliArgs(Args, Parsed, Error)) {
        PrintError(Error);
        std::fputs(Usage, stderr);
        return 2;
    }
    if (Parsed.Command.empty() || Parsed.Command == "help") {
        std::fputs(Usage, stderr);
        return 2;
    }
    auto It = Commands.find(Parsed.Command);
    if (It == Commands.end()) {
        PrintError("unknown command '" + Parsed.Command + "'");
        std::fputs(Usage, stderr);
        return 2;
    }
    CliMessageBox Boxes(Parsed.OnReadError);
    SetMessageBox(&Boxes);
    if (Parsed.Verbose)
        SetLogHook([](const std::string& Text, int Level) {
            std::fprintf(stderr, "[%d] %s\n", Level, Text.c_str());
        });
    int Status = It->second(Parsed);
    SetMessageBox(nullptr);
    SetLogHook(nullptr);
    return Status;
}

} // namespace stickmend::cli
