#include "cli/ViewPath.h"

#include "fat/DisplayName.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"

namespace stickmend::cli {

std::vector<std::string> SplitDisplayPath(const std::string& Path) {
    std::vector<std::string> Parts;
    std::string Part;
    for (char C : Path) {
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
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        auto Lower = [](unsigned char C) { return C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C; };
        if (Lower(X) != Lower(Y))
            return false;
    }
    return true;
}

TNode* FindShownChild(TFATDirectory& Dir, const std::string& Name, bool Deleted) {
    if (!Dir.Children)
        Dir.ReadDirectory(Deleted, true);
    if (!Dir.Children)
        return nullptr;
    auto Shown = [](const TNode& N) {
        return BytesToDisplayText(DisplayName(N.IsDirectory() ? static_cast<const TCustomDirectory&>(N).Name
                                                              : static_cast<const TCustomFile&>(N).Name));
    };
    for (auto& C : *Dir.Children)
        if (Shown(*C) == Name)
            return C.get();
    for (auto& C : *Dir.Children)
        if (SameIgnoringAsciiCase(Shown(*C), Name))
            return C.get();
    return nullptr;
}

} // namespace stickmend::cli
