#pragma once
// Display paths typed on the command line ("DCIM\100PHOTO", "Documents/Letter.txt"), as the
// commands that take a PATH read them.
#include <string>
#include <vector>

namespace stickmend {
class TNode;
class TFATDirectory;
}

namespace stickmend::cli {

// The names of a display path split at '/' and '\' (empty names dropped).
std::vector<std::string> SplitDisplayPath(const std::string& Path);
// Equal, or different only in the case of ASCII letters.
bool SameIgnoringAsciiCase(const std::string& A, const std::string& B);
// The child of Dir shown as Name (its display name in text form, as ls prints it): an exact
// match first, then one that differs only in ASCII letter case. Reads Dir in the view's mode
// (Deleted: the deleted view) when it has not been read.
TNode* FindShownChild(TFATDirectory& Dir, const std::string& Name, bool Deleted);

} // namespace stickmend::cli
