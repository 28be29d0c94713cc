#pragma once
// Display paths typed on the command line ("DCIM\100PHOTO", "Documents/Letter.txt",
// "Deleted Files\DCIM\##MG_0001.JPG"), as ls and save read them, and the text form of names
// that makes every printed path one that these commands take back.
#include <optional>
#include <string>
#include <vector>

namespace stickmend {
class TNode;
class TCustomDirectory;
class TCustomDrive;
}

namespace stickmend::cli {

// A node's name as the list shows it (TCustomFile::ShownName, TCustomDirectory::ShownName).
std::string ShownNameOf(const TNode& Node);

// The views a path can lie in, by the category names find prints first.
enum class View { Live, Deleted, Lost };

// The names of a display path split at '/' and '\' (empty names dropped). KeepEscapes: a '\'
// that starts an escape of EscapeControls ("\x0a", "\u0085") stays in the name instead.
std::vector<std::string> SplitDisplayPath(const std::string& Path, bool KeepEscapes = false);
// Equal, or different only in the case of ASCII letters.
bool SameIgnoringAsciiCase(const std::string& A, const std::string& B);
// UTF-8 text with its control characters escaped, so that no name can break a line of the
// listing: bytes below 0x20 and 0x7F as "\xHH", the C1 controls U+0080 to U+009F as "\u00HH".
std::string EscapeControls(const std::string& Text);
// A name's bytes as printed: valid UTF-8 as is, other bytes as code page 437, controls escaped.
std::string ShownText(const std::string& Bytes);
// The child of Dir shown as Name (its display name as ls prints it, escaped or not): an exact
// match first, then one that differs only in ASCII letter case. Reads Dir in the view's mode
// (Deleted: the deleted view) when it has not been read.
TNode* FindShownChild(TCustomDirectory& Dir, const std::string& Name, bool Deleted);

// Node and the entries of its folder shown under exactly the same name (two deleted files
// whose names differ only in the first letter look alike): what a path naming Node names.
std::vector<TNode*> SameShownEntries(TNode& Node);
// The view a path names by its first name ("All Files", "Deleted Files", "Lost Files", any
// case), which is then taken off Parts; nothing when it names none.
std::optional<View> TakeViewName(TCustomDrive& Drive, std::vector<std::string>& Parts);
// The category folder of a view.
TCustomDirectory* ViewRoot(TCustomDrive& Drive, View V);
// The node at Path below Root (Root itself for an empty path), reading folders on the way in
// the view's mode; the path is read as typed, and failing that with its escapes kept as
// names. The view's name, if given, must have been taken off already (see ResolvePath).
TNode* ResolveBelow(TCustomDirectory& Root, const std::string& Path, View V);

// A path of the command line resolved in a view.
struct ResolvedPath {
    View In = View::Live;
    TNode* Node = nullptr; // null when not found
    std::string Error;     // when Node is null: the message for the user
};
// Reads Path in the view its first name gives, else in Default. The lost view must have been
// scanned by the caller when it is the one asked for (see PathView). A path missing from the
// live view that names a deleted entry says to add --deleted.
ResolvedPath ResolvePath(TCustomDrive& Drive, const std::string& Path, View Default);
// The view a path names by its first name, if any (without changing anything).
std::optional<View> PathView(TCustomDrive& Drive, const std::string& Path);
// "live", "deleted", "lost".
const char* ViewWord(View V);

} // namespace stickmend::cli
