#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/ImagingCommand.h"

#include <unistd.h>

namespace stickmend::cli {

// restore FILE TARGET --yes: FILE's bytes onto the volume from its first byte; the write ends
// at the volume's end and never touches what lies beyond. FILE "-" or "stdin" reads standard
// input.
int CmdRestore(const CliArgs& Args) {
    if (Args.Positionals.size() != 2) {
        PrintError("usage: restore FILE TARGET --yes");
        return 2;
    }
    std::string File = Args.Positionals[0];
    const std::string& TargetName = Args.Positionals[1];
    bool FromStdin = File == "-" || File == "stdin";
    if (!FromStdin && ::access(File.c_str(), R_OK) != 0) {
        PrintError("cannot read '" + File + "'");
        return 2;
    }
    VolumeWindow Window;
    if (!ResolveVolumeArgument(Args, TargetName, Window))
        return 2;
    std::string Error;
    if (!FromStdin && SameObject(File, Window.Path)) {
        PrintError("'" + File + "' holds the target volume itself");
        return 2;
    }
    if (FromStdin && !Args.Flag("yes")) {
        PrintError("restoring from standard input needs --yes");
        return 2;
    }
    int Answer = ConfirmOverwrite(
        Args, "restore overwrites " + DescribeWindow(TargetName, Window) +
                  " with '" + File + "'; its present data cannot be recovered");
    if (Answer != 0)
        return Answer;
    ImagingRun Run;
    if (!DrivePathFor(Window, Run.Target, Error)) {
        PrintError(Error);
        return 2;
    }
    // A file named like one of the block copy's reserved sources is read as a file.
    if (FromStdin)
        File = "stdin";
    else if (File.rfind("\\\\", 0) == 0)
        File = "./" + File;
    Run.Source = File;
    Run.What = "restore";
    Run.ExpectedBytes = Window.Length;
    return RunImaging(Args, Run);
}

} // namespace stickmend::cli
