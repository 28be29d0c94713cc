// The browser hooks every volume type shares: the file list's columns, rows and sort order,
// and the tree's folder nodes, filled from the nodes' fields and names.
#include "sector/SystemHelpers.h"
#include "ui/ListTexts.h"
#include "ui/ListView.h"
#include "ui/MessageBox.h"
#include "ui/TreeView.h"
#include "volume/FileFilter.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"

#include <exception>

namespace stickmend {

namespace {

// A sub-item of the size column: an empty text counts as 0, and so does a text that is not a
// decimal number.
uint64_t DecimalValue(const std::string& Text) {
    if (Text.empty())
        return 0;
    uint64_t Value = 0;
    for (char C : Text) {
        if (C < '0' || C > '9')
            return 0;
        Value = Value * 10 + uint64_t(C - '0');
        if (Value > 0xFFFFFFFFull * 16)
            return 0;
    }
    return Value;
}

template <typename T> int Order(const T& A, const T& B) { return A < B ? -1 : B < A ? 1 : 0; }

// The column texts of an item: 0 the caption, c >= 1 sub-item c - 1.
std::string ColumnText(const ListItem& Item, int Column) {
    return Column == 0 ? Item.Caption() : Item.SubItem(Column - 1);
}

std::string ShownNameOf(const TNode& Node, bool IsFolder) {
    return IsFolder ? static_cast<const TCustomDirectory&>(Node).ShownName()
                    : static_cast<const TCustomFile&>(Node).ShownName();
}

void FillRow(ListItem& Item, TNode& Node, bool IsFolder) {
    std::string TypeName;
    const std::string Name = ShownNameOf(Node, IsFolder);
    Item.SetIcon(GetFileTypeInfo(Name, IsFolder ? FileAttributeDirectory : FileAttributeNormal, TypeName));
    Item.SetCaption(Name);
    Item.AddSubItem(SizeText(Node));
    Item.AddSubItem(DateText(Node));
    Item.AddSubItem(StatusText(Node));
    Item.AddSubItem(TypeName);
    Item.SetData(&Node);
}

} // namespace

void TCustomDrive::BuildTree(TreeView& Tree) {
    // A drive opened again, perhaps with another reading choice, reads its folders afresh.
    for (TCustomDirectory* Category : {AllFiles.get(), DeletedFiles.get()})
        if (Category)
            Category->Unread();
    TreeNode* AllNode = Tree.AddNode(nullptr, "All files", 0, AllFiles.get());
    TreeNode* DeletedNode = Tree.AddNode(nullptr, "Deleted files", 2, DeletedFiles.get());
    TreeNode* LostNode = Tree.AddNode(nullptr, "Lost files", 3, LostFiles.get());
    TreeNode* SearchedNode = Tree.AddNode(nullptr, "Searched files", 4, SearchedFiles.get());
    TCustomDirectory* DeletedRoot = DeletedTreeRoot();
    Tree.SetHasChildren(AllNode, AllFiles && AllFiles->HasSubdirOnDisk(false));
    Tree.SetHasChildren(DeletedNode, DeletedRoot && DeletedRoot->HasSubdirOnDisk(true));
    Tree.SetHasChildren(LostNode, LostFiles && LostFiles->HasSubdirectories());
    Tree.SetHasChildren(SearchedNode, SearchedFiles && SearchedFiles->HasSubdirectories());
    Tree.SetCategoryNodes(AllNode, DeletedNode, LostNode, SearchedNode);
}

void TCustomDrive::SetupColumns(ListView& List) {
    List.AddColumn("File Name", 150);
    List.AddColumn("Size", 60);
    List.AddColumn("Modified date", 100);
    List.AddColumn("Status", 60);
    List.AddColumn("Type", 100);
}

void TCustomDirectory::ExpandNode(TreeView& Tree, TreeNode* Node, bool DeletedMode) {
    if (!Node || !Tree.NodeData(Node) || Expanded)
        return;
    Tree.BeginUpdate();
    try {
        if (!Children)
            ReadDirectory(DeletedMode, true);
        if (Children) {
            for (auto& Child : *Children) {
                auto* Sub = dynamic_cast<TCustomDirectory*>(Child.get());
                if (!Sub)
                    continue;
                // Deleted folders show the marker text; live ones their stored name.
                const std::string Caption = (Sub->Kind & 1) ? Sub->ShownName() : Sub->Name;
                TreeNode* SubNode = Tree.AddNode(Node, Caption, 0, Sub);
                Tree.SetHasChildren(SubNode, Sub->HasSubdirOnDisk(DeletedMode));
            }
            Tree.AlphaSort(Node);
            Expanded = 1;
        }
    } catch (const std::exception& Error) {
        ShowMessage("Error", std::string("error: ") + Error.what(), MessageIcon::Error);
        Expanded = 0;
    }
    Tree.EndUpdate();
}

void TCustomDirectory::FillListView(ListView& List, bool DeletedMode) {
    List.Clear();
    if (!Children)
        ReadDirectory(DeletedMode, true);
    if (!Children)
        return;
    const FileFilter* Shown = List.Filter();
    if (Shown && !Shown->Active())
        Shown = nullptr;
    List.BeginListUpdate();
    List.BeginUpdate();
    try {
        for (auto& Child : *Children) {
            if (auto* Dir = dynamic_cast<TCustomDirectory*>(Child.get()))
                FillRow(*List.AddItem(), *Dir, true);
            else if (auto* File = dynamic_cast<TCustomFile*>(Child.get()); File && (!Shown || Shown->Accepts(*File)))
                FillRow(*List.AddItem(), *File, false);
        }
        List.Sort(*this);
    } catch (const std::exception& Error) {
        List.EndUpdate();
        List.EndListUpdate();
        ShowMessage("Error", std::string("error: ") + Error.what(), MessageIcon::Error);
        return;
    }
    List.EndUpdate();
    List.EndListUpdate();
}

// After the attribute command: the name, the size and the status column follow the node.
// The status column shows the node's status text, as the list filled it.
void TCustomDirectory::FillListItem(ListItem& Item) {
    Item.SetCaption(ShownName());
    Item.SetSubItem(0, "");
    Item.SetSubItem(2, StatusText(*this));
}

void TCustomFile::FillListItem(ListItem& Item) {
    Item.SetCaption(ShownName());
    Item.SetSubItem(0, SizeText(*this));
    Item.SetSubItem(2, StatusText(*this));
}

int TCustomDirectory::CompareItems(const ListItem& Item1, const ListItem& Item2, int Column) {
    TNode* Node1 = Item1.Data();
    TNode* Node2 = Item2.Data();
    bool Dir1 = Node1 && Node1->IsDirectory();
    bool Dir2 = Node2 && Node2->IsDirectory();
    // Folders before files; the browser negates the result for descending order.
    if (Dir1 && Node2 && !Dir2)
        return -1;
    if (Node1 && !Dir1 && Dir2)
        return 1;
    if (Column > 5 || Column < 0)
        return 0;
    switch (Column) {
    case 1:
    case 3:
        // The status column holds words, which count as 0: it sorts nothing.
        return Order(DecimalValue(ColumnText(Item1, Column)), DecimalValue(ColumnText(Item2, Column)));
    case 2:
        // By the entries' date and time, not by the shown text.
        if (!Node1 || !Node2)
            return 0;
        return Order(DateTimeKey(*Node1), DateTimeKey(*Node2));
    default:
        return CompareNames(ColumnText(Item1, Column), ColumnText(Item2, Column));
    }
}

} // namespace stickmend
