#pragma once
#include <string>

namespace stickmend {

class TNode;
class TItemPropertiesDialog;

// The rename and attribute commands over the engine's nodes, without the main window: the
// window forwards its accepted edits and its "Attribute" command here and refreshes the list
// row (the node's FillListItem) when told to. Nothing here writes to the volume.
class BrowserCommands {
public:
    // An accepted in-place edit of a list item carrying Object (may be null). The name it
    // already shows changes nothing (true, no box). Refuses a text that another file or
    // folder of the same folder shows (byte for byte, case counts), with the information box
    // "%s: cannot rename the file: there is one with the same name." (the old name) and
    // returns false: the caller puts the old caption back. Otherwise the node takes the text
    // as its name (when it has a folder) and the result is true: the caption keeps the typed
    // text.
    static bool RenameItem(TNode* Object, const std::string& NewText);

    // "Attribute" on a list item's node: fills Dialog (a file's display name, size and first
    // cluster; a folder's name, size 0 and first cluster), runs it, and on OK stores the name
    // and first cluster, and for a file the size (a folder's size edit is ignored). True when
    // the node changed and its row must be refreshed; false on Cancel or for a node that is
    // no file or folder of a FAT or exFAT volume.
    static bool EditAttributes(TNode& Object, TItemPropertiesDialog& Dialog);
    // The same for an exFAT file or folder: its entry set takes the name, first cluster and
    // (a file's, when changed) size.
    static bool EditExFATAttributes(TNode& Object, TItemPropertiesDialog& Dialog);
};

} // namespace stickmend
