// Type names and icons of the file list from the desktop's MIME database, by name only.
#include "browser/QtFileTypes.h"

#include <QMimeDatabase>
#include <gtest/gtest.h>

using namespace stickmend;

TEST(QtFileTypes, NamesTypesByExtensionWithoutLookingAtAFile) {
    QtFileTypes Types;
    QMimeDatabase Db;
    struct Case {
        const char* Name;
        bool Folder;
        const char* Mime;
    } Cases[] = {
        {"IMG_0001.JPG", false, "image/jpeg"},
        {"holiday.jpg", false, "image/jpeg"},
        {"README.TXT", false, "text/plain"},
        {"Report.pdf", false, "application/pdf"},
        {"archive.tar.gz", false, "application/x-compressed-tar"},
        {"b.gz", false, "application/gzip"},
        {"DCIM", true, "inode/directory"},
        // A deleted 8.3 name still has its extension: "\xE5MG_0002.JPG".
        {"\xE5MG_0002.JPG", false, "image/jpeg"},
    };
    for (const Case& C : Cases) {
        std::string TypeName, IconKey;
        ASSERT_TRUE(Types.Describe(C.Name, C.Folder, TypeName, IconKey)) << C.Name;
        EXPECT_EQ(TypeName, Db.mimeTypeForName(QLatin1String(C.Mime)).comment().toStdString()) << C.Name;
        EXPECT_FALSE(IconKey.empty()) << C.Name;
    }
    std::string TypeName, IconKey;
    ASSERT_TRUE(Types.Describe("photo.jpg", false, TypeName, IconKey));
    EXPECT_EQ(TypeName, "JPEG image");
}
