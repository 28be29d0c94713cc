// The volume's Save command: what is selected in the file list is saved into a folder that
// the user chooses, with progress in bytes and cancellation.
#include "ui/FolderChooser.h"
#include "ui/ListView.h"
#include "fat/FileFilter.h"
#include "fat/SaveTarget.h"
#include "volume/SaveReport.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <vector>

namespace stickmend {

namespace {

// The category a node lies in: the top of its Parent chain. Search hits are copies whose
// Parent is "Searched Files", so they lie there.
const TCustomDirectory* CategoryOf(TNode* Node) {
    const TCustomDirectory* D = nullptr;
    if (auto* F = dynamic_cast<TCustomFile*>(Node))
        D = F->Parent;
    else
        D = dynamic_cast<TCustomDirectory*>(Node);
    // No chain is longer than the nodes in memory; the bound only guards against a cycle.
    for (int Guard = 0; D && D->Parent && Guard < 1 << 20; ++Guard)
        D = D->Parent;
    return D;
}

// Hides the progress window when the command ends, however it ends; the view enables the
// main window again when the window goes.
struct HideOnExit {
    TStatusDialog& Dialog;
    ~HideOnExit() { Dialog.Hide(); }
};

} // namespace

void TFATdrive::SaveSelected(ListView& List, FolderChooser& Chooser, TStatusDialog& Progress) {
    Chooser.ComboBoxFAT.Clear();
    Chooser.ComboBoxFAT.Add("no FAT (consecutive)");
    for (unsigned K = 1; K <= std::min<unsigned>(NumberOfFATs(), MaxListedFATCopies); ++K)
        Chooser.ComboBoxFAT.Add("FAT " + std::to_string(K));
    Chooser.ComboBoxFAT.Add(FreeClustersText);

    std::vector<TNode*> Selected;
    for (ListItem* Item : List.SelectedItems())
        if (Item && Item->Data())
            Selected.push_back(Item->Data());

    // The list shows the children of the tree's selected node, so the category of a selected
    // item is the category that node lies in. Deleted entries have lost their chains, and
    // lost entries never had one: both views take the clusters as consecutive.
    const TCustomDirectory* Category = Selected.empty() ? nullptr : CategoryOf(Selected.front());
    const bool DeletedMode = Category && Category == DeletedFiles.get();
    const bool LostMode = Category && Category == LostFiles.get();
    const int Listed = ListIndexOfFATChoice(FATCopy, NumberOfFATs());
    Chooser.ComboBoxFAT.ItemIndex = (DeletedMode || LostMode) ? 0 : Listed >= 0 ? Listed : FATCopy;

    if (!Chooser.Execute())
        return;
    // The chooser answers with a list index; an index past the list reads as given (a FAT
    // copy the boot sector does not count).
    const int Choice = FATChoiceOfListIndex(Chooser.FatChoice, NumberOfFATs());
    const uint8_t FATChoice = Choice >= 0 ? static_cast<uint8_t>(Choice) : Chooser.FatChoice;
    // A Linux path is not cut at 255 characters: a shorter path would name another folder.
    std::string Folder = Chooser.Folder;
    if (Folder.empty() || Folder.back() != '/')
        Folder += '/';

    // The list's filter holds for the whole save; the report hears of it once.
    const FileFilter* Filter = List.Filter();
    SaveFilter = Filter && Filter->Active() ? Filter : nullptr;
    struct FilterOff {
        const FileFilter*& Filter;
        ~FilterOff() { Filter = nullptr; }
    } Off{SaveFilter};
    if (SaveFilter && Report)
        Report->Filtered(SaveFilter->Describe());

    Progress.Setup("Save files...", "Saving...", "", "", "", true, true);
    Progress.Show();
    HideOnExit Hide{Progress};

    uint32_t Total = 0; // 32-bit: a selection of 4 GiB or more wraps, as the bar's count does
    for (TNode* Node : Selected) {
        if (Progress.Cancelled)
            break;
        if (auto* F = dynamic_cast<TFATFile*>(Node)) {
            if (!SaveFilter || SaveFilter->Accepts(*F))
                Total += ReadableSize(F->Size);
        } else if (auto* D = dynamic_cast<TFATDirectory*>(Node)) {
            D->ForEachEntry(
                [this, &Progress](TNode& Child, intptr_t UserData) {
                    if (Child.IsDirectory()) {
                        PumpMessages();
                        return !Progress.Cancelled;
                    }
                    if (auto* CF = dynamic_cast<TCustomFile*>(&Child); CF && (!SaveFilter || SaveFilter->Accepts(*CF)))
                        *reinterpret_cast<uint32_t*>(UserData) += ReadableSize(CF->Size);
                    return !Progress.Cancelled;
                },
                DeletedMode, reinterpret_cast<intptr_t>(&Total), true, DeletedMode);
        }
    }
    Progress.MaxProgress = Total;
    Progress.RefreshInterval = 0;

    if (Progress.Cancelled)
        return;
    bool ReplaceFiles = false, ReplaceFolders = false;
    SaveNotes.clear();
    // The summary comes after the progress window has gone, whatever ends the save.
    struct ShowNotes {
        TFATdrive& Drive;
        TStatusDialog& Progress;
        ~ShowNotes() {
            if (Drive.SaveNotes.empty())
                return;
            Progress.Hide();
            ShowMessage("Save", Drive.SaveNotesText(), MessageIcon::Information);
            Drive.SaveNotes.clear();
        }
    } Notes{*this, Progress};
    for (TNode* Node : Selected) {
        bool Result = true;
        if (auto* F = dynamic_cast<TFATFile*>(Node)) {
            if (!SaveFilter || SaveFilter->Accepts(*F))
                Result = SaveFile(*F, Folder, ReplaceFiles, &Progress, FATChoice);
        }
        else if (auto* D = dynamic_cast<TFATDirectory*>(Node)) {
            Result = SaveFolder(*D, Folder, ReplaceFiles, ReplaceFolders, &Progress, FATChoice, true,
                                DeletedMode, DeletedMode);
        }
        if (!Result || Progress.Cancelled)
            break;
    }
    // The save is done when what it wrote is on the disk, whatever ended it: the files kept
    // (a cancelled file is removed) are written out once, at the end.
    SaveTarget::FinishSave(Folder, &Progress);
}

void TFATdrive::NoteSaved(const std::string& Target, const std::string& Note) {
    SaveNotes.emplace_back(Target, Note);
}

std::string TFATdrive::SaveNotesText() const {
    constexpr size_t MaxListed = 20;
    const size_t N = SaveNotes.size();
    std::string Text = N == 1 ? std::string("1 file was saved with bytes that did not come from its own clusters, "
                                            "or was not saved:")
                              : std::to_string(N) + " files were saved with bytes that did not come from their own "
                                                    "clusters, or were not saved:";
    for (size_t I = 0; I < N && I < MaxListed; ++I)
        Text += "\r\n" + SaveNotes[I].first + ": " + SaveNotes[I].second;
    if (N > MaxListed)
        Text += "\r\n... and " + std::to_string(N - MaxListed) + " more";
    return Text;
}

} // namespace stickmend
