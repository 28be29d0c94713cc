#pragma once
#include "ui/FileTypes.h"

namespace stickmend {

// A small fixed table of file types by extension (case-insensitive), in the manner of the
// desktop's own names: folders are "File folder", a known extension its name (".jpg" is
// "JPEG image", ".txt" "Text document"), an unknown one its extension in upper case followed
// by " File" ("XYZ File"), and a name without extension "File". Always answers.
class TableFileTypes : public FileTypes {
public:
    bool Describe(const std::string& Name, bool IsDirectory, std::string& TypeName,
                  std::string& IconKey) const override;
};

} // namespace stickmend
