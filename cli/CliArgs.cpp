/*
 * Turns the argument list into a CliArgs. The first word that is not an option becomes the command
 * and later ones become positionals. Names in ValueOptions take a value, either after "=" or from
 * the next argument; names in FlagOptions are bare flags; any other name is an error. Once every
 * argument has been read, the common fields Json, Quiet, Verbose and a checked OnReadError are
 * filled in. Commands then read their options back through Value and UnsignedValue.
 */
#include "cli/CliArgs.h"

#include <set>

namespace stickmend::cli {

namespace {
// Only membership here decides whether an option consumes the next argument, whatever the command.
// So "--to --json" stores "--json" as the value of --to.
const std::set<std::string> ValueOptions = {"volume", "first", "last", "fat",
                                            "replace", "to", "on-read-error", "offset",
                                            "type", "min-size", "since", "until"};
// A flag given with "=", such as "--yes=1", is rejected as an unknown option.
const std::set<std::string> FlagOptions = {"json", "quiet", "v",    "verbose", "deleted", "lost",
                                           "r",    "no-files", "no-sizes", "decode", "skip-bad", "yes", "scan", "all",
                                           "help", "version", "search", "deep", "no-udisks", "good-only"};
} // namespace

// Returns nothing when the option was not given. When an option is repeated, the last value wins,
// because parsing overwrites the map entry.
std::optional<std::string> CliArgs::Value(const std::string& Name) const {
    auto It = Values.find(Name);
    if (It == Values.end())
        return std::nullopt;
    return It->second;
}

// An absent option returns true and leaves Out untouched, so the caller's default stays.
bool CliArgs::UnsignedValue(const std::string& Name, unsigned long long& Out,
                            std::string& Error) const {
    auto V = Value(Name);
    if (!V)
        return true;
    // Digits only, at most 19 of them, so std::stoull cannot overflow. This rejects "", "-1", "+5"
    // and "0x10", and also the 20-digit 18446744073709551615 although it would fit.
    if (V->empty() || V->find_first_not_of("0123456789") != std::string::npos || V->size() > 19) {
        Error = "--" + Name + " takes a whole number, not '" + *V + "'";
        return false;
    }
    Out = std::stoull(*V);
    return true;
}

bool ParseCliArgs(const std::vector<std::string>& Args, CliArgs& Out, std::string& Error) {
    bool OptionsEnded = false;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        // A lone "-" counts as a word, not an option. After "--" every argument is a word, even
        // "-x".
        bool IsOption = !OptionsEnded && A.size() > 1 && A[0] == '-';
        if (!OptionsEnded && A == "--") {
            OptionsEnded = true;
            continue;
        }
        if (!IsOption) {
            if (Out.Command.empty())
                Out.Command = A;
            else
                Out.Positionals.push_back(A);
            continue;
        }
        // One dash and two dashes are alike: "-v", "--v" and "-verbose" give the names v, v and
        // verbose.
        std::string Name = A.substr(A[1] == '-' ? 2 : 1);
        std::optional<std::string> Inline;
        // The split is at the first "=", so "--to=a=b" gives the value "a=b".
        if (auto Eq = Name.find('='); Eq != std::string::npos) {
            Inline = Name.substr(Eq + 1);
            Name = Name.substr(0, Eq);
        }
        if (ValueOptions.count(Name)) {
            if (!Inline) {
                if (I + 1 >= Args.size()) {
                    Error = "option --" + Name + " needs a value";
                    return false;
                }
                Inline = Args[++I];
            }
            Out.Values[Name] = *Inline;
        } else if (FlagOptions.count(Name) && !Inline) {
            Out.Flags[Name] = true;
        } else {
            Error = "unknown option '" + A + "'";
            return false;
        }
    }
    // These are filled in after the loop, so the order of options on the line does not matter.
    Out.Json = Out.Flag("json");
    Out.Quiet = Out.Flag("quiet");
    Out.Verbose = Out.Flag("v") || Out.Flag("verbose");
    // Any other value fails the whole parse, which becomes a usage error with status 2.
    if (auto V = Out.Value("on-read-error")) {
        if (*V != "ask" && *V != "abort" && *V != "retry" && *V != "ignore") {
            Error = "--on-read-error takes ask, abort, retry or ignore";
            return false;
        }
        Out.OnReadError = *V;
    }
    return true;
}

} // namespace stickmend::cli
