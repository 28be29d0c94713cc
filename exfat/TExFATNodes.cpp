// The file and folder nodes of an exFAT volume: reading a folder's entry sets into nodes,
// the tree's folder nodes, and the file list's rows.
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "fat/DisplayName.h"
#include "sector/SystemHelpers.h"
#include "ui/ListTexts.h"
#include "ui/ListView.h"
#include "ui/MessageBox.h"
#include "ui/TreeView.h"

#include <exception>
#include <set>
#include <vector>

namespace stickmend {

namespace {

// The display path of Start and the folders above it, up to (not including) Ancestor.
std::string PathOf(const TCustomDirectory* Start, const TCustomDirectory* Ancestor) {
    std::vector<std::string> Names;
    for (const TCustomDirectory* D = Start; D && D != Ancestor; D = D->Parent)
        Names.push_back(DisplayName(D->Name));
    std::string Out;
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
        if (It != Names.rbegin())
            Out += '\\';
        Out += *It;
    }
    return Out;
}

bool DosOf(const ExFATEntrySet& Set, uint16_t& Time, uint16_t& Date) {
    // The packed exFAT timestamp is a FAT date (high word) and time (low word).
    Date = uint16_t(Set.Modified.Packed >> 16);
    Time = uint16_t(Set.Modified.Packed);
    return Date != 0;
}

void FillRow(ListItem& Item, TNode& Node, const std::string& Name, bool IsFolder) {
    std::string TypeName;
    Item.SetIcon(GetFileTypeInfo(Name, IsFolder ? FileAttributeDirectory : FileAttributeNormal, TypeName));
    Item.SetCaption(Name);
    Item.AddSubItem(SizeText(Node));
    Item.AddSubItem(DateText(Node));
    Item.AddSubItem(StatusText(Node));
    Item.AddSubItem(TypeName);
    Item.SetData(&Node);
}

} // namespace

bool TExFATFile::DosDateTime(uint16_t& Time, uint16_t& Date) const { return DosOf(Set, Time, Date); }

void TExFATFile::AssignTo(TCustomFile& Target) const {
    TCustomFile::AssignTo(Target);
    if (auto* F = dynamic_cast<TExFATFile*>(&Target)) {
        F->Set = Set;
        F->LostData = LostData;
    }
}

bool TExFATFile::Rename(const std::string& NewName) {
    Name = NewName;
    return true;
}

std::string TExFATFile::GetPath(const TCustomDirectory* Ancestor) const { return PathOf(Parent, Ancestor); }

void TExFATFile::FillListItem(ListItem& Item) {
    Item.SetCaption(Name);
    Item.SetSubItem(0, SizeText(*this));
    Item.SetSubItem(2, StatusText(*this));
}

bool TExFATDirectory::DosDateTime(uint16_t& Time, uint16_t& Date) const { return DosOf(Set, Time, Date); }

void TExFATDirectory::AssignTo(TCustomDirectory& Target) const {
    TCustomDirectory::AssignTo(Target);
    if (auto* D = dynamic_cast<TExFATDirectory*>(&Target)) {
        D->Set = Set;
        D->IsRoot = IsRoot;
    }
}

std::string TExFATDirectory::GetPath(const TCustomDirectory* Ancestor) const {
    if (this == Ancestor)
        return {};
    return PathOf(this, Ancestor);
}

bool TExFATDirectory::Rename(const std::string& NewName) {
    Name = NewName;
    return true;
}

TExFATdrive* TExFATDirectory::ExDrive() const { return dynamic_cast<TExFATdrive*>(Drive); }

void TExFATDirectory::ReadDirectory(bool WithDeleted, bool DeletedOnly) {
    TExFATdrive* D = ExDrive();
    // A lost folder holds what the scan found (its entries name clusters of an earlier heap),
    // and the "Lost files" and "Searched files" categories what the scan and the search put
    // there: nothing to read for them.
    if ((Kind & 2) != 0 || (!IsRoot && !Parent)) {
        if (!Children)
            Children = std::make_unique<NodeList>();
        return;
    }
    Children = std::make_unique<NodeList>();
    if (!D || !D->Volume || (!IsRoot && Set.FirstCluster == 0))
        return;
    ExFATVolume& V = *D->Volume;
    const ExFATReadPlan Plan = IsRoot ? V.RootPlan() : D->PlanOf(Set, D->ReadChoice());
    ExFATDirectoryEntries Entries;
    // Inside a deleted folder every set counts as deleted, whatever its InUse bits say (a
    // driver that frees a folder's clusters without clearing the entries in it).
    const bool Deleted = InDeleted();
    // A deleted folder shows its entries in any view (a copy under "Searched files").
    WithDeleted = WithDeleted || Deleted;
    V.ReadFolder(Plan, WithDeleted, Entries);
    for (ExFATEntrySet& S : Entries.Sets) {
        const bool EntryDeleted = Deleted || !S.InUse;
        if (EntryDeleted && !WithDeleted)
            continue;
        S.InUse = !EntryDeleted; // its clusters are read as a deleted entry's
        if (S.IsDirectory()) {
            auto Sub = std::make_unique<TExFATDirectory>();
            Sub->Name = S.Name;
            Sub->Drive = Drive;
            Sub->Kind = EntryDeleted ? 1 : 0;
            Sub->Parent = this;
            D->Judge(S, EntryDeleted, Sub->Status, Sub->StatusReason);
            Sub->Set = std::move(S);
            Children->push_back(std::move(Sub));
        } else {
            if (WithDeleted && DeletedOnly && !EntryDeleted)
                continue;
            auto F = std::make_unique<TExFATFile>();
            F->Name = S.Name;
            F->Size = S.DataLength > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(S.DataLength);
            F->Drive = Drive;
            F->Kind = EntryDeleted ? 1 : 0;
            F->Parent = this;
            D->Judge(S, EntryDeleted, F->Status, F->StatusReason);
            F->Set = std::move(S);
            Children->push_back(std::move(F));
        }
    }
}

bool TExFATDirectory::HasSubdirOnDisk(bool WithDeleted) {
    if (Children) {
        for (auto& C : *Children)
            if (C->IsDirectory())
                return true;
        return false;
    }
    ReadDirectory(WithDeleted, true);
    const bool Has = HasSubdirectories();
    Clear();
    Children.reset();
    return Has;
}

bool TExFATDirectory::ForEachEntry(const std::function<bool(TNode&, intptr_t)>& Callback, bool WithDeleted,
                                   intptr_t UserData, bool Recursive, bool DeletedOnly) {
    const bool ReadHere = !Children;
    if (ReadHere)
        ReadDirectory(WithDeleted, DeletedOnly);
    bool Going = true;
    for (size_t I = 0; Going && Children && I < Children->size(); ++I) {
        TNode& Child = *(*Children)[I];
        Going = Callback(Child, UserData);
        auto* Sub = dynamic_cast<TExFATDirectory*>(&Child);
        if (!Going || !Recursive || !Sub)
            continue;
        // A folder that names the cluster of one above it would lead the walk round for ever.
        // (Lost folders hold what the scan found, a tree without loops.)
        bool Loops = (Sub->Kind & 2) == 0 && Sub->Set.FirstCluster == 0;
        for (const TCustomDirectory* A = this; A && !Loops && (Sub->Kind & 2) == 0; A = A->Parent)
            if (auto* EA = dynamic_cast<const TExFATDirectory*>(A))
                Loops = EA->IsRoot ? ExDrive() && ExDrive()->Volume &&
                                         Sub->Set.FirstCluster == ExDrive()->Volume->Boot().RootCluster
                                   : EA->Set.FirstCluster == Sub->Set.FirstCluster;
        if (!Loops)
            Going = Sub->ForEachEntry(Callback, WithDeleted, UserData, Recursive, DeletedOnly);
    }
    if (ReadHere && (Kind & 2) == 0) {
        Clear();
        Children.reset();
    }
    return Going;
}

void TExFATDirectory::ExpandNode(TreeView& Tree, TreeNode* Node, bool DeletedMode) {
    if (!Node || !Tree.NodeData(Node) || Expanded)
        return;
    Tree.BeginUpdate();
    try {
        if (!Children)
            ReadDirectory(DeletedMode, true);
        for (auto& Child : *Children) {
            auto* Sub = dynamic_cast<TExFATDirectory*>(Child.get());
            if (!Sub)
                continue;
            TreeNode* SubNode = Tree.AddNode(Node, Sub->Name, 0, Sub);
            Tree.SetHasChildren(SubNode, Sub->HasSubdirOnDisk(DeletedMode));
        }
        Tree.AlphaSort(Node);
        Expanded = 1;
    } catch (const std::exception& Error) {
        ShowMessage("Error", std::string("error: ") + Error.what(), MessageIcon::Error);
        Expanded = 0;
    }
    Tree.EndUpdate();
}

void TExFATDirectory::FillListView(ListView& List, bool DeletedMode) {
    List.Clear();
    if (!Children)
        ReadDirectory(DeletedMode, true);
    List.BeginListUpdate();
    List.BeginUpdate();
    for (auto& Child : *Children) {
        if (auto* Dir = dynamic_cast<TExFATDirectory*>(Child.get()))
            FillRow(*List.AddItem(), *Dir, Dir->Name, true);
        else if (auto* File = dynamic_cast<TExFATFile*>(Child.get()))
            FillRow(*List.AddItem(), *File, File->Name, false);
    }
    List.Sort(*this);
    List.EndUpdate();
    List.EndListUpdate();
}

void TExFATDirectory::FillListItem(ListItem& Item) {
    Item.SetCaption(Name);
    Item.SetSubItem(0, "");
    Item.SetSubItem(2, StatusText(*this));
}

int TExFATDirectory::CompareItems(const ListItem& Item1, const ListItem& Item2, int Column) {
    TNode* Node1 = Item1.Data();
    TNode* Node2 = Item2.Data();
    const bool Dir1 = Node1 && Node1->IsDirectory();
    const bool Dir2 = Node2 && Node2->IsDirectory();
    if (Dir1 && Node2 && !Dir2)
        return -1;
    if (Node1 && !Dir1 && Dir2)
        return 1;
    auto Order = [](auto A, auto B) { return A < B ? -1 : B < A ? 1 : 0; };
    auto SizeOf = [](TNode* N) -> uint64_t {
        auto* F = dynamic_cast<TCustomFile*>(N);
        return F ? F->ByteSize() : 0;
    };
    switch (Column) {
    case 1:
        return Order(SizeOf(Node1), SizeOf(Node2));
    case 2:
        return Node1 && Node2 ? Order(DateTimeKey(*Node1), DateTimeKey(*Node2)) : 0;
    case 3:
        return 0;
    case 0:
        return CompareNames(Item1.Caption(), Item2.Caption());
    default:
        return Column >= 1 && Column <= 5 ? CompareNames(Item1.SubItem(Column - 1), Item2.SubItem(Column - 1)) : 0;
    }
}

} // namespace stickmend
