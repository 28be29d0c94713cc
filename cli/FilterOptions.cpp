/*
 * Builds a FileFilter from the filter options into a local copy. The copy is assigned to Filter
 * only after every option has parsed, so on any error the caller's filter stays as it was. Each
 * option that is not given keeps the FileFilter default.
 */
#include "cli/FilterOptions.h"

#include "cli/CliArgs.h"

namespace stickmend::cli {


bool ParseFilterOptions(const CliArgs& Args, FileFilter& Filter, std::string& Error) {
    FileFilter Out;
    if (auto Types = Args.Value("type")) {
        std::string Why;
        if (!FileFilter::ParseGroups(*Types, Out.Groups, Why)) {
            Error = "--type: " + Why + " (pictures, videos, audio, documents, archives, other)";
            return false;
        }
    }
    if (auto Size = Args.Value("min-size"); Size && !FileFilter::ParseSize(*Size, Out.MinSize)) {
        Error = "--min-size: '" + *Size + "' is no size (such as 500, 100k, 2M)";
        return false;
    }
    if (auto Since = Args.Value("since"); Since && !FileFilter::ParseDate(*Since, Out.Since)) {
        Error = "--since: '" + *Since + "' is no date from 1980-01-01 to 2107-12-31 (YYYY-MM-DD)";
        return false;
    }
    if (auto Until = Args.Value("until"); Until && !FileFilter::ParseDate(*Until, Out.Until)) {
        Error = "--until: '" + *Until + "' is no date from 1980-01-01 to 2107-12-31 (YYYY-MM-DD)";
        return false;
    }
    // A zero date means the option was not given, so the order is checked only when both are set;
    // equal dates pass, since --until includes the day itself.
    if (Out.Since != 0 && Out.Until != 0 && Out.Until < Out.Since) {
        Error = "--until lies before --since";
        return false;
    }
    // This is set last and needs no check, as a flag is either given or not.
    Out.GoodOnly = Args.Flag("good-only");
    Filter = Out;
    return true;
}

} // namespace stickmend::cli
