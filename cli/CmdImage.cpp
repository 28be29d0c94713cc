#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/ImagingCommand.h"

#include <filesystem>

namespace stickmend::cli {

// image SOURCE FILE: the volume's bytes, from its first byte to its last, into FILE. An
// existing FILE is overwritten from its start and keeps any longer tail, as the imaging
// window does.
int CmdImage(const CliArgs& Args) {
    if (Args.Positionals.size() != 2) {
        PrintError("usage: image SOURCE FILE");
        return 2;
    }
    const std::string& SourceName = Args.Positionals[0];
    const std::string& File = Args.Positionals[1];
    VolumeWindow Window;
    if (!ResolveVolumeArgument(Args, SourceName, Window))
        return 2;
    std::string Error;
    // The image must never be written over the volume it is taken from.
    if (SameObject(File, Window.Path)) {
        PrintError("'" + File + "' is the source itself");
        return 2;
    }
    ImagingRun Run;
    if (!DrivePathFor(Window, Run.Source, Error)) {
        PrintError(Error);
        return 2;
    }
    std::error_code Ec;
    bool Existed = std::filesystem::exists(File, Ec);
    uint64_t OldSize = Existed && std::filesystem::is_regular_file(File, Ec)
                           ? std::filesystem::file_size(File, Ec)
                           : 0;
    // FILE is always a file: a name such as \\.\C: or \\?\Device\... would otherwise reach a
    // volume or disk of the tables, possibly the very volume being imaged.
    Run.Target = File.rfind("\\\\", 0) == 0 ? "./" + File : File;
    Run.What = "image";
    Run.ExpectedBytes = Window.Length;
    if (!Existed)
        Run.RemoveOnCancel = File;
    int Status = RunImaging(Args, Run);
    if (Status == 0 && OldSize > Window.Length && !Args.Quiet)
        std::fprintf(stderr,
                     "stickmend-cli: note: '%s' was longer; its bytes after %llu were left as "
                     "they were\n",
                     File.c_str(), static_cast<unsigned long long>(Window.Length));
    return Status;
}

} // namespace stickmend::cli
