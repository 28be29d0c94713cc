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

} // namespace stickmend
