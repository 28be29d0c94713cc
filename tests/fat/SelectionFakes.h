#pragma once
// A list view whose every item is selected, for saving chosen nodes without a window.
#include "ui/ListView.h"

#include <memory>
#include <string>
#include <vector>

namespace stickmend::test {

class FakeItem : public ListItem {
public:
    // The item does not own the node; it only stores the pointer.
    explicit FakeItem(TNode* N) : Node(N) {}
    std::string Caption() const override { return {}; }
    void SetCaption(const std::string&) override {}
    int SubItemCount() const override { return 0; }
    std::string SubItem(int) const override { return {}; }
    void AddSubItem(const std::string&) override {}
    void SetSubItem(int, const std::string&) override {}
    void SetIcon(const std::string&) override {}
    TNode* Data() const override { return Node; }
    void SetData(TNode* N) override { Node = N; }
    TNode* Node;
};

// A list whose every item is selected.
class FakeList : public ListView {
public:
    void Select(TNode* N) { Items.push_back(std::make_unique<FakeItem>(N)); }
    void AddColumn(const std::string&, int) override {}
    void Clear() override { Items.clear(); }
    ListItem* AddItem() override {
        // Items added this way carry no node until SetData is called on them.
        Items.push_back(std::make_unique<FakeItem>(nullptr));
        return Items.back().get();
    }
    int ItemCount() const override { return static_cast<int>(Items.size()); }
    ListItem* Item(int I) const override { return Items[I].get(); }
    std::vector<ListItem*> SelectedItems() const override {
        std::vector<ListItem*> R;
        for (auto& I : Items)
            R.push_back(I.get());
        return R;
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void Sort(TCustomDirectory&) override {}
    std::vector<std::unique_ptr<FakeItem>> Items;
};

} // namespace stickmend::test
