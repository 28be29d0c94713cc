// find SOURCE PATTERN [--scan]: the volume's search with the find dialog's rules, over the
// deleted entries, the lost ones (after --scan) and the live ones; one line per hit, in the
// order found, with the folder where the hit lies: a path that ls and save take back.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/EntryOutput.h"
#include "cli/FilterOptions.h"
#include "cli/LostScan.h"
#include "cli/RunSettings.h"
#include "cli/ViewPath.h"
#include "ui/FindDialog.h"
#include "fat/Wildcard.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"

#include <cstdio>

namespace stickmend::cli {

namespace {

// The find dialog with the pattern given on the command line: the search starts at once.
class CliFind : public FindDialog {
public:
    CliFind(std::string Typed, bool Json, const FileFilter& Filter)
        : Prepared(PrepareFindPattern(Typed)), Json(Json), Filter(Filter) {}
    bool Execute() override { return true; }
    std::string Pattern() const override { return Prepared; }
    void AddFound(const std::string&) override { ++Hits; }
    void SetLabelScanning(const std::string&) override {}
    bool CancelRequested() const override { return false; }
    void Hide() override {}
    void FoundNode(const TNode& Node) override {
        // A filter asks for files: folders are left out with the files it does not accept.
        if (Filter.Active() && (Node.IsDirectory() || !Filter.Accepts(Node)))
            return;
        std::string Path = FolderPathOf(Node);
        if (Json) {
            std::printf("%s\n", EntryJson(Path, Node).c_str());
        } else {
            std::printf("%s\n", EntryText(Node, Path + "\\" + ShownNameOf(Node)).c_str());
        }
    }
    unsigned Hits = 0;

private:
    std::string Prepared;
    bool Json;
    FileFilter Filter;
};

} // namespace

int CmdFind(const CliArgs& Args) {
    if (Args.Positionals.size() != 2) {
        PrintError("usage: find SOURCE PATTERN [--scan] [FILTER]");
        return 2;
    }
    RunSettings Settings;
    OpenedVolume Volume;
    std::string Error;
    FileFilter Filter;
    if (!ParseFilterOptions(Args, Filter, Error) || !OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TCustomDrive& Drive = *Volume.Drive;
    if (Args.Flag("scan") && !ScanForLostView(Volume, Args.Quiet)) {
        PrintError("cancelled");
        return 130;
    }
    if (!Args.Json)
        std::printf("%s\n", EntryHeader("PATH").c_str());
    CliFind Dialog(Args.Positionals[1], Args.Json, Filter);
    Drive.FindFiles(Dialog);
    return 0;
}

} // namespace stickmend::cli
