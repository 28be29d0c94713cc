#pragma once
#include "ui/ListView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stickmend {
class TCustomDirectory;
}

namespace stickmend::cli {

// A folder's file list as a plain collection, filled the way the browser's file list is and
// sorted by the name column in ascending order.
class FolderListing : public ListView {
public:
    class Row : public ListItem {
    public:
        std::string Caption() const override { return Text; }
        void SetCaption(const std::string& T) override { Text = T; }
        int SubItemCount() const override { return int(Subs.size()); }
        std::string SubItem(int I) const override;
        void AddSubItem(const std::string& T) override { Subs.push_back(T); }
        void SetSubItem(int I, const std::string& T) override;
        void SetIcon(const std::string&) override {}
        TNode* Data() const override { return Node; }
        void SetData(TNode* N) override { Node = N; }

        std::string Text;
        std::vector<std::string> Subs;
        TNode* Node = nullptr;
    };

    void AddColumn(const std::string&, int) override {}
    void Clear() override { Rows.clear(); }
    ListItem* AddItem() override;
    int ItemCount() const override { return int(Rows.size()); }
    ListItem* Item(int I) const override { return Rows[I].get(); }
    std::vector<ListItem*> SelectedItems() const override { return {}; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void Sort(TCustomDirectory& Shown) override;
    const FileFilter* Filter() const override { return RowFilter; }
    const FileFilter* RowFilter = nullptr; // not owned

    std::vector<std::unique_ptr<Row>> Rows;

    // Called with each folder and its filled list; false stops the walk.
    using Visitor = std::function<bool(TCustomDirectory& Dir, const FolderListing& List)>;

    // Fills the list of Top and, with Recursive, of every folder below it depth first, each
    // right after the folder that holds it, handing each to Visit. The folders being walked
    // are kept on a list of their own, not on the call stack (a hostile volume can nest
    // folders as deep as it has clusters); a folder whose first cluster was listed already
    // (TCustomDirectory::ContentKey: a damaged entry pointing back up the tree) is not entered again, and a folder's nodes
    // below Top are freed once it and its subfolders are done.
    // Filter (none: every file) leaves files out of the lists, never folders.
    static void Walk(TCustomDirectory& Top, bool Deleted, bool Recursive, const Visitor& Visit,
                     const FileFilter* Filter = nullptr);
};

} // namespace stickmend::cli
