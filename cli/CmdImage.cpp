#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/ImagingCommand.h"
#include "imaging/ImagingChecks.h"

#include <sys/stat.h>

namespace stickmend::cli {

// image SOURCE FILE [--volume N] [--yes]: the bytes of the whole source (or of FAT volume N),
// from the first to the last, into FILE. An existing FILE is replaced only after a question
// or --yes, and then ends exactly where the image ends.
int CmdImage(const CliArgs& Args) {
    if (Args.Positionals.size() != 2) {
        PrintError("usage: image SOURCE FILE [--volume N] [--yes]");
        return 2;
    }
    const std::string& SourceName = Args.Positionals[0];
    const std::string& File = Args.Positionals[1];
    VolumeWindow Window;
    if (!ResolveImagingArgument(Args, SourceName, Window))
        return 2;
    std::string Error;
    // The image must never be written over the volume it is taken from.
    if (SameFileOrDevice(File, Window.Path)) {
        PrintError("'" + File + "' is the source itself");
        return 2;
    }
    // FILE is always a file: a name such as \\.\C: or \\?\Device\... would otherwise reach a
    // volume or disk of the tables, possibly the very volume being imaged.
    std::string Target = File.rfind("\\\\", 0) == 0 ? "./" + File : File;
    struct stat St {};
    bool Existed = ::stat(Target.c_str(), &St) == 0;
    // What an image run replaces: a file, or a device. Writing into /dev/null or a pipe
    // replaces nothing, and a folder is refused by the copy itself.
    bool Replaces = Existed && (S_ISREG(St.st_mode) || S_ISBLK(St.st_mode));
    if (Replaces) {
        int Answer = ConfirmOverwrite(Args, "'" + File + "' exists; image replaces its " +
                                                std::to_string(St.st_size) +
                                                " bytes with the image of " +
                                                DescribeWindow(SourceName, Window));
        if (Answer != 0)
            return Answer;
    }
    ImagingRun Run;
    if (!DrivePathFor(Window, Run.Source, Error)) {
        PrintError(Error);
        return 2;
    }
    Run.SourcePath = Window.Path;
    Run.Target = Target;
    Run.TargetPath = Target;
    Run.What = "image";
    Run.ExpectedBytes = Window.Length;
    // A stopped run leaves no partial image behind: neither a new file nor one it replaced.
    if (!Existed || S_ISREG(St.st_mode))
        Run.RemoveOnCancel = Target;
    return RunImaging(Args, Run);
}

} // namespace stickmend::cli
