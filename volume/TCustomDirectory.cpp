/*
 * Shared behaviour of directory nodes. AssignTo copies every field except Children, and Clear
 * empties the child list without freeing it. HasSubdirectories looks only at children already read
 * and never at the volume.
 */
#include "volume/TCustomDirectory.h"

namespace stickmend {

TCustomDirectory::~TCustomDirectory() = default;

void TCustomDirectory::AssignTo(TCustomDirectory& Target) const {
    Target.Name = Name;
    Target.Drive = Drive;
    Target.Expanded = Expanded;
    Target.Kind = Kind;
    Target.Status = Status;
    Target.StatusReason = StatusReason;
    Target.Parent = Parent;
}

void TCustomDirectory::Clear() {
    if (Children)
        Children->clear();
}

bool TCustomDirectory::HasSubdirectories() const {
    if (!Children)
        return false;
    for (const auto& Child : *Children)
        if (Child->IsDirectory())
            return true;
    return false;
}

} // namespace stickmend
