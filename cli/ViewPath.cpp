/*
 * Maps typed paths to nodes of a drive's live, deleted and lost views. A path is split into names,
 * and a first name matching a view's root picks that view. Each further name is matched against
 * the children's shown names, exact before ASCII case-insensitive, and both raw and escaped. If
 * that fails, the path is split again keeping escapes as parts of names. EscapeControls produces
 * the printed form, so printed names resolve back.
 */
#include "cli/ViewPath.h"

#include "fat/DisplayName.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"

#include <cstdio>

namespace stickmend::cli {

namespace {

bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// The length of the escape of EscapeControls that starts at Path[At] (a '\'), or 0.
size_t EscapeAt(const std::string& Path, size_t At) {
    // The size check comes first so that Path[I] stays in range.
    auto HexRun = [&](size_t From, size_t N) {
        if (From + N > Path.size())
            return false;
        for (size_t I = From; I < From + N; ++I)
            if (!IsHex(Path[I]))
                return false;
        return true;
    };
    if (At + 1 < Path.size() && Path[At + 1] == 'x' && HexRun(At + 2, 2))
        return 4;
    if (At + 1 < Path.size() && Path[At + 1] == 'u' && HexRun(At + 2, 4))
        return 6;
    return 0;
}

// Descends one name per level; a name below a file, or one that no child shows, gives null. An
// empty Parts returns Root.
TNode* ResolveParts(TCustomDirectory& Root, const std::vector<std::string>& Parts, bool Deleted) {
    TNode* Node = &Root;
    for (const std::string& Part : Parts) {
        auto* Dir = dynamic_cast<TCustomDirectory*>(Node);
        if (!Dir)
            return nullptr;
        Node = FindShownChild(*Dir, Part, Deleted);
        if (!Node)
            return nullptr;
    }
    return Node;
}

} // namespace

std::string ShownNameOf(const TNode& Node) {
    return Node.IsDirectory() ? static_cast<const TCustomDirectory&>(Node).ShownName()
                              : static_cast<const TCustomFile&>(Node).ShownName();
}

// Repeated or edge separators add no empty names, so "/DCIM//100PHOTO/" gives {"DCIM","100PHOTO"}.
// "A\x0aB" gives {"A","x0aB"}, but with KeepEscapes it stays one name.
std::vector<std::string> SplitDisplayPath(const std::string& Path, bool KeepEscapes) {
    std::vector<std::string> Parts;
    std::string Part;
    for (size_t I = 0; I < Path.size(); ++I) {
        const char C = Path[I];
        if (C == '\\' && KeepEscapes) {
            if (size_t N = EscapeAt(Path, I)) {
                Part += Path.substr(I, N);
                I += N - 1;
                continue;
            }
        }
        if (C == '/' || C == '\\') {
            if (!Part.empty())
                Parts.push_back(Part);
            Part.clear();
        } else {
            Part += C;
        }
    }
    if (!Part.empty())
        Parts.push_back(Part);
    return Parts;
}

bool SameIgnoringAsciiCase(const std::string& A, const std::string& B) {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I) {
        // Only A-Z are folded; bytes from 0x80 up pass unchanged, so non-ASCII letters must match
        // exactly.
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        auto Lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C; };
        if (Lower(X) != Lower(Y))
            return false;
    }
    return true;
}

std::string EscapeControls(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    char Esc[8];
    for (size_t I = 0; I < Text.size(); ++I) {
        const unsigned char C = static_cast<unsigned char>(Text[I]);
        if (C < 0x20 || C == 0x7F) {
            std::snprintf(Esc, sizeof Esc, "\\x%02x", C);
            Out += Esc;
        } else if (C == 0xC2 && I + 1 < Text.size() && static_cast<unsigned char>(Text[I + 1]) >= 0x80 &&
                   static_cast<unsigned char>(Text[I + 1]) <= 0x9F) {
            std::snprintf(Esc, sizeof Esc, "\\u%04x", static_cast<unsigned char>(Text[I + 1]));
            Out += Esc;
            ++I;
        } else {
            Out += static_cast<char>(C);
        }
    }
    return Out;
}

std::string ShownText(const std::string& Bytes) { return EscapeControls(BytesToDisplayText(Bytes)); }

TNode* FindShownChild(TCustomDirectory& Dir, const std::string& Name, bool Deleted) {
    // If the folder still has no children list after reading, nothing can match.
    if (!Dir.Children)
        Dir.ReadDirectory(Deleted, true);
    if (!Dir.Children)
        return nullptr;
    auto Shown = [](const TNode& N) { return BytesToDisplayText(ShownNameOf(N)); };
    // Two passes, so an exact match wins over a case-only match in a folder holding both.
    for (auto& C : *Dir.Children) {
        const std::string S = Shown(*C);
        if (S == Name || EscapeControls(S) == Name)
            return C.get();
    }
    for (auto& C : *Dir.Children) {
        const std::string S = Shown(*C);
        if (SameIgnoringAsciiCase(S, Name) || SameIgnoringAsciiCase(EscapeControls(S), Name))
            return C.get();
    }
    return nullptr;
}

TCustomDirectory* ViewRoot(TCustomDrive& Drive, View V) {
    return dynamic_cast<TCustomDirectory*>(V == View::Deleted ? Drive.DeletedFiles.get()
                                        : V == View::Lost  ? Drive.LostFiles.get()
                                                           : Drive.AllFiles.get());
}

std::optional<View> TakeViewName(TCustomDrive& Drive, std::vector<std::string>& Parts) {
    if (Parts.empty())
        return std::nullopt;
    // Each root is compared by its Name in any case, and a missing root is skipped.
    for (View V : {View::Live, View::Deleted, View::Lost}) {
        TCustomDirectory* Root = ViewRoot(Drive, V);
        if (Root && SameIgnoringAsciiCase(Parts[0], Root->Name)) {
            Parts.erase(Parts.begin());
            return V;
        }
    }
    return std::nullopt;
}

std::optional<View> PathView(TCustomDrive& Drive, const std::string& Path) {
    std::vector<std::string> Parts = SplitDisplayPath(Path);
    return TakeViewName(Drive, Parts);
}

// The second try runs only when keeping escapes splits the path differently, so a path without
// escapes is not resolved twice.
TNode* ResolveBelow(TCustomDirectory& Root, const std::string& Path, View V) {
    // The lost view has entries only after a scan; it is never read like a folder.
    if (V == View::Lost && !Root.Children)
        return nullptr;
    const bool Deleted = V == View::Deleted;
    std::vector<std::string> Parts = SplitDisplayPath(Path);
    if (TNode* Node = ResolveParts(Root, Parts, Deleted))
        return Node;
    std::vector<std::string> Escaped = SplitDisplayPath(Path, true);
    return Escaped == Parts ? nullptr : ResolveParts(Root, Escaped, Deleted);
}

std::vector<TNode*> SameShownEntries(TNode& Node) {
    // With no parent, or a parent not yet read, the result is Node alone.
    const TCustomDirectory* Parent = Node.IsDirectory() ? static_cast<TCustomDirectory&>(Node).Parent
                                                        : static_cast<TCustomFile&>(Node).Parent;
    if (!Parent || !Parent->Children)
        return {&Node};
    const std::string Shown = ShownNameOf(Node);
    std::vector<TNode*> Out;
    // Keeps folder order, and Node itself is always included.
    for (auto& C : *Parent->Children)
        if (C.get() == &Node || ShownNameOf(*C) == Shown)
            Out.push_back(C.get());
    return Out;
}

const char* ViewWord(View V) { return V == View::Deleted ? "deleted" : V == View::Lost ? "lost" : "live"; }

ResolvedPath ResolvePath(TCustomDrive& Drive, const std::string& Path, View Default) {
    ResolvedPath R;
    std::vector<std::string> Parts = SplitDisplayPath(Path);
    const std::optional<View> Named = TakeViewName(Drive, Parts);
    R.In = Named.value_or(Default);
    // The rest of the path after the view's name, as typed (escapes and all).
    std::string Rest = Path;
    // Skips leading separators and then cuts at the next one. "/Deleted Files\DCIM" leaves
    // "\DCIM", and "Deleted Files" alone leaves an empty path, which resolves to the root.
    if (Named) {
        size_t Start = Rest.find_first_not_of("/\\");
        size_t End = Rest.find_first_of("/\\", Start == std::string::npos ? 0 : Start);
        Rest = End == std::string::npos ? std::string() : Rest.substr(End);
    }
    TCustomDirectory* Root = ViewRoot(Drive, R.In);
    if (Root)
        R.Node = ResolveBelow(*Root, Rest, R.In);
    if (R.Node)
        return R;
    R.Error = "'" + Path + "' is not a folder or file of the " + ViewWord(R.In) + " view";
    // Only a miss in the live view tries the deleted view. The hint shows the path without its
    // leading separators.
    if (R.In == View::Live) {
        TCustomDirectory* Deleted = ViewRoot(Drive, View::Deleted);
        if (Deleted && ResolveBelow(*Deleted, Rest, View::Deleted))
            R.Error += "; it is a deleted entry: add --deleted (or write it as 'Deleted Files\\" +
                       std::string(Rest.find_first_not_of("/\\") == std::string::npos
                                       ? ""
                                       : Rest.substr(Rest.find_first_not_of("/\\"))) +
                       "')";
    }
    return R;
}

} // namespace stickmend::cli
