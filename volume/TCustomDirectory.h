#pragma once
#include "volume/TNode.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace stickmend {

class TCustomDrive;
class TreeView;
class TreeNode;
class ListView;
class ListItem;

// Called for each node of a walk; returns true to go on.
using EntryCallback = std::function<bool(TNode& Node, intptr_t UserData)>;

// A directory node of the browsed tree; owns its children.
class TCustomDirectory : public TNode {
public:
    ~TCustomDirectory() override;
    bool IsDirectory() const override { return true; }

    std::string Name;
    TCustomDrive* Drive = nullptr; // not owned
    uint8_t Expanded = 0;          // child folders were added to the tree view
    uint8_t Kind = 0;              // 0 live, 1 deleted (bit 0), 2 lost folder
    uint8_t Status = 0;            // as for files: deleted 1 good, 2 bad; live 2 bad, else 0
    std::string StatusReason;      // why the entry is bad, in words (the properties show it)
    std::unique_ptr<NodeList> Children; // none until read
    TCustomDirectory* Parent = nullptr; // not owned; none for the four categories

    // The modification time as a FAT date and time (the list's date column and its order);
    // false when the node has none.
    virtual bool DosDateTime(uint16_t& Time, uint16_t& Date) const {
        (void)Time, (void)Date;
        return false;
    }
    // The modification time a saved copy gets; false when the node has none.
    virtual bool ModifiedTime(timespec& Out) const {
        (void)Out;
        return false;
    }
    // The name as the list shows it and a save writes it; the stored name by default.
    virtual std::string ShownName() const { return Name; }
    // The cluster the folder's records start at, as the volume numbers it; 0 when none.
    virtual uint32_t StartCluster() const { return 0; }
    // The attribute bits of the folder's entry when the volume keeps them; 0 otherwise.
    virtual uint16_t AttributeBits() const { return 0; }
    // Where the folder's records lie on the volume, as one number, so that a walk (a save, a
    // listing) enters each folder once however often damaged entries name it; false for a
    // folder that has no such place (a lost folder, a category), which is always entered.
    virtual bool ContentKey(uint64_t& Key) const {
        (void)Key;
        return false;
    }

    // Copies the fields. The child list is owned and never shared: Target's Children stay as
    // they were (a kept copy has none).
    virtual void AssignTo(TCustomDirectory& Target) const;
    // Frees every child; the list itself stays.
    virtual void Clear();
    // Forgets what was read: the next expand or listing reads the folder from the volume
    // again (a drive opened again, perhaps with another reading choice).
    void Unread() {
        Children.reset();
        Expanded = 0;
    }
    // The display path of this directory from below Ancestor (none: from the category);
    // empty for Ancestor itself.
    virtual std::string GetPath(const TCustomDirectory* Ancestor) const = 0;
    // Changes Name only; nothing is written to the volume.
    virtual bool Rename(const std::string& NewName) = 0;
    // Adds the child folders under Node of the tree (reading the directory when unread).
    virtual void ExpandNode(TreeView& Tree, TreeNode* Node, bool DeletedMode);
    // Refreshes the list row of this directory after its name or first cluster changed.
    virtual void FillListItem(ListItem& Item);
    // Fills the list with the children (reading the directory when unread), sorted.
    virtual void FillListView(ListView& List, bool DeletedMode);
    // Orders two rows of this directory's list by Column: -1, 0 or 1; folders before files.
    virtual int CompareItems(const ListItem& Item1, const ListItem& Item2, int Column);
    // True when Children exist and hold a directory.
    virtual bool HasSubdirectories() const;
    // Whether the folder on the volume holds a subfolder (deleted ones too WithDeleted).
    virtual bool HasSubdirOnDisk(bool WithDeleted) = 0;

    // Creates Children from the volume. WithDeleted false: the live entries. WithDeleted true:
    // every folder the volume type can tell, live or deleted, and the files: only deleted ones
    // with DeletedOnly, all without.
    virtual void ReadDirectory(bool WithDeleted, bool DeletedOnly) = 0;
    // Calls Callback for each child in order, and with Recursive for the children of each
    // child folder after it. Unread folders are read (WithDeleted, DeletedOnly) for the time of
    // the walk only. False when a callback stopped the walk. A folder whose records are those
    // of one of its ancestors is not entered again.
    virtual bool ForEachEntry(const EntryCallback& Callback, bool WithDeleted, intptr_t UserData,
                              bool Recursive, bool DeletedOnly) = 0;
};

} // namespace stickmend
