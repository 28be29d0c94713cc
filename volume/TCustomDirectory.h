#pragma once
#include "volume/TNode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace stickmend {

class TCustomDrive;
class TreeView;
class TreeNode;
class ListView;
class ListItem;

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

    // The modification time as a FAT date and time, for a node that is no FAT entry; false
    // when it has none.
    virtual bool DosDateTime(uint16_t& Time, uint16_t& Date) const {
        (void)Time, (void)Date;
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
    virtual void ExpandNode(TreeView& Tree, TreeNode* Node, bool DeletedMode) = 0;
    // Refreshes the list row of this directory after its name or first cluster changed.
    virtual void FillListItem(ListItem& Item) = 0;
    // Fills the list with the children (reading the directory when unread), sorted.
    virtual void FillListView(ListView& List, bool DeletedMode) = 0;
    // Orders two rows of this directory's list by Column: -1, 0 or 1; folders before files.
    virtual int CompareItems(const ListItem& Item1, const ListItem& Item2, int Column) = 0;
    // True when Children exist and hold a directory.
    virtual bool HasSubdirectories() const;
};

} // namespace stickmend
