// The volume's search: walks the categories and keeps copies of the entries whose display
// name matches the find dialog's pattern under "Searched Files".
#include "fat/DisplayName.h"
#include "ui/FindDialog.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "fat/Wildcard.h"
#include "sector/SystemHelpers.h"
#include "sector/TickClock.h"

namespace stickmend {

namespace {

constexpr int ScanningPathLimit = 30;

// UserData: 1 during the walk of "Deleted Files", where only deleted folders are hits.
bool SearchEntry(TNode& Node, intptr_t UserData, FindDialog& Dialog, TFATDirectory& Searched) {
    // Cancel stops the walk before the next entry is looked at.
    if (Dialog.CancelRequested())
        return false;
    const std::string Pattern = Dialog.Pattern();
    if (auto* File = dynamic_cast<TCustomFile*>(&Node)) {
        Dialog.SetLabelScanning(ShortenPath(File->GetPath(nullptr), ScanningPathLimit));
        const std::string Shown = DisplayName(File->Name);
        if (MatchesWildcard(Shown, Pattern)) {
            Dialog.AddFound(Shown);
            Dialog.FoundNode(*File);
            auto Copy = std::make_unique<TFATFile>();
            File->AssignTo(*Copy);
            Copy->Parent = &Searched;
            Searched.Children->push_back(std::move(Copy));
            PumpMessages();
        }
    } else if (auto* Dir = dynamic_cast<TCustomDirectory*>(&Node)) {
        Dialog.SetLabelScanning(ShortenPath(Dir->GetPath(nullptr), ScanningPathLimit));
        if (UserData == 0 || (Dir->Kind & 1)) {
            const std::string Shown = DisplayName(Dir->Name);
            if (MatchesWildcard(Shown, Pattern)) {
                Dialog.AddFound(Shown);
                Dialog.FoundNode(*Dir);
                auto Copy = std::make_unique<TFATDirectory>();
                Dir->AssignTo(*Copy);
                Copy->Parent = &Searched;
                Copy->Children.reset(); // found folders are read again when opened
                // The copy has no tree nodes of its own yet: an original already expanded in
                // another tree must not make the copy's node refuse to expand.
                Copy->Expanded = 0;
                Searched.Children->push_back(std::move(Copy));
            }
        }
        PumpMessages();
    }
    return !Dialog.CancelRequested();
}

} // namespace

bool TFATdrive::FindFiles(FindDialog& Dialog) {
    if (!Dialog.Execute())
        return false;
    auto* Searched = dynamic_cast<TFATDirectory*>(SearchedFiles.get());
    if (Searched) {
        Searched->Clear();
        if (!Searched->Children)
            Searched->Children = std::make_unique<NodeList>();
        Searched->Expanded = 0;
        EntryCallback Callback = [&](TNode& Node, intptr_t UserData) {
            return SearchEntry(Node, UserData, Dialog, *Searched);
        };
        // Every walk runs, also after the one before it was stopped.
        if (auto* Deleted = dynamic_cast<TFATDirectory*>(DeletedFiles.get()))
            Deleted->ForEachEntry(Callback, true, 1, true, true);
        if (auto* Lost = dynamic_cast<TFATDirectory*>(LostFiles.get()))
            Lost->ForEachEntry(Callback, false, 0, true, false);
        if (auto* All = dynamic_cast<TFATDirectory*>(AllFiles.get()))
            All->ForEachEntry(Callback, false, 0, true, false);
    }
    Dialog.Hide();
    return true;
}

} // namespace stickmend
