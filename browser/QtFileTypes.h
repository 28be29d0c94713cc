#pragma once
#include "ui/FileTypes.h"

#include <QHash>
#include <QMimeDatabase>
#include <QString>

namespace stickmend {

// The file list's type names and icons from the desktop's MIME database, by file name only
// (no file is looked at): the type's comment ("JPEG image") and its themed icon name, or the
// generic icon of its kind when the theme has no icon of the exact type. Folders are
// "inode/directory". Answers are cached by lower-case extension, so a folder of 10,000
// photos asks the database once.
class QtFileTypes : public FileTypes {
public:
    bool Describe(const std::string& Name, bool IsDirectory, std::string& TypeName,
                  std::string& IconKey) const override;

private:
    struct Answer {
        std::string TypeName;
        std::string IconKey;
    };
    QMimeDatabase Database;
    mutable QHash<QString, Answer> Cache;
};

} // namespace stickmend
