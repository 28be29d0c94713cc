#include "cli/CliApp.h"

#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "sector/Log.h"
#include "ui/MessageBox.h"

#include <cstdio>
#include <map>
#include <set>

namespace stickmend::cli {

namespace {

const char* Usage =
    "usage: stickmend-cli COMMAND [OPTIONS]\n"
    "  drives [IMAGE...] [--all]\n"
    "  info SOURCE [--volume N]\n"
    "  ls SOURCE [PATH] [--deleted] [-r]\n"
    "  find SOURCE PATTERN [--scan]\n"
    "  scan SOURCE [--first C] [--last C] [--no-files] [--skip-bad]\n"
    "  save SOURCE --to DIR [PATH...] [--deleted] [--lost] [--fat N] [--replace ask|all|skip]\n"
    "  image SOURCE FILE [--yes]\n"
    "  restore FILE TARGET --yes\n"
    "  zero TARGET --yes\n"
    "image, restore and zero act on the whole SOURCE or TARGET, or on FAT volume N with --volume N\n"
    "common options: --json --quiet -v --on-read-error ask|abort|retry|ignore --volume N\n";

using CommandFn = int (*)(const CliArgs&);

// The options each command takes besides the common ones (--json, --quiet, -v, --verbose,
// --on-read-error). An option given to a command that has no use for it is a usage error
// rather than silently ignored: "zero E: --to x" or "drives --volume 2" most likely means the
// user expects something the command will not do.
const std::map<std::string, std::set<std::string>> CommandOptions = {
    {"drives", {"all"}},
    {"info", {"volume"}},
    {"ls", {"volume", "deleted", "r"}},
    {"find", {"volume", "scan"}},
    {"scan", {"volume", "first", "last", "no-files", "skip-bad"}},
    {"save", {"volume", "to", "deleted", "lost", "fat", "replace"}},
    {"image", {"volume", "yes"}},
    {"restore", {"volume", "yes"}},
    {"zero", {"volume", "yes"}},
};
const std::set<std::string> CommonOptions = {"json", "quiet", "v", "verbose", "on-read-error"};

// The first option of Parsed that its command does not take, or "".
std::string StrayOption(const CliArgs& Parsed) {
    auto Allowed = CommandOptions.find(Parsed.Command);
    if (Allowed == CommandOptions.end())
        return {};
    auto Stray = [&](const std::string& Name) {
        return !CommonOptions.count(Name) && !Allowed->second.count(Name);
    };
    for (const auto& [Name, Value] : Parsed.Values)
        if (Stray(Name))
            return Name;
    for (const auto& [Name, Set] : Parsed.Flags)
        if (Stray(Name))
            return Name;
    return {};
}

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
    if (std::string Stray = StrayOption(Parsed); !Stray.empty()) {
        PrintError(Parsed.Command + ": option " + (Stray.size() == 1 ? "-" : "--") + Stray +
                   " does not apply to this command");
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
