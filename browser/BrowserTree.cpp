/*
 * Shows the folder tree as a QTreeWidget whose items are BrowserTreeNode objects, each carrying
 * the TCustomDirectory it stands for. The engine-facing TreeNode calls (add, sort, set child
 * indicator, update brackets) cast down to those items. In-place renames reach the caller through
 * OnRename, and category nodes are handed on through OnCategoryNodes. BeginUpdate and EndUpdate
 * nest through a counter, so painting resumes only at the outermost EndUpdate.
 */
#include "browser/BrowserTree.h"

#include "browser/BrowserTreeNode.h"
#include "browser/Scaling.h"
#include "browser/SlowClickEdit.h"
#include "fat/DisplayName.h"

#include <QHeaderView>
#include <QLineEdit>

namespace stickmend {

BrowserTree::BrowserTree(QWidget* Parent) : QTreeWidget(Parent) {
    setObjectName(QStringLiteral("TreeView"));
    setAccessibleName(QStringLiteral("Folder tree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(Scaled(this, 19));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    new SlowClickEdit(this);
}

TreeNode* BrowserTree::AddNode(TreeNode* Parent, const std::string& Caption, int ImageIndex,
                               TCustomDirectory* Data) {
    // The caption's stored bytes go through BytesToDisplayText before becoming a QString.
    auto* Node = new BrowserTreeNode(QString::fromStdString(BytesToDisplayText(Caption)), ImageIndex, Data);
    // A null Parent makes the node a top-level item.
    if (auto* Owner = static_cast<BrowserTreeNode*>(Parent)) {
        // Folders may be renamed in place; the four categories may not.
        if (Data)
            Node->setFlags(Node->flags() | Qt::ItemIsEditable);
        Owner->addChild(Node);
    }
    else
        addTopLevelItem(Node);
    return Node;
}

bool BrowserTree::EditSelected() {
    QTreeWidgetItem* Item = currentItem();
    if (!Item || !(Item->flags() & Qt::ItemIsEditable))
        return false;
    editItem(Item, 0);
    return true;
}

void BrowserTree::commitData(QWidget* Editor) {
    auto* Edit = qobject_cast<QLineEdit*>(Editor);
    QTreeWidgetItem* Item = currentItem();
    // Without a line editor, a current item or a rename handler, Qt's default commit applies.
    if (!Edit || !Item || !OnRename) {
        QTreeWidget::commitData(Editor);
        return;
    }
    // An unchanged text skips OnRename, so no rename is attempted.
    if (Edit->text() == Item->text(0))
        return;
    // The caption changes only when the handler accepts; on refusal the item keeps its old text.
    if (OnRename(NodeOf(Item), Edit->text().toStdString()))
        Item->setText(0, Edit->text());
}

TCustomDirectory* BrowserTree::NodeData(TreeNode* Node) const {
    return Node ? static_cast<BrowserTreeNode*>(Node)->Data : nullptr;
}

void BrowserTree::SetHasChildren(TreeNode* Node, bool Value) {
    if (Node)
        static_cast<BrowserTreeNode*>(Node)->setChildIndicatorPolicy(
            Value ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void BrowserTree::AlphaSort(TreeNode* Node) {
    // sortChildren sorts the whole branch below the node.
    if (Node)
        static_cast<BrowserTreeNode*>(Node)->sortChildren(0, Qt::AscendingOrder);
}

void BrowserTree::BeginUpdate() {
    // Only the first of nested BeginUpdate calls turns painting off.
    if (UpdateDepth++ == 0)
        setUpdatesEnabled(false);
}

void BrowserTree::EndUpdate() {
    // An EndUpdate with no open BeginUpdate is ignored, so the counter never goes below zero.
    if (UpdateDepth > 0 && --UpdateDepth == 0)
        setUpdatesEnabled(true);
}

void BrowserTree::SetCategoryNodes(TreeNode* AllFiles, TreeNode* DeletedFiles, TreeNode* LostFiles,
                                   TreeNode* SearchedFiles) {
    // Without a handler the category nodes are not passed on.
    if (OnCategoryNodes)
        OnCategoryNodes(static_cast<BrowserTreeNode*>(AllFiles), static_cast<BrowserTreeNode*>(DeletedFiles),
                        static_cast<BrowserTreeNode*>(LostFiles),
                        static_cast<BrowserTreeNode*>(SearchedFiles));
}

BrowserTreeNode* BrowserTree::Selected() const {
    // The current item, not the selection: a mouse press makes the clicked node current (and
    // the tree change starts) before the view selects it.
    return NodeOf(currentItem());
}

// dynamic_cast gives null for a null item or one that is not a BrowserTreeNode.
BrowserTreeNode* BrowserTree::NodeOf(QTreeWidgetItem* Item) { return dynamic_cast<BrowserTreeNode*>(Item); }

} // namespace stickmend
