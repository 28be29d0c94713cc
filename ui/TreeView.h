#pragma once
#include <string>

namespace stickmend {

class TCustomDirectory;

// A node of the browser's folder tree as the engine sees it. The view's own node type
// derives from it; the engine only passes it back to the view.
class TreeNode {
public:
    virtual ~TreeNode() = default;
};

// The browser's folder tree, as the volume and its directories fill it. Nodes carry a
// directory of the engine; the view never owns it.
class TreeView {
public:
    virtual ~TreeView() = default;

    // Adds a collapsed node without an expansion mark under Parent (none: a root node), with
    // Caption, ImageIndex as its image and selected image, carrying Data.
    virtual TreeNode* AddNode(TreeNode* Parent, const std::string& Caption, int ImageIndex,
                              TCustomDirectory* Data) = 0;
    // The directory the node carries, or none.
    virtual TCustomDirectory* NodeData(TreeNode* Node) const = 0;
    // Shows or hides the node's expansion mark.
    virtual void SetHasChildren(TreeNode* Node, bool Value) = 0;
    // Sorts the node's children by caption, and theirs, recursively.
    virtual void AlphaSort(TreeNode* Node) = 0;
    // Holds the tree's repainting while items change; every Begin is matched by an End.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Hands the four category nodes (All files, Deleted files, Lost files, Searched files)
    // to the browser, which keeps them.
    virtual void SetCategoryNodes(TreeNode* AllFiles, TreeNode* DeletedFiles, TreeNode* LostFiles,
                                  TreeNode* SearchedFiles) = 0;
};

} // namespace stickmend
