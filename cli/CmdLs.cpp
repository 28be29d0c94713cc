// ls SOURCE [PATH] [--deleted] [-r]: the "All files" view, or the "Deleted files" view, of a
// folder, filled and sorted (by name, folders first) the way the browser's file list is.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/EntryOutput.h"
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
        if (Recursive && !Json) {
            std::printf("%s%s:\n", FirstSection ? "" : "\n", BytesToDisplayText(Path).c_str());
            FirstSection = false;
        }
        for (auto& R : Rows->Rows)
            Entry(*R->Node, Path, R->Text);
        return Rows;
    }
};

} // namespace

int CmdLs(const CliArgs& Args) {
    if (Args.Positionals.empty() || Args.Positionals.size() > 2) {
        PrintError("usage: ls SOURCE [PATH] [--deleted] [-r]");
        return 2;
    }
    RunSettings Settings;
    OpenedVolume Volume;
    std::string Error;
    if (!OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TFATdrive& Drive = *Volume.Drive;
    Printer Out;
    Out.Json = Args.Json;
    Out.Recursive = Args.Flag("r");
    Out.Deleted = Args.Flag("deleted");
    auto* Root = dynamic_cast<TFATDirectory*>(Out.Deleted ? Drive.DeletedFiles.get() : Drive.AllFiles.get());
    if (!Root) {
        PrintError("the volume has no directory tree");
        return 2;
    }

    std::vector<std::string> Parts = SplitDisplayPath(Args.Positionals.size() > 1 ? Args.Positionals[1] : "");
    // The path may name the category first ("All Files\DCIM").
    if (!Parts.empty() && SameIgnoringAsciiCase(Parts[0], Root->Name))
        Parts.erase(Parts.begin());
    TFATDirectory* Dir = Root;
    for (size_t I = 0; I < Parts.size(); ++I) {
        TNode* Next = FindShownChild(*Dir, Parts[I], Out.Deleted);
        if (Next && !Next->IsDirectory() && I + 1 == Parts.size()) {
            // A file: its own line.
            Out.Entry(*Next, FolderPathOf(*Next), DisplayName(static_cast<TCustomFile&>(*Next).Name));
            return 0;
        }
        auto* Sub = dynamic_cast<TFATDirectory*>(Next);
        if (!Sub) {
            PrintError("'" + Args.Positionals[1] + "' is not a folder of the " +
                       (Out.Deleted ? "deleted" : "live") + " view");
            return 2;
        }
        Dir = Sub;
    }
    Out.Folder(*Dir);
    return 0;
}

} // namespace stickmend::cli
