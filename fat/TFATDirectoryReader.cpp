// Reading a FAT directory into child nodes, and walks over the tree of nodes.
#include "fat/DirectoryRecord.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"

#include <exception>
#include <unordered_set>
#include <vector>

namespace stickmend {

using namespace dirrec;

namespace {

// A deleted entry is good when its first cluster has not been handed out again: the entry of
// the first FAT copy is free. A first cluster that is no cluster of the volume is bad.
uint8_t DeletedStatus(TFATdrive& Drive, uint32_t FirstCluster) {
    if (FirstCluster >= 2 && uint64_t(FirstCluster) <= uint64_t(Drive.ClusterCount) + 1 &&
        TFATAnalyser::ClassifyEntry(Drive.FATType, Drive.GetFAT(FirstCluster, 0)) == FatFree)
        return 1;
    return 2;
}

bool IsDotName(const std::string& Name) { return Name == "." || Name == ".."; }

// The volume's FAT choice set to a folder's own (TFATdrive::FolderChoice) while its records
// are read, and put back after.
class FolderChoiceScope {
public:
    FolderChoiceScope(TFATdrive& Drive, const TFATDirectory& Folder)
        : Drive(Drive), Saved(Drive.FATCopy) {
        Drive.FATCopy = Drive.FolderChoice(Folder);
    }
    ~FolderChoiceScope() { Drive.FATCopy = Saved; }
    FolderChoiceScope(const FolderChoiceScope&) = delete;
    FolderChoiceScope& operator=(const FolderChoiceScope&) = delete;

private:
    TFATdrive& Drive;
    uint8_t Saved;
};

// Directories entered by one walk, by first cluster and the sectors before them in it (the
// folders of an earlier, smaller cluster size share today's clusters).
using EnteredSet = std::unordered_set<uint64_t>;

uint64_t EnteredKey(const TFATDirectory& Dir) {
    return uint64_t(Dir.FirstCluster) << 32 | uint32_t(Dir.FirstSector);
}

// One directory of a walk: the next child to visit, and whether its child list was read for
// the walk only.
struct WalkFrame {
    TFATDirectory* Dir;
    size_t Next;
    bool Temporary;
};

// Makes Dir's children ready for a walk and pushes it; false when it has none to walk.
bool EnterDirectory(TFATDirectory& Dir, bool WithDeleted, bool DeletedOnly, EnteredSet& Entered,
                    std::vector<WalkFrame>& Stack) {
    if (Dir.FirstCluster >= 2)
        Entered.insert(EnteredKey(Dir));
    bool Temporary = false;
    if (!Dir.Children) {
        Dir.ReadDirectory(WithDeleted, DeletedOnly);
        Temporary = true;
    }
    if (!Dir.Children)
        return false;
    Stack.push_back({&Dir, 0, Temporary});
    return true;
}

// Each child in order, and with Recursive the children of each child folder right after it.
// The folders being walked are kept on a list of their own rather than on the call stack: a
// damaged or hostile volume can nest folders as deep as it has clusters.
bool Walk(TFATDirectory& Top, const EntryCallback& Callback, bool WithDeleted, intptr_t UserData,
          bool Recursive, bool DeletedOnly, EnteredSet& Entered) {
    std::vector<WalkFrame> Stack;
    if (!EnterDirectory(Top, WithDeleted, DeletedOnly, Entered, Stack))
        return true;
    bool R = true;
    while (!Stack.empty()) {
        WalkFrame& Frame = Stack.back();
        if (Frame.Next >= Frame.Dir->Children->size()) {
            if (Frame.Temporary)
                Frame.Dir->Children.reset();
            Stack.pop_back();
            continue;
        }
        TNode& Child = *(*Frame.Dir->Children)[Frame.Next++];
        R = Callback(Child, UserData);
        if (!R)
            break;
        if (!Recursive || !Child.IsDirectory())
            continue;
        auto* Sub = dynamic_cast<TFATDirectory*>(&Child);
        // A folder already entered by this walk is not entered again: a damaged directory
        // that points back at an ancestor, or folders that share their clusters, would
        // otherwise make the walk run on for ever or repeat itself.
        if (!Sub || (Sub->FirstCluster >= 2 && Entered.count(EnteredKey(*Sub))))
            continue;
        EnterDirectory(*Sub, WithDeleted, DeletedOnly, Entered, Stack);
    }
    // A stopped walk frees the lists it read, innermost first.
    for (auto It = Stack.rbegin(); It != Stack.rend(); ++It)
        if (It->Temporary)
            It->Dir->Children.reset();
    return R;
}

} // namespace

TFATdrive* TFATDirectory::FATDrive() const { return dynamic_cast<TFATdrive*>(Drive); }

bool TFATDirectory::StartCursor(uint32_t& Cluster, int32_t& Sector) const {
    TFATdrive* D = FATDrive();
    if (!D)
        return false;
    if (FirstCluster != 0) {
        if (FirstCluster < 2 || uint64_t(FirstCluster) > uint64_t(D->ClusterCount) + 1)
            return false;
        Cluster = FirstCluster;
        Sector = FirstSector;
        return true;
    }
    // Only the fixed root directory of FAT12 and FAT16 is read by sector; a folder entry
    // whose first cluster is 0 would otherwise read the volume's first sectors as records.
    if (D->RootDirSectors == 0 || FirstSector != D->RootSector)
        return false;
    Cluster = 0;
    Sector = FirstSector;
    return true;
}

void TFATDirectory::ReadDirectory(bool WithDeleted, bool DeletedOnly) {
    try {
        Children = std::make_unique<NodeList>();
        TFATdrive* D = FATDrive();
        uint32_t Cluster = 0;
        int32_t Sector = 0;
        if (!D || !StartCursor(Cluster, Sector))
            return;
        FolderChoiceScope Choice(*D, *this);
        uint16_t Index = 0;
        uint8_t Record[RecordSize];
        std::string Name;
        unsigned Impossible = 0;
        while (D->GetNextEntry(Cluster, Sector, WithDeleted, Name, Record, Index)) {
            // Junk (file data read as the folder's records) is not listed.
            if (TFATAnalyser::ImpossibleRecord(*D, Record)) {
                ++Impossible;
                continue;
            }
            try {
                bool Deleted = IsDeleted(Record);
                uint8_t Attr = Attributes(Record);
                uint32_t First = dirrec::FirstCluster(Record, D->FATType);
                if (Attr & AttrDirectory) {
                    if (IsDotName(Name))
                        continue;
                    if (Deleted && !TFATAnalyser::StartsWithDotEntries(*D, First, 0))
                        continue;
                    auto Dir = std::make_unique<TFATDirectory>();
                    Dir->Drive = D;
                    Dir->FirstCluster = First;
                    Dir->FirstSector = 0;
                    Dir->Name = Name;
                    Dir->Expanded = 0;
                    Dir->Kind = 0;
                    Dir->Parent = this;
                    Dir->Time = WriteTime(Record);
                    Dir->Date = WriteDate(Record);
                    if (Deleted) {
                        Dir->Kind = 1;
                        Dir->Status = DeletedStatus(*D, First);
                    }
                    D->JudgeEntry(*Dir, First);
                    Children->push_back(std::move(Dir));
                } else if ((Attr & (AttrDirectory | AttrVolumeLabel)) == 0) {
                    // Long-name records carry the volume-label bit and are passed over here.
                    if (WithDeleted && DeletedOnly && !Deleted)
                        continue;
                    auto File = std::make_unique<TFATFile>();
                    File->Drive = D;
                    File->FirstCluster = First;
                    File->Attributes = Attr;
                    File->Size = FileSize(Record);
                    File->Time = WriteTime(Record);
                    File->Date = WriteDate(Record);
                    File->Name = Name;
                    File->Parent = this;
                    File->Kind = 0;
                    if (Deleted) {
                        File->Kind = 1;
                        File->Status = DeletedStatus(*D, First);
                    }
                    D->JudgeEntry(*File, First);
                    Children->push_back(std::move(File));
                }
            } catch (const std::exception&) {
                // The entry is left out; reading goes on with the next one.
            }
        }
        if (Impossible > 0)
            Log("ReadDirectory: " + GetPath(nullptr) + ": " + std::to_string(Impossible) +
                    " record(s) that no FAT driver writes (impossible times or name bytes with an "
                    "impossible first cluster or attributes) are left out",
                1);
    } catch (const std::exception&) {
        Children.reset();
    }
}

bool TFATDirectory::HasSubdirOnDisk(bool WithDeleted) {
    TFATdrive* D = FATDrive();
    uint32_t Cluster = 0;
    int32_t Sector = 0;
    if (!D || !StartCursor(Cluster, Sector))
        return false;
    FolderChoiceScope Choice(*D, *this);
    uint16_t Index = 0;
    uint8_t Record[RecordSize];
    std::string Name;
    // A deleted subdirectory counts even when reading the folder would leave it out.
    while (D->GetNextEntry(Cluster, Sector, WithDeleted, Name, Record, Index))
        if ((Attributes(Record) & AttrDirectory) && !IsDotName(Name) && !TFATAnalyser::ImpossibleRecord(*D, Record))
            return true;
    return false;
}

bool TFATDirectory::ForEachEntry(const EntryCallback& Callback, bool WithDeleted, intptr_t UserData,
                                 bool Recursive, bool DeletedOnly) {
    EnteredSet Entered;
    return Walk(*this, Callback, WithDeleted, UserData, Recursive, DeletedOnly, Entered);
}

} // namespace stickmend
