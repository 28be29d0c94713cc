#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/ImagingCommand.h"
#include "devices/MountedFileSystems.h"

namespace stickmend::cli {

// zero TARGET [--volume N] --yes: the whole target (or FAT volume N) overwritten with zeros,
// ending at its last byte.
int CmdZero(const CliArgs& Args) {
    if (Args.Positionals.size() != 1) {
        PrintError("usage: zero TARGET [--volume N] --yes");
        return 2;
    }
    const std::string& TargetName = Args.Positionals[0];
    VolumeWindow Window;
    if (!ResolveImagingArgument(Args, TargetName, Window))
        return 2;
    std::string Error;
    // The file systems mounted from the device are named in the question and unmounted after it.
    const std::vector<MountedFileSystem> Mounted = MountedOn(Window.Path);
    int Answer = ConfirmOverwrite(Args, "zero overwrites " + DescribeWindow(TargetName, Window) +
                                            " with zeros; its present data cannot be recovered." +
                                            UnmountNotice(Mounted));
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
    Run.Source = "/dev/zero";
    Run.What = "zero";
    Run.ExpectedBytes = Window.Length;
    return RunImaging(Args, Run);
}

} // namespace stickmend::cli
