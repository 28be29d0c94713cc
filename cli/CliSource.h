#pragma once
#include "cli/CliArgs.h"
#include "devices/VolumeOpener.h"
#include "devices/VolumeSearch.h"
#include "devices/VolumeSource.h"
#include "volume/VolumeWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stickmend::cli {

using stickmend::OpenedVolume;
using stickmend::VolumeSearchCounts;
using stickmend::VolumeWindow;

// Resolves SOURCE (an image file, a block device or a drive letter such as "E:") and the
// 1-based --volume number to a volume window. False with Error set when it cannot.
bool ResolveVolume(const std::string& Source, unsigned VolumeNumber, VolumeWindow& Out,
                   std::string& Error);

// Resolves SOURCE as a whole: an image file or a block device from its first byte to its
// last (partition table and every partition), or the one volume of a drive letter. False with
// Error set when it cannot.
bool ResolveWholeSource(const std::string& Source, VolumeWindow& Out, std::string& Error);

// Searches the window Whole (a whole source) for FAT and exFAT volumes, quick or deep, with the progress
// bar unless Quiet and Ctrl+C as cancel. Found holds them (offsets relative to Whole). False
// with Error set when the source does not open or the search was cancelled (Found then holds
// what was found until then).
bool SearchSourceVolumes(const VolumeWindow& Whole, bool Deep, bool Quiet, std::vector<FoundVolume>& Found,
                         std::string& Error, VolumeSearchCounts* Counts = nullptr);

// Resolves a command's SOURCE with the options that choose a volume on it:
// - --offset BYTES: the volume starts at that byte of an image file or block device (a
//   multiple of 512) and runs to its end;
// - --search [--deep]: a volume search over the whole source, and --volume N (default 1)
//   counts the volumes it finds, in source order;
// - else --volume N: the FAT volumes of its partition table (ResolveVolume), or, when no
//   --volume is given and WholeByDefault is set, the whole source (ResolveWholeSource).
// --offset goes with neither --volume nor --search. The search shows its progress on the
// terminal unless Quiet; Ctrl+C cancels it. False with Error set when it cannot.
bool ResolveSourceArgs(const CliArgs& Args, const std::string& Source, bool WholeByDefault,
                       VolumeWindow& Out, std::string& Error);

// Resolves the command's SOURCE (Args.Positionals[0]) with --volume, --offset or --search
// (ResolveSourceArgs) and mounts it.
// False with Error set when the source cannot be opened or mounted (exit status 2).
bool OpenVolume(const CliArgs& Args, OpenedVolume& Out, std::string& Error);

} // namespace stickmend::cli
