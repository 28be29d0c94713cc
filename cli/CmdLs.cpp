// ls SOURCE [PATH] [--deleted | --lost] [-r] [--fat N|free]: the "All files" view, the "Deleted files" view or
// (after a scan) the "Lost files" view of a folder, filled and sorted (by name, folders first)
// the way the browser's file list is. PATH may start with the view's name, as find prints it.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/EntryOutput.h"
#include "cli/FatOption.h"
#include "cli/LostScan.h"
#include "cli/RunSettings.h"
#include "cli/ViewPath.h"
#include "fat/DisplayName.h"
#include "ui/ListView.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

namespace stickmend::cli {

namespace {

class Row : public ListItem {
public:
    std::string Caption() const override { return Text; }
    void SetCaption(const std::string& T) override { Text = T; }
    int SubItemCount() const override { return int(Subs.size()); }
    std::string SubItem(int I) const override { return I >= 0 && I < int(Subs.size()) ? Subs[I] : std::string(); }
    void AddSubItem(const std::string& T) override { Subs.push_back(T); }
    void SetSubItem(int I, const std::string& T) override {
        if (I >= int(Subs.size()))
            Subs.resize(I + 1);
        Subs[I] = T;
    }
    void SetIcon(const std::string&) override {}
    TNode* Data() const override { return Node; }
    void SetData(TNode* N) override { Node = N; }

    std::string Text;
    std::vector<std::string> Subs;
    TNode* Node = nullptr;
};

// The file list as a plain collection, sorted by the name column in ascending order.
class Listing : public ListView {
public:
    void AddColumn(const std::string&, int) override {}
    void Clear() override { Rows.clear(); }
    ListItem* AddItem() override {
        Rows.push_back(std::make_unique<Row>());
        return Rows.back().get();
    }
    int ItemCount() const override { return int(Rows.size()); }
    ListItem* Item(int I) const override { return Rows[I].get(); }
    std::vector<ListItem*> SelectedItems() const override { return {}; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void Sort(TCustomDirectory& Shown) override {
        std::stable_sort(Rows.begin(), Rows.end(),
                         [&](const auto& A, const auto& B) { return Shown.CompareItems(*A, *B, 0) < 0; });
    }
    std::vector<std::unique_ptr<Row>> Rows;
};

struct Printer {
    bool Json = false;
    bool Recursive = false;
    bool Deleted = false;
    std::unordered_set<uint32_t> Entered;
    bool FirstSection = true;
    size_t TopRows = 0; // entries of the folder asked for

    void Entry(const TNode& Node, const std::string& Path, const std::string& Caption) {
        if (Json)
            std::printf("%s\n", EntryJson(Path, Node).c_str());
        else
            std::printf("%s\n", EntryText(Node, Caption).c_str());
    }

    // Lists Dir and, with Recursive, every folder below it depth first, each right after
    // the folder that holds it. The folders being listed are kept on a list of their own,
    // not on the call stack (a hostile volume can nest folders as deep as it has clusters),
    // and a folder's nodes are freed once it and its subfolders are printed.
    void Folder(TFATDirectory& Top) {
        struct Frame {
            TFATDirectory* Dir;
            std::unique_ptr<Listing> List;
            size_t Next = 0;
        };
        std::vector<Frame> Stack;
        Stack.push_back({&Top, List(Top)});
        while (!Stack.empty()) {
            Frame& F = Stack.back();
            if (!Recursive || F.Next >= F.List->Rows.size()) {
                if (F.Dir != &Top)
                    F.Dir->Children.reset();
                Stack.pop_back();
                continue;
            }
            auto* Sub = dynamic_cast<TFATDirectory*>(F.List->Rows[F.Next++]->Node);
            // A folder already listed (a damaged entry pointing back up the tree) is not
            // entered again.
            if (!Sub || (Sub->FirstCluster >= 2 && Entered.count(Sub->FirstCluster)))
                continue;
            Stack.push_back({Sub, List(*Sub)});
        }
    }

    // Fills and prints the list of one folder.
    std::unique_ptr<Listing> List(TFATDirectory& Dir) {
        if (Dir.FirstCluster >= 2)
            Entered.insert(Dir.FirstCluster);
        auto Rows = std::make_unique<Listing>();
        Dir.FillListView(*Rows, Deleted);
        const std::string Path = Dir.GetPath(nullptr);
        if (FirstSection)
            TopRows = Rows->Rows.size();
        if (Recursive && !Json)
            std::printf("%s%s:\n", FirstSection ? "" : "\n", ShownText(Path).c_str());
        FirstSection = false;
        for (auto& R : Rows->Rows)
            Entry(*R->Node, Path, R->Text);
        return Rows;
    }
};

} // namespace

int CmdLs(const CliArgs& Args) {
    if (Args.Positionals.empty() || Args.Positionals.size() > 2) {
        PrintError("usage: ls SOURCE [PATH] [--deleted | --lost] [-r] [--fat N|free]");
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
    if (!Fat.Parse(Args, Error) || !OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TFATdrive& Drive = *Volume.Drive;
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
    if (In == View::Deleted)
        Drive.FATCopy = Fat.DeletedViewChoice();
    else if (Fat.Choice())
        Drive.FATCopy = *Fat.Choice();
    if (In == View::Lost && !ScanForLostView(Volume, Args.Quiet)) {
        PrintError("cancelled");
        return 130;
    }
    ResolvedPath Found = ResolvePath(Drive, Path, In);
    if (!Found.Node) {
        PrintError(Found.Error);
        return 2;
    }
    Printer Out;
    Out.Json = Args.Json;
    Out.Recursive = Args.Flag("r");
    Out.Deleted = In == View::Deleted;
    if (!Out.Json)
        std::printf("%s\n", EntryHeader("NAME").c_str());
    if (!Found.Node->IsDirectory()) {
        auto& File = static_cast<TCustomFile&>(*Found.Node);
        Out.Entry(File, FolderPathOf(File), DisplayName(File.Name));
        return 0;
    }
    auto* Dir = dynamic_cast<TFATDirectory*>(Found.Node);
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
