#pragma once
#include <string>

namespace stickmend {

// The file-type registry that the file list asks for a type name and an icon per name: the
// GUI answers from its MIME database by file name only, the CLI and the tests from a small
// table (TableFileTypes). Answers come from the name alone; no file is ever looked at.
class FileTypes {
public:
    virtual ~FileTypes() = default;
    // TypeName: the text of the file list's type column ("JPEG image", "File folder").
    // IconKey: a themed icon name ("image-jpeg", "folder"). False when there is no answer;
    // the outputs are then untouched.
    virtual bool Describe(const std::string& Name, bool IsDirectory, std::string& TypeName,
                          std::string& IconKey) const = 0;
};

// The process-wide registry. With none set (or after SetFileTypes(nullptr)) the built-in
// table answers. The receiver is not owned and must outlive its use.
void SetFileTypes(const FileTypes* Registry);
const FileTypes& GetFileTypes();

} // namespace stickmend
