/*
 * Backs the browser's list interface with plain rows, so that folders can be listed and walked
 * without a window. Walk keeps an explicit stack of frames, each holding a folder, its filled
 * listing and the index of the next row to try as a subfolder.
 */
#include "cli/FolderListing.h"

#include "volume/TCustomDirectory.h"

#include <algorithm>
#include <unordered_set>

namespace stickmend::cli {

std::string FolderListing::Row::SubItem(int I) const {
    // An index outside the stored sub-items gives an empty string rather than failing.
    return I >= 0 && I < int(Subs.size()) ? Subs[I] : std::string();
}

void FolderListing::Row::SetSubItem(int I, const std::string& T) {
    if (I < 0)
        return;
    // Growing fills any gap with empty strings: SetSubItem(3) on a row with one sub-item leaves
    // four, where the middle two are empty.
    if (I >= int(Subs.size()))
        Subs.resize(I + 1);
    Subs[I] = T;
}

ListItem* FolderListing::AddItem() {
    Rows.push_back(std::make_unique<Row>());
    return Rows.back().get();
}

void FolderListing::Sort(TCustomDirectory& Shown) {
    // The stable sort keeps rows whose names compare equal in the order the fill added them.
    std::stable_sort(Rows.begin(), Rows.end(),
                     [&](const auto& A, const auto& B) { return Shown.CompareItems(*A, *B, 0) < 0; });
}

void FolderListing::Walk(TCustomDirectory& Top, bool Deleted, bool Recursive, const Visitor& Visit,
                         const FileFilter* Filter) {
    struct Frame {
        TCustomDirectory* Dir;
        std::unique_ptr<FolderListing> List;
        size_t Next = 0;
        bool Read = false; // its children were read for the listing (else the scan made them)
    };
    std::unordered_set<uint64_t> Entered;
    bool Stopped = false;
    auto List = [&](TCustomDirectory& Dir) {
        uint64_t Key = 0;
        // The key is recorded before the folder is listed, so a child whose key points back to
        // this folder is skipped.
        if (Dir.ContentKey(Key))
            Entered.insert(Key);
        auto Rows = std::make_unique<FolderListing>();
        Rows->RowFilter = Filter;
        Dir.FillListView(*Rows, Deleted);
        if (!Visit(Dir, *Rows))
            Stopped = true;
        return Rows;
    };
    std::vector<Frame> Stack;
    // Top is pushed with Read false, so its children are never freed by the walk.
    Stack.push_back({&Top, List(Top), 0, false});
    while (!Stack.empty() && !Stopped) {
        Frame& F = Stack.back();
        // Without Recursive, Top is popped right after its own visit.
        if (!Recursive || F.Next >= F.List->Rows.size()) {
            // Only children read for this walk are freed; those a scan made stay.
            if (F.Dir != &Top && F.Read)
                F.Dir->Children.reset();
            Stack.pop_back();
            continue;
        }
        // Rows whose node is not a folder give null and are skipped.
        auto* Sub = dynamic_cast<TCustomDirectory*>(F.List->Rows[F.Next++]->Node);
        uint64_t Key = 0;
        if (!Sub || (Sub->ContentKey(Key) && Entered.count(Key)))
            continue;
        // This is taken before List(*Sub) runs, since listing can fill Children.
        const bool Read = !Sub->Children;
        Stack.push_back({Sub, List(*Sub), 0, Read});
    }
}

} // namespace stickmend::cli
