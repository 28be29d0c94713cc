// ls SOURCE [PATH] [--deleted | --lost] [-r] [--fat N|free]: the "All files" view, the "Deleted files" view or
// (after a scan) the "Lost files" view of a folder, filled and sorted (by name, folders first)
// the way the browser's file list is. PATH may start with the view's name, as find prints it.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/EntryOutput.h"
#include "cli/FatOption.h"
#include "cli/FilterOptions.h"
#include "cli/FolderListing.h"
#include "cli/LostScan.h"
#include "cli/RunSettings.h"
#include "cli/ViewPath.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"

#include <cstdio>

namespace stickmend::cli {

namespace {

struct Printer {
    bool Json = false;
    bool Recursive = false;
    bool Deleted = false;
    bool FirstSection = true;
    size_t TopRows = 0; // entries of the folder asked for
    FileFilter Filter;

    void Entry(const TNode& Node, const std::string& Path, const std::string& Caption) {
        if (Json)
            std::printf("%s\n", EntryJson(Path, Node).c_str());
        else
            std::printf("%s\n", EntryText(Node, Caption).c_str());
    }

    // Prints Top and, with Recursive, every folder below it, each right after the folder
    // that holds it.
    void Folder(TCustomDirectory& Top) {
        FolderListing::Walk(Top, Deleted, Recursive, [&](TCustomDirectory& Dir, const FolderListing& Rows) {
            const std::string Path = Dir.GetPath(nullptr);
            if (FirstSection)
                TopRows = Rows.Rows.size();
            if (Recursive && !Json)
                std::printf("%s%s:\n", FirstSection ? "" : "\n", ShownText(Path).c_str());
            FirstSection = false;
            for (auto& R : Rows.Rows)
                Entry(*R->Node, Path, R->Text);
            return true;
        }, &Filter);
    }
};

} // namespace

int CmdLs(const CliArgs& Args) {
    if (Args.Positionals.empty() || Args.Positionals.size() > 2) {
        PrintError("usage: ls SOURCE [PATH] [--deleted | --lost] [-r] [--fat N|free] [FILTER]");
        return 2;
    }
    if (Args.Flag("deleted") && Args.Flag("lost")) {
        PrintError("--deleted and --lost choose different views; give one of them");
        return 2;
    }
    RunSettings Settings;
    OpenedVolume Volume;
    std::string Error;
    FatOption Fat;
    FileFilter Filter;
    if (!Fat.Parse(Args, Error) || !ParseFilterOptions(Args, Filter, Error) || !OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TCustomDrive& Drive = *Volume.Drive;
    if (!Fat.FitsVolume(Drive, Error)) {
        PrintError(Error);
        return 2;
    }
    const std::string Path = Args.Positionals.size() > 1 ? Args.Positionals[1] : "";
    const std::optional<View> Option = Args.Flag("deleted") ? std::optional<View>(View::Deleted)
                                       : Args.Flag("lost")  ? std::optional<View>(View::Lost)
                                                            : std::nullopt;
    const std::optional<View> Named = PathView(Drive, Path);
    if (Named && Option && *Named != *Option) {
        PrintError("'" + Path + "' lies in the " + ViewWord(*Named) + " view, not the " + ViewWord(*Option) +
                   " view");
        return 2;
    }
    const View In = Named.value_or(Option.value_or(View::Live));
    // Deleted folders are read as `save` reads them: by --fat, else by the free clusters.
    if (const std::optional<uint8_t> Choice = In == View::Deleted ? Fat.DeletedViewChoice(Drive) : Fat.Choice())
        Drive.FATCopy = *Choice;
    if (In == View::Lost && !ScanForLostView(Volume, Args.Quiet)) {
        PrintError("cancelled");
        return 130;
    }
    if (Args.Flag("decode") && In != View::Lost) {
        PrintError("--decode is for the lost view (--lost)");
        return 2;
    }
    if (In == View::Lost && Args.Flag("decode"))
        Drive.DecodeFoundPictures(*Drive.LostFiles);
    ResolvedPath Found = ResolvePath(Drive, Path, In);
    if (!Found.Node) {
        PrintError(Found.Error);
        return 2;
    }
    Printer Out;
    Out.Json = Args.Json;
    Out.Recursive = Args.Flag("r");
    Out.Deleted = In == View::Deleted;
    Out.Filter = Filter;
    if (!Out.Json)
        std::printf("%s\n", EntryHeader("NAME").c_str());
    if (!Found.Node->IsDirectory()) {
        auto& File = static_cast<TCustomFile&>(*Found.Node);
        if (Filter.Accepts(File))
            Out.Entry(File, FolderPathOf(File), File.ShownName());
        return 0;
    }
    auto* Dir = dynamic_cast<TCustomDirectory*>(Found.Node);
    if (!Dir) {
        PrintError("the volume has no directory tree");
        return 2;
    }
    Out.Folder(*Dir);
    std::fflush(stdout);
    // Nothing live in the root: most often a card that was formatted (or a camera that
    // started a fresh file system); its old files are lost data, which a scan finds.
    if (In == View::Live && Dir == ViewRoot(Drive, View::Live) && Out.TopRows == 0) {
        std::string Again = Args.Positionals[0];
        if (auto O = Args.Value("offset"))
            Again += " --offset " + *O;
        if (Args.Flag("search"))
            Again += Args.Flag("deep") ? " --search --deep" : " --search";
        if (auto V = Args.Value("volume"))
            Again += " --volume " + *V;
        std::fprintf(stderr,
                     "stickmend-cli: the volume holds no files or folders; if the card was formatted, "
                     "'stickmend-cli scan %s' looks for its lost files, and 'stickmend-cli ls %s --deleted' "
                     "lists deleted entries\n",
                     Again.c_str(), Again.c_str());
    }
    return 0;
}

} // namespace stickmend::cli
