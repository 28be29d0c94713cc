/*
 * Copies a file node's common fields into Target. The copy shares Drive and Parent, which neither
 * node owns.
 */
#include "volume/TCustomFile.h"

namespace stickmend {

void TCustomFile::AssignTo(TCustomFile& Target) const {
    Target.Name = Name;
    Target.Drive = Drive;
    Target.Kind = Kind;
    Target.Status = Status;
    Target.StatusReason = StatusReason;
    Target.DateFromFile = DateFromFile;
    Target.Parent = Parent;
}

} // namespace stickmend
