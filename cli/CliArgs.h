#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stickmend::cli {

// The parsed command line: the command, its positional arguments and its options.
// Options take the forms "--name value", "--name=value" and bare flags.
struct CliArgs {
    std::string Command;
    std::vector<std::string> Positionals;
    std::map<std::string, std::string> Values; // options with a value, by name without dashes
    std::map<std::string, bool> Flags;         // bare flags, by name without dashes

    // Common options.
    bool Json = false;
    bool Quiet = false;
    bool Verbose = false;
    std::string OnReadError; // ask, abort, retry, ignore; empty = default for the terminal

    bool Flag(const std::string& Name) const { return Flags.count(Name) > 0; }
    std::optional<std::string> Value(const std::string& Name) const;
    // An unsigned option; false (with Error set) when present but not a number.
    bool UnsignedValue(const std::string& Name, unsigned long long& Out, std::string& Error) const;
};

// Parses Args (without the program name). Returns false and sets Error on a malformed line
// (an unknown option, a missing value).
bool ParseCliArgs(const std::vector<std::string>& Args, CliArgs& Out, std::string& Error);

} // namespace stickmend::cli
