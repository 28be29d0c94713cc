#pragma once
#include "cli/CliArgs.h"
#include "devices/VolumeSearch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {
class TDevice;
class TFATdrive;
}

namespace stickmend::cli {

// A volume as a window of a file or device.
struct VolumeWindow {
    std::string Path;
    uint64_t Offset = 0; // bytes
    uint64_t Length = 0; // bytes
    uint8_t Letter = 0;  // drive-letter number in the volume table, 0 when none
    bool IsBlockDevice = false;
    bool Whole = false;  // the whole file or device, partition table and all
    // Bytes of the file or device the window lies in, 0 when not known. A partition entry
    // may describe more than a cut-short image holds.
    uint64_t SourceBytes = 0;
    // The partition the window is: its name (GPT entries) and the table that named it ("MBR",
    // "GPT", "GPT backup header"); empty for a whole source or an offset.
    std::string PartitionName;
    std::string PartitionTable;
};

// Resolves SOURCE (an image file, a block device or a drive letter such as "E:") and the
// 1-based --volume number to a volume window. False with Error set when it cannot.
bool ResolveVolume(const std::string& Source, unsigned VolumeNumber, VolumeWindow& Out,
                   std::string& Error);

// Resolves SOURCE as a whole: an image file or a block device from its first byte to its
// last (partition table and every partition), or the one volume of a drive letter. False with
// Error set when it cannot.
bool ResolveWholeSource(const std::string& Source, VolumeWindow& Out, std::string& Error);

// What a search read, for -v and the benchmarks.
struct VolumeSearchCounts {
    uint64_t Reads = 0, Bytes = 0, Unreadable = 0;
    bool Cancelled = false;
};

// Searches the window Whole (a whole source) for FAT volumes, quick or deep, with the progress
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

// A mounted volume opened for a command.
struct OpenedVolume {
    VolumeWindow Window;
    std::unique_ptr<TDevice> Device;
    std::unique_ptr<TFATdrive> Drive;
    OpenedVolume();
    ~OpenedVolume();
    OpenedVolume(OpenedVolume&&) noexcept;
};

// Resolves the command's SOURCE (Args.Positionals[0]) with --volume, --offset or --search
// (ResolveSourceArgs) and mounts it.
// False with Error set when the source cannot be opened or mounted (exit status 2).
bool OpenVolume(const CliArgs& Args, OpenedVolume& Out, std::string& Error);

} // namespace stickmend::cli
