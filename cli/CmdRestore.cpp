#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/ImagingCommand.h"
#include "imaging/ImagingChecks.h"
#include "devices/DeviceAccess.h"
#include "devices/MountedFileSystems.h"
#include "sector/DeviceOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace stickmend::cli {

// restore FILE TARGET [--volume N] --yes: FILE's bytes onto the whole target (or FAT volume N)
// from its first byte. A FILE larger than the target is refused before anything is written;
// a stream whose size is not known beforehand fails when it meets the target's end, which is
// never passed. FILE "-" or "stdin" reads standard input.
int CmdRestore(const CliArgs& Args) {
    if (Args.Positionals.size() != 2) {
        PrintError("usage: restore FILE TARGET [--volume N] --yes");
        return 2;
    }
    std::string File = Args.Positionals[0];
    const std::string& TargetName = Args.Positionals[1];
    bool FromStdin = File == "-" || File == "stdin";
    int Fd = FromStdin ? 0 : OpenDevicePath(File, O_RDONLY);
    if (Fd < 0) {
        PrintError(OpenFailureText(File, errno));
        return 2;
    }
    uint64_t FileBytes = 0;
    bool SizeKnown = RemainingBytes(Fd, FileBytes);
    if (!FromStdin)
        ::close(Fd);
    VolumeWindow Window;
    if (!ResolveImagingArgument(Args, TargetName, Window))
        return 2;
    std::string Error;
    if (!FromStdin && SameFileOrDevice(File, Window.Path)) {
        PrintError("'" + File + "' holds the target volume itself");
        return 2;
    }
    if (uint64_t Room = UsableBytes(Window); SizeKnown && FileBytes > Room) {
        std::string Where = Args.Value("volume") ? "volume " + *Args.Value("volume") + " of " : "";
        PrintError("'" + File + "' does not fit: it holds " + std::to_string(FileBytes) +
                   " bytes; the target holds " + std::to_string(Room) + " (" + Where + TargetName +
                   "); nothing was written");
        return 2;
    }
    if (FromStdin && !Args.Flag("yes")) {
        PrintError("restoring from standard input needs --yes");
        return 2;
    }
    // The file systems mounted from the device are named in the question and unmounted after it.
    const std::vector<MountedFileSystem> Mounted = MountedOn(Window.Path);
    int Answer = ConfirmOverwrite(
        Args, "restore overwrites " + DescribeWindow(TargetName, Window) +
                  " with '" + File + "'; its present data cannot be recovered." + UnmountNotice(Mounted));
    if (Answer != 0)
        return Answer;
    if (!UnmountBeforeWrite(Args, Mounted))
        return 2;
    ImagingRun Run;
    if (!DrivePathFor(Window, Run.Target, Error)) {
        PrintError(Error);
        return 2;
    }
    Run.TargetPath = Window.Path;
    if (!FromStdin)
        Run.SourcePath = File;
    Run.SourceLabel = FromStdin ? "standard input" : "'" + File + "'";
    // A file named like one of the block copy's reserved sources is read as a file.
    if (FromStdin)
        File = "stdin";
    else if (File.rfind("\\\\", 0) == 0)
        File = "./" + File;
    Run.Source = File;
    Run.What = "restore";
    Run.ExpectedBytes = SizeKnown ? FileBytes : Window.Length;
    return RunImaging(Args, Run);
}

} // namespace stickmend::cli
