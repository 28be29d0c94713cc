// The tree of a FAT volume: its four category nodes, the deleted tree starting at the same
// root as the live one. The list's columns, rows and order are the shared ones
// (volume/BrowserHooks.cpp).
#include "fat/TFATDirectory.h"
#include "fat/TFATdrive.h"
#include "ui/TreeView.h"

namespace stickmend {

void TFATdrive::BuildTree(TreeView& Tree) {
    auto* All = static_cast<TFATDirectory*>(AllFiles.get());
    TreeNode* AllNode = Tree.AddNode(nullptr, "All files", 0, AllFiles.get());
    TreeNode* DeletedNode = Tree.AddNode(nullptr, "Deleted files", 2, DeletedFiles.get());
    TreeNode* LostNode = Tree.AddNode(nullptr, "Lost files", 3, LostFiles.get());
    TreeNode* SearchedNode = Tree.AddNode(nullptr, "Searched files", 4, SearchedFiles.get());
    // The deleted tree starts at the same root, read with its deleted entries.
    Tree.SetHasChildren(AllNode, All && All->HasSubdirOnDisk(false));
    Tree.SetHasChildren(DeletedNode, All && All->HasSubdirOnDisk(true));
    Tree.SetHasChildren(LostNode, LostFiles && LostFiles->HasSubdirectories());
    Tree.SetHasChildren(SearchedNode, SearchedFiles && SearchedFiles->HasSubdirectories());
    Tree.SetCategoryNodes(AllNode, DeletedNode, LostNode, SearchedNode);
}

} // namespace stickmend
