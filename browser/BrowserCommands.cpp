#include "browser/BrowserCommands.h"

#include "browser/propdlg.h"
#include "fat/DisplayName.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "ui/MessageBox.h"

namespace stickmend {

bool BrowserCommands::RenameItem(TNode* Object, const std::string& NewText) {
    if (!Object)
        return true;
    auto* File = dynamic_cast<TCustomFile*>(Object);
    auto* Dir = dynamic_cast<TCustomDirectory*>(Object);
    if (!File && !Dir)
        return true;
    const std::string OldName = DisplayName(File ? File->Name : Dir->Name);
    TCustomDirectory* Parent = File ? File->Parent : Dir->Parent;
    if (!Parent)
        return true; // the caption shows the text; the node keeps its name
    // A rename left with the name as it was changes nothing (a deleted entry keeps its
    // stored first byte rather than taking the marker text).
    if (NewText == OldName)
        return true;
    if (Parent->Children)
        for (const auto& Child : *Parent->Children) {
            const std::string* Name = nullptr;
            if (auto* F = dynamic_cast<TCustomFile*>(Child.get()))
                Name = &F->Name;
            else if (auto* D = dynamic_cast<TCustomDirectory*>(Child.get()))
                Name = &D->Name;
            if (Name && DisplayName(*Name) == NewText) {
                ShowMessage("Information", OldName + ": cannot rename the file: there is one with the same name.",
                            MessageIcon::Information, MessageButtons::Ok);
                return false;
            }
        }
    if (File)
        File->Rename(NewText);
    else
        Dir->Rename(NewText);
    return true;
}

bool BrowserCommands::EditAttributes(TNode& Object, TItemPropertiesDialog& Dialog) {
    auto* File = dynamic_cast<TFATFile*>(&Object);
    auto* Dir = dynamic_cast<TFATDirectory*>(&Object);
    if (!File && !Dir)
        return EditExFATAttributes(Object, Dialog);
    Dialog.ItemName = DisplayName(File ? File->Name : Dir->Name);
    Dialog.ItemSize = File ? File->Size : 0;
    Dialog.ItemCluster = File ? File->FirstCluster : Dir->FirstCluster;
    Dialog.ItemStatus = File ? (File->Status == 2 ? File->StatusReason : std::string())
                             : (Dir->Status == 2 ? Dir->StatusReason : std::string());
    if (!Dialog.Execute())
        return false;
    if (File) {
        File->Name = Dialog.ItemName;
        File->Size = Dialog.ItemSize;
        File->FirstCluster = Dialog.ItemCluster;
    } else {
        Dir->Name = Dialog.ItemName;
        Dir->FirstCluster = Dialog.ItemCluster;
    }
    return true;
}

bool BrowserCommands::EditExFATAttributes(TNode& Object, TItemPropertiesDialog& Dialog) {
    auto* File = dynamic_cast<TExFATFile*>(&Object);
    auto* Dir = dynamic_cast<TExFATDirectory*>(&Object);
    if (!File && !Dir)
        return false;
    ExFATEntrySet& Set = File ? File->Set : Dir->Set;
    Dialog.ItemName = File ? File->Name : Dir->Name;
    // The dialog's size box counts to 4 GiB - 1; a larger file shows that and keeps its size
    // unless the user changes it.
    const uint32_t Shown = Set.DataLength > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(Set.DataLength);
    Dialog.ItemSize = File ? Shown : 0;
    Dialog.ItemCluster = Set.FirstCluster;
    const uint8_t Status = File ? File->Status : Dir->Status;
    Dialog.ItemStatus = Status == 2 ? (File ? File->StatusReason : Dir->StatusReason) : std::string();
    if (!Dialog.Execute())
        return false;
    if (File) {
        File->Name = Dialog.ItemName;
        if (Dialog.ItemSize != Shown) {
            // Changed by the user: the new size, read as valid data to its end.
            Set.DataLength = Set.ValidDataLength = Dialog.ItemSize;
            File->Size = Dialog.ItemSize;
        }
    } else {
        Dir->Name = Dialog.ItemName;
    }
    Set.FirstCluster = Dialog.ItemCluster;
    return true;
}

} // namespace stickmend
