#pragma once
#include "volume/FileFilter.h"

#include <string>

namespace stickmend::cli {

struct CliArgs;

// --type GROUPS, --min-size SIZE, --since DATE, --until DATE and --good-only as the list's
// filter; false with Error for a value that is no group, size or date, or a range that ends
// before it starts.
bool ParseFilterOptions(const CliArgs& Args, FileFilter& Filter, std::string& Error);

// The usage lines of the options, for the commands' help.
inline constexpr const char* FilterOptionsHelp =
    "  --type GROUPS     only files of these groups, comma-separated: pictures, videos,\n"
    "                    audio, documents, archives, other\n"
    "  --min-size SIZE   only files of at least SIZE bytes (suffix k, M or G: 100k, 2M)\n"
    "  --since DATE      only files dated DATE (YYYY-MM-DD) or later; files without a\n"
    "  --until DATE      date are left out by either; --until includes the day itself\n"
    "  --good-only       only files known to be whole: live entries that are not bad, and\n"
    "                    deleted or found files whose status is good\n";

} // namespace stickmend::cli
