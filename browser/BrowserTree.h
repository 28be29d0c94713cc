#pragma once
#include "ui/TreeView.h"

#include <QTreeWidget>
#include <functional>
#include <string>

namespace stickmend {

class BrowserTreeNode;

// The folder tree of the browser page ("TreeView"): a tree widget that the engine fills
// through the TreeView interface. Nodes carry engine directories; the tree never owns them.
class BrowserTree : public QTreeWidget, public TreeView {
    Q_OBJECT
public:
    explicit BrowserTree(QWidget* Parent = nullptr);

    TreeNode* AddNode(TreeNode* Parent, const std::string& Caption, int ImageIndex,
                      TCustomDirectory* Data) override;
    TCustomDirectory* NodeData(TreeNode* Node) const override;
    void SetHasChildren(TreeNode* Node, bool Value) override;
    void AlphaSort(TreeNode* Node) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void SetCategoryNodes(TreeNode* AllFiles, TreeNode* DeletedFiles, TreeNode* LostFiles,
                          TreeNode* SearchedFiles) override;

    // Receives the four category nodes that BuildTree hands over.
    std::function<void(BrowserTreeNode* AllFiles, BrowserTreeNode* DeletedFiles,
                       BrowserTreeNode* LostFiles, BrowserTreeNode* SearchedFiles)>
        OnCategoryNodes;

    // The highlighted node (the current item); none when no node is current.
    BrowserTreeNode* Selected() const;
    // An accepted in-place edit of a folder node: true when the node takes the text.
    std::function<bool(BrowserTreeNode* Node, const std::string& Text)> OnRename;
    // Starts in-place editing of the selected node; false when it cannot be renamed.
    bool EditSelected();
    static BrowserTreeNode* NodeOf(QTreeWidgetItem* Item);

protected:
    void commitData(QWidget* Editor) override;

private:
    int UpdateDepth = 0;
};

} // namespace stickmend
