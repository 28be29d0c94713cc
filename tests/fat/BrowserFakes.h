#pragma once
// Scripted stand-ins for the browser's tree view, file list and find dialog.
#include "ui/FindDialog.h"
#include "ui/ListTexts.h"
#include "ui/ListView.h"
#include "volume/TCustomDirectory.h"
#include "ui/TreeView.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

// Parent is null for a category root. HasChildren records the last SetHasChildren value, the
// expand marker a real tree would draw.
struct FakeTreeNode : TreeNode {
    FakeTreeNode* Parent = nullptr;
    std::string Caption;
    int Image = -1;
    TCustomDirectory* Data = nullptr;
    bool HasChildren = false;
    std::vector<FakeTreeNode*> Children;
};

class FakeTreeView : public TreeView {
public:
    // Parent must be null or a node made by this view, because it is cast to FakeTreeNode
    // unchecked. The new node goes to the end of its parent's Children, or of Roots, so the order
    // of calls is kept until AlphaSort.
    TreeNode* AddNode(TreeNode* Parent, const std::string& Caption, int ImageIndex,
                      TCustomDirectory* Data) override {
        auto N = std::make_unique<FakeTreeNode>();
        N->Parent = static_cast<FakeTreeNode*>(Parent);
        N->Caption = Caption;
        N->Image = ImageIndex;
        N->Data = Data;
        // The raw pointer is taken before the move, because N is empty afterwards.
        FakeTreeNode* Raw = N.get();
        if (Raw->Parent)
            Raw->Parent->Children.push_back(Raw);
        else
            Roots.push_back(Raw);
        Nodes.push_back(std::move(N));
        return Raw;
    }
    // A null node gives null data rather than failing, so callers can pass an unselected node.
    TCustomDirectory* NodeData(TreeNode* Node) const override {
        return Node ? static_cast<FakeTreeNode*>(Node)->Data : nullptr;
    }
    void SetHasChildren(TreeNode* Node, bool Value) override { static_cast<FakeTreeNode*>(Node)->HasChildren = Value; }
    // Sorts the whole subtree below Node, not only its direct children; Node must not be null.
    void AlphaSort(TreeNode* Node) override { Sort(static_cast<FakeTreeNode*>(Node)); }
    void BeginUpdate() override { ++Updates; }
    void EndUpdate() override { --Updates; }
    void SetCategoryNodes(TreeNode* A, TreeNode* D, TreeNode* L, TreeNode* S) override {
        Categories = {A, D, L, S};
    }

    // Lists only the direct children, in their current order.
    static std::vector<std::string> Captions(const FakeTreeNode* N) {
        std::vector<std::string> Out;
        for (auto* C : N->Children)
            Out.push_back(C->Caption);
        return Out;
    }

    std::vector<std::unique_ptr<FakeTreeNode>> Nodes;
    std::vector<FakeTreeNode*> Roots;
    std::vector<TreeNode*> Categories;
    int Updates = 0;

private:
    static void Sort(FakeTreeNode* N) {
        // The sort is stable, so two captions that CompareNames finds equal keep the order in
        // which they were added.
        std::stable_sort(N->Children.begin(), N->Children.end(),
                         [](auto* A, auto* B) { return CompareNames(A->Caption, B->Caption) < 0; });
        for (auto* C : N->Children)
            Sort(C);
    }
};

class FakeListItem : public ListItem {
public:
    std::string Caption() const override { return Text; }
    void SetCaption(const std::string& T) override { Text = T; }
    int SubItemCount() const override { return int(Subs.size()); }
    // An index outside the sub-items gives an empty string instead of failing, so tests can read
    // columns that were never filled.
    std::string SubItem(int Index) const override {
        return Index >= 0 && Index < int(Subs.size()) ? Subs[Index] : std::string();
    }
    void AddSubItem(const std::string& T) override { Subs.push_back(T); }
    void SetSubItem(int Index, const std::string& T) override {
        // The list grows with empty strings as needed: SetSubItem(3, "x") on an item with no
        // sub-items leaves four entries, the first three empty.
        if (Index >= int(Subs.size()))
            Subs.resize(Index + 1);
        Subs[Index] = T;
    }
    void SetIcon(const std::string& Key) override { Icon = Key; }
    TNode* Data() const override { return Node; }
    void SetData(TNode* N) override { Node = N; }

    std::string Text, Icon;
    std::vector<std::string> Subs;
    TNode* Node = nullptr;
};

// Sorts as the browser's compare event does: the shown directory's CompareItems with the sort
// column, negated for descending order; a stable sort so that equal rows keep their order.
class FakeListView : public ListView {
public:
    void AddColumn(const std::string& Caption, int Width) override { Columns.push_back({Caption, Width}); }
    void Clear() override {
        Items.clear();
        ++Clears;
    }
    ListItem* AddItem() override {
        Items.push_back(std::make_unique<FakeListItem>());
        return Items.back().get();
    }
    int ItemCount() const override { return int(Items.size()); }
    ListItem* Item(int Index) const override { return Items[Index].get(); }
    // No row is ever selected in this fake.
    std::vector<ListItem*> SelectedItems() const override { return {}; }
    void BeginUpdate() override { ++Updates; }
    void EndUpdate() override { --Updates; }
    void BeginListUpdate() override { ++ListUpdates; }
    void EndListUpdate() override { --ListUpdates; }
    void Sort(TCustomDirectory& Shown) override {
        ++Sorts;
        std::stable_sort(Items.begin(), Items.end(), [&](const auto& A, const auto& B) {
            int R = Shown.CompareItems(*A, *B, SortColumn);
            // Negating flips the order: R = -1 with Descending becomes 1, so A goes after B. A
            // result of 0 stays 0, so equal rows keep their order in both directions.
            return (Descending ? -R : R) < 0;
        });
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> Out;
        for (auto& I : Items)
            Out.push_back(I->Text);
        return Out;
    }
    // Gives the first row whose caption matches, or nullptr when there is none.
    FakeListItem* ByCaption(const std::string& C) const {
        for (auto& I : Items)
            if (I->Text == C)
                return I.get();
        return nullptr;
    }

    std::vector<std::pair<std::string, int>> Columns;
    std::vector<std::unique_ptr<FakeListItem>> Items;
    int SortColumn = 0;
    bool Descending = false;
    int Updates = 0, ListUpdates = 0, Clears = 0, Sorts = 0;
};

class FakeFindDialog : public FindDialog {
public:
    // Setting Start to false stands for the user closing the dialog without starting a search.
    bool Execute() override { return Start; }
    std::string Pattern() const override { return ThePattern; }
    void AddFound(const std::string& Name) override {
        Found.push_back(Name);
        // A CancelAfter of 0 turns this off. With CancelAfter = 2, the second find sets Cancel,
        // and nothing here ever clears it again.
        if (CancelAfter > 0 && int(Found.size()) >= CancelAfter)
            Cancel = true;
    }
    void SetLabelScanning(const std::string& Text) override { Scanned.push_back(Text); }
    bool CancelRequested() const override { return Cancel; }
    void Hide() override { Hidden = true; }

    bool Start = true;
    std::string ThePattern = "*";
    std::vector<std::string> Found, Scanned;
    bool Cancel = false;
    int CancelAfter = 0;
    bool Hidden = false;
};

} // namespace stickmend::test
