#pragma once
#include "cli/CliArgs.h"
#include "cli/CliSource.h"
#include "devices/MountedFileSystems.h"

#include <cstdint>
#include <string>

namespace stickmend::cli {

// What the image, restore and zero commands share: one block copy run as the imaging window
// runs it, with the progress line, -v record lines, Ctrl+C and the exit status.

struct ImagingRun {
    std::string Source;      // a name for the block copy (drive path, file, "/dev/zero", "stdin")
    std::string Target;      // likewise
    // The files or devices behind Source and Target, named when one cannot be opened for lack
    // of rights; empty when there are none (/dev/zero, standard input).
    std::string SourcePath;
    std::string TargetPath;
    std::string What;        // the command, for messages and JSON
    uint64_t ExpectedBytes = 0; // for the percentage of the progress line, 0 when unknown
    // Removed when Ctrl+C stops the run (a file this run writes), empty for none.
    std::string RemoveOnCancel;
    // Named in the message when the target ends before the source does.
    std::string SourceLabel;
};

// What an imaging command acts on: with --volume N, FAT volume N of Name (with --search, the
// N-th volume a search finds; --offset BYTES: the volume starting there); without these the
// whole of Name (an image file or block device with its partition table and every partition,
// or the volume of a drive letter). Prints the error and returns false when either cannot be used
// (exit status 2).
bool ResolveImagingArgument(const CliArgs& Args, const std::string& Name, VolumeWindow& Window);

// The bytes a run can write into Window: its length, clipped to the end of its file or device.
uint64_t UsableBytes(const VolumeWindow& Window);

// The bytes left to read from the open descriptor Fd: a regular file's or a block device's
// size less the current position. False when the size cannot be known (a pipe, a terminal).
bool RemainingBytes(int Fd, uint64_t& Bytes);

// Exit status: 0 complete, 1 failed or the target could not be opened, 2 the source could not
// be opened or the device service refused either, 130 stopped by Ctrl+C.
int RunImaging(const CliArgs& Args, const ImagingRun& Run);

// The drive path "\\.\X:" of the volume table for Window, adding the window to the table when
// it has no letter yet. False with Error set when the table is full.
bool DrivePathFor(const VolumeWindow& Window, std::string& Drive, std::string& Error);

// The terminal's progress line of a run, laid out as the other long commands draw theirs:
//   [##########..........]  50%  Time: 12 sec(s)  ..1,024KB
// the bar and percentage of Total against Expected (rounded, halves to even), the remaining
// time in the progress dialog's words once a second has passed, then the window's status text.
// Without an expected size (or past it) only the status text.
std::string ImagingProgressLine(const std::string& Status, uint64_t Total, uint64_t Expected,
                                double ElapsedSeconds);

// Asks before a command overwrites Target. 0: go on; otherwise the exit status: 2 without
// --yes when standard input or error is not a terminal, 1 when the user answers no.
int ConfirmOverwrite(const CliArgs& Args, const std::string& Text);

// Unmounts the file systems of a target device after the question (MountedOn), telling which
// on standard error unless --quiet. False after printing why one stays mounted (exit status 2).
bool UnmountBeforeWrite(const CliArgs& Args, const std::vector<MountedFileSystem>& Mounted);

// "E: (bytes 2097152 to 3145727 of /path/disk.img)", or for a whole source
// "/dev/sdb (all 4194304 bytes of /dev/sdb)"
std::string DescribeWindow(const std::string& Name, const VolumeWindow& Window);

} // namespace stickmend::cli
