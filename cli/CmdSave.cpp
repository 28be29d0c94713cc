// save SOURCE --to DIR [PATH...] [--deleted] [--lost] [--fat N] [--replace ask|all|skip]
//
// The window's Save: the entries named (default: the whole view) are the list's selection,
// DIR is the folder chooser's answer, and the volume's SaveSelected does the rest.
#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "cli/CliProgress.h"
#include "cli/CliSource.h"
#include "cli/InterruptAsCancel.h"
#include "cli/LostScan.h"
#include "cli/OptionRange.h"
#include "cli/RunSettings.h"
#include "cli/ViewPath.h"
#include "ui/ClusterDialog.h"
#include "fat/DisplayName.h"
#include "ui/FolderChooser.h"
#include "ui/ListView.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "ui/MessageBox.h"
#include "sector/TStatusDialog.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace stickmend::cli {

namespace {

class SelectedItem : public ListItem {
public:
    explicit SelectedItem(TNode* N) : Node(N) {}
    std::string Caption() const override { return {}; }
    void SetCaption(const std::string&) override {}
    int SubItemCount() const override { return 0; }
    std::string SubItem(int) const override { return {}; }
    void AddSubItem(const std::string&) override {}
    void SetSubItem(int, const std::string&) override {}
    void SetIcon(const std::string&) override {}
    TNode* Data() const override { return Node; }
    void SetData(TNode* N) override { Node = N; }

private:
    TNode* Node;
};

// The entries named on the command line, as a list whose items are all selected.
class Selection : public ListView {
public:
    void Add(TNode* Node) { Items.push_back(std::make_unique<SelectedItem>(Node)); }
    void AddColumn(const std::string&, int) override {}
    void Clear() override { Items.clear(); }
    ListItem* AddItem() override {
        Items.push_back(std::make_unique<SelectedItem>(nullptr));
        return Items.back().get();
    }
    int ItemCount() const override { return static_cast<int>(Items.size()); }
    ListItem* Item(int Index) const override { return Items.at(static_cast<size_t>(Index)).get(); }
    std::vector<ListItem*> SelectedItems() const override {
        std::vector<ListItem*> R;
        for (const auto& I : Items)
            R.push_back(I.get());
        return R;
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void Sort(TCustomDirectory&) override {}

private:
    std::vector<std::unique_ptr<SelectedItem>> Items;
};

// --to and --fat as the folder chooser's answer.
class OptionChooser : public FolderChooser {
public:
    std::string Target;
    int ForcedChoice = -1; // --fat N, or -1 for the preselected entry
    bool Execute() override {
        FatChoice = static_cast<uint8_t>(ForcedChoice >= 0 ? ForcedChoice : ComboBoxFAT.ItemIndex);
        Folder = Target;
        return true;
    }
};

// The CLI's boxes during a save: the replace questions follow --replace, everything else
// goes to the terminal box. A warning or an error shown means the save is incomplete.
class SaveBoxes : public MessageBox {
public:
    SaveBoxes(MessageBox* Inner, std::string Replace, CliProgress& Bar)
        : Inner(Inner), Replace(std::move(Replace)), Bar(Bar) {}
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override {
        if (Buttons == MessageButtons::YesNoAll && Replace != "ask") {
            if (Replace == "all")
                return MessageResult::All;
            // skip: an existing file is left as it is; an existing folder is entered, and its
            // files are asked about (and skipped) one by one.
            const bool Folder = Text.rfind("The have same name folder", 0) == 0;
            ++Skipped;
            return Folder ? MessageResult::Cancel : MessageResult::No;
        }
        if (Icon == MessageIcon::Warning || Icon == MessageIcon::Error)
            Failed = true;
        Bar.Clear();
        return Inner ? Inner->Show(Caption, Text, Icon, Buttons) : MessageResult::Ok;
    }
    bool Failed = false;
    unsigned Skipped = 0;

private:
    MessageBox* Inner;
    std::string Replace;
    CliProgress& Bar;
};

// The node at a display path under Root, reading folders on the way in the view's mode. An
// exact name wins over one that differs only in ASCII letter case.
TNode* Resolve(TFATDirectory& Root, const std::string& Path, bool WithDeleted) {
    TNode* Node = &Root;
    for (const std::string& Part : SplitDisplayPath(Path)) {
        auto* Dir = dynamic_cast<TFATDirectory*>(Node);
        if (!Dir)
            return nullptr;
        Node = FindShownChild(*Dir, Part, WithDeleted);
        if (!Node)
            return nullptr;
    }
    return Node;
}

} // namespace

int CmdSave(const CliArgs& Args) {
    auto To = Args.Value("to");
    if (Args.Positionals.empty() || !To || To->empty()) {
        PrintError("usage: save SOURCE --to DIR [PATH...] [--deleted] [--lost] [--fat N] [--replace ask|all|skip]");
        return 2;
    }
    const bool Deleted = Args.Flag("deleted"), Lost = Args.Flag("lost");
    if (Deleted && Lost) {
        PrintError("--deleted and --lost choose different views; give one of them");
        return 2;
    }
    std::string Replace = Args.Value("replace").value_or("ask");
    if (Replace != "ask" && Replace != "all" && Replace != "skip") {
        PrintError("--replace takes ask, all or skip");
        return 2;
    }
    // Without a terminal nobody can answer: an existing file is then left as it is.
    if (Replace == "ask" && !(isatty(0) && isatty(2)))
        Replace = "skip";
    std::string Error;
    unsigned long long Fat = 0;
    const bool FatGiven = Args.Value("fat").has_value();
    if (FatGiven && !Args.UnsignedValue("fat", Fat, Error)) {
        PrintError(Error);
        return 2;
    }

    std::error_code Ec;
    std::filesystem::path Target = std::filesystem::absolute(*To, Ec);
    if (!Ec && !std::filesystem::is_directory(Target, Ec))
        std::filesystem::create_directories(Target, Ec);
    if (Ec || !std::filesystem::is_directory(Target)) {
        PrintError("cannot use '" + *To + "' as the target folder" + (Ec ? ": " + Ec.message() : ""));
        return 2;
    }

    RunSettings Settings;
    OpenedVolume Volume;
    if (!OpenVolume(Args, Volume, Error)) {
        PrintError(Error);
        return 2;
    }
    TFATdrive& Drive = *Volume.Drive;
    if (FatGiven && Fat > Drive.NumberOfFATs()) {
        PrintError("--fat " + std::to_string(Fat) + ": the volume has " +
                   std::to_string(Drive.NumberOfFATs()) + " FAT copies (0 takes consecutive clusters)");
        return 2;
    }

    TStatusDialog Progress;
    CliProgress Bar(Args.Quiet);
    Progress.SetView(&Bar);
    InterruptAsCancel Interrupt(Progress);

    auto* Root = static_cast<TFATDirectory*>(Deleted ? Drive.DeletedFiles.get()
                                             : Lost   ? Drive.LostFiles.get()
                                                      : Drive.AllFiles.get());
    if (Lost) {
        OptionRange Range;
        LimitRangeToSource(Range, Volume, Args.Quiet);
        if (!RunLostScan(Volume, Range, Progress) || Interrupt.Seen()) {
            PrintError("cancelled");
            return 130;
        }
    } else if (!Root->Children) {
        Root->ReadDirectory(Deleted, true);
    }

    Selection List;
    if (Args.Positionals.size() > 1) {
        for (size_t I = 1; I < Args.Positionals.size(); ++I) {
            TNode* Node = Resolve(*Root, Args.Positionals[I], Deleted);
            if (!Node || Node == Root) {
                PrintError("'" + Args.Positionals[I] + "' is not an entry of the " +
                           (Deleted ? "deleted" : Lost ? "lost" : "live") + " view");
                return 2;
            }
            List.Add(Node);
        }
    } else if (Root->Children) {
        for (auto& Child : *Root->Children)
            List.Add(Child.get());
    }
    if (List.ItemCount() == 0) {
        if (!Args.Quiet)
            std::fprintf(stderr, "nothing to save\n");
        return 0;
    }

    OptionChooser Chooser;
    Chooser.Target = Target.string();
    Chooser.ForcedChoice = FatGiven ? static_cast<int>(Fat) : -1;
    auto* Terminal = dynamic_cast<CliMessageBox*>(GetMessageBox());
    MessageBox* Previous = GetMessageBox();
    SaveBoxes Boxes(Previous, Replace, Bar);
    SetMessageBox(&Boxes);
    Drive.SaveSelected(List, Chooser, Progress);
    SetMessageBox(Previous);
    Bar.Clear();

    if (Interrupt.Seen() || Progress.Cancelled) {
        PrintError("cancelled; the file being written was removed");
        return 130;
    }
    if (!Args.Quiet) {
        std::fprintf(stderr, "saved %u bytes into %s", Progress.ProgressCount(), Chooser.Folder.c_str());
        if (Boxes.Skipped)
            std::fprintf(stderr, " (%u existing entries left as they were)", Boxes.Skipped);
        std::fputc('\n', stderr);
    }
    const bool ReadErrors = Terminal && Terminal->ReadErrorSeen;
    return Boxes.Failed || ReadErrors ? 1 : 0;
}

} // namespace stickmend::cli
