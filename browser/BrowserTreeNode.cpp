/*
 * Builds folder-tree items that keep an engine directory and an image number; the icon comes from
 * TreeImage and siblings sort by CompareNames on their captions.
 */
#include "browser/BrowserTreeNode.h"

#include "browser/AppIcons.h"
#include "ui/ListTexts.h"

namespace stickmend {

BrowserTreeNode::BrowserTreeNode(const QString& Caption, int ImageIndex, TCustomDirectory* Node)
    : Data(Node) {
    setText(0, Caption);
    SetImageIndex(ImageIndex);
    setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void BrowserTreeNode::SetImageIndex(int Index) {
    Image = Index;
    setIcon(0, TreeImage(Index));
}

BrowserTreeNode* BrowserTreeNode::ParentNode() const {
    // Null for a top-level item, whose parent() is null.
    return dynamic_cast<BrowserTreeNode*>(parent());
}

bool BrowserTreeNode::operator<(const QTreeWidgetItem& Other) const {
    return CompareNames(text(0).toStdString(), Other.text(0).toStdString()) < 0;
}

} // namespace stickmend
