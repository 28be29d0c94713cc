#pragma once
#include <string>
#include <vector>

namespace stickmend {

class TNode;
class TCustomDirectory;
class FileFilter;

// One row of the browser's file list: a caption (the name column) and sub-items (size,
// modified date, status, type), an icon and the engine node it carries (not owned).
class ListItem {
public:
    virtual ~ListItem() = default;

    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& Text) = 0;
    virtual int SubItemCount() const = 0;
    // Sub-item Index (0-based); empty when the item has no such sub-item.
    virtual std::string SubItem(int Index) const = 0;
    virtual void AddSubItem(const std::string& Text) = 0;
    // Sets sub-item Index, adding empty sub-items before it where there are none.
    virtual void SetSubItem(int Index, const std::string& Text) = 0;
    // The icon, as a key of the file-type interface (an icon-theme name).
    virtual void SetIcon(const std::string& IconKey) = 0;
    virtual TNode* Data() const = 0;
    virtual void SetData(TNode* Node) = 0;
};

// The browser's file list, as the volume and its directories fill it.
class ListView {
public:
    virtual ~ListView() = default;

    virtual void AddColumn(const std::string& Caption, int Width) = 0;
    // Deletes every item (the view hides itself while doing so).
    virtual void Clear() = 0;
    // Appends a new, empty item owned by the view.
    virtual ListItem* AddItem() = 0;
    virtual int ItemCount() const = 0;
    virtual ListItem* Item(int Index) const = 0;
    // The selected items, in list order.
    virtual std::vector<ListItem*> SelectedItems() const = 0;
    // Holds the list's repainting while items change; every Begin is matched by an End.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Keeps the browser from recomputing its status texts while the list is half filled.
    virtual void BeginListUpdate() = 0;
    virtual void EndListUpdate() = 0;
    // Sorts the items by the browser's sort column and order: Shown.CompareItems with the
    // column, negated for descending order.
    virtual void Sort(TCustomDirectory& Shown) = 0;
    // The filter the list shows files through (volume/FileFilter.h): a folder's fill leaves out
    // the files it does not accept, and a save of the selection writes none of them from the
    // folders it holds. None: every file.
    virtual const FileFilter* Filter() const { return nullptr; }
};

} // namespace stickmend
