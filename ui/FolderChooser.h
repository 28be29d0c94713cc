#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

// The folder chooser that Save shows: the user picks the folder that recovered files are
// written into. Its FAT list (ComboBoxFAT) is filled and preselected by the caller and is not
// shown to the user. The GUI implements it with a folder tree, the CLI from its options, the
// tests by a script. One instance is reused; between uses it keeps its last results.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    // The hidden FAT list: its entries and the selected index (-1: none).
    struct FATList {
        std::vector<std::string> Items;
        int ItemIndex = -1;
        void Clear() { Items.clear(); ItemIndex = -1; }
        void Add(const std::string& Text) { Items.push_back(Text); }
    };
    FATList ComboBoxFAT;
    // The device or image the files are read from, set by the caller before Execute; a
    // chooser refuses a folder on a file system mounted from it. Empty: not known.
    std::string SourcePath;

    // Results of the last confirmed use.
    uint8_t FatChoice = 0;  // index chosen in ComboBoxFAT (0 = consecutive clusters, k = FAT k)
    std::string Folder;     // path of the chosen folder

    // Shows the chooser modally. On OK: FatChoice := ComboBoxFAT.ItemIndex, Folder := the chosen
    // folder, true. On Cancel (or the window's close box): false, the results unchanged.
    virtual bool Execute() = 0;
};

} // namespace stickmend
