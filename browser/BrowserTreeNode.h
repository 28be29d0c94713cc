#pragma once
#include "ui/TreeView.h"

#include <QTreeWidgetItem>

namespace stickmend {

class TCustomDirectory;

// A node of the folder tree: a tree item that carries an engine directory (not owned) and
// the number of its image in the tree's image list.
class BrowserTreeNode : public QTreeWidgetItem, public TreeNode {
public:
    BrowserTreeNode(const QString& Caption, int ImageIndex, TCustomDirectory* Data);

    TCustomDirectory* Data = nullptr;
    int ImageIndex() const { return Image; }
    // Sets the image (also used while selected).
    void SetImageIndex(int Index);
    BrowserTreeNode* ParentNode() const;

    // Orders siblings by caption as the engine orders names (letters without regard to case).
    bool operator<(const QTreeWidgetItem& Other) const override;

private:
    int Image = -1;
};

} // namespace stickmend
