/*
 * Checks the system helpers against fixed tables: DOS date and time text, decimal text, path
 * shortening, drive roots, free space, network file system detection, the drive letter list from
 * VolumeTable, and file type names from the FileTypes registry. Free space is compared with a
 * direct statvfs call, and mount types are read from a mountinfo file the test writes, so no
 * special mounts are needed. The VolumeTable and registry tests change process-wide state and
 * restore it at their end.
 */
#include "ui/FileTypes.h"
#include "sector/SystemHelpers.h"
#include "ui/TableFileTypes.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <fstream>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// FAT date: years since 1980 in bits 9-15, month in bits 5-8, day in bits 0-4, so 0xFFFF reads as
// 31.15.2107.
uint16_t DosDate(unsigned Day, unsigned Month, unsigned Year) {
    return static_cast<uint16_t>(((Year - 1980) << 9) | (Month << 5) | Day);
}
// FAT time: hour in bits 11-15, minute in bits 5-10, halved seconds in bits 0-4, so 0xFFFF reads
// as 31:63.
uint16_t DosTime(unsigned Hour, unsigned Minute, unsigned Second) {
    return static_cast<uint16_t>((Hour << 11) | (Minute << 5) | (Second / 2));
}

TEST(FormatDosDateTimeTest, DayMonthYearHourMinute) {
    struct Case {
        uint16_t Time, Date;
        const char* Text;
    } Cases[] = {
        {DosTime(12, 30, 0), DosDate(3, 3, 2005), "03.03.2005 12:30"},
        {0, 0, "00.00.1980 00:00"},
        {DosTime(23, 59, 58), DosDate(5, 1, 1999), "05.01.1999 23:59"}, // no seconds
        {DosTime(0, 7, 0), DosDate(31, 12, 2107), "31.12.2107 00:07"},
        {0xFFFF, 0xFFFF, "31.15.2107 31:63"}, // out-of-range fields are shown as stored
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Text, FormatDosDateTime(C.Time, C.Date));
}

TEST(UIntToDecimalTest, PlainDigits) {
    EXPECT_EQ("0", UIntToDecimal(0));
    EXPECT_EQ("1048576", UIntToDecimal(1048576));
    EXPECT_EQ("4294967295", UIntToDecimal(0xFFFFFFFFu));
}

TEST(ShortenPathTest, Cases) {
    const std::string Photo = "C:\\Documents\\Photos\\2005\\img.jpg"; // 32 characters
    ASSERT_EQ(32u, Photo.size());
    struct Case {
        std::string Path;
        int Limit;
        std::string Expected;
    } Cases[] = {
        {Photo, 15, "C:\\...\\img.jpg"},
        {Photo, 30, "C:\\...\\Photos\\2005\\img.jpg"},
        {Photo, 14, "C:\\...\\img.jpg"},         // exactly the limit
        {Photo, 13, "C:\\...\\img.jpg"},         // nothing fits: cut at the last backslash
        // A path that fits its limit stays as it is, also where the cut text would fit too.
        {Photo, 31, "C:\\...\\Photos\\2005\\img.jpg"},
        {Photo, 32, Photo},
        {Photo, 36, Photo},
        {"C:\\a\\b.txt", 10, "C:\\a\\b.txt"}, // the cut text C:\\...\\b.txt would be longer
        {Photo, 100, Photo},
        {"E:\\a\\b", 3, "E:\\...\\b"},            // longer than the limit
        {"C:\\file.txt", 1, "C:\\file.txt"},      // no second backslash: never changed
        {"C:\\a\\b\\", 3, "C:\\...\\b\\"},        // the final character is never a cut
        {"All Files\\DCIM\\100MEDIA\\IMG_0001.JPG", 15, "All Files\\...\\IMG_0001.JPG"},
        {"", 0, ""},
        {"nobackslash", 3, "nobackslash"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Expected, ShortenPath(C.Path, C.Limit)) << C.Path << " limit " << C.Limit;
}

TEST(DriveRootTest, FirstCharacterAndColonBackslash) {
    EXPECT_EQ("C:\\", DriveRoot("C:\\Temp\\x"));
    EXPECT_EQ("E:\\", DriveRoot("E:"));
    EXPECT_EQ("", DriveRoot(""));
}

// Expected free space is f_bavail times f_frsize, with 64 MiB of slack; missing and empty paths
// give 0.
TEST(GetDiskFreeTest, AvailableBytesOfTheFolder) {
    TempDir Dir;
    struct statvfs St {};
    ASSERT_EQ(0, statvfs(Dir.Path().c_str(), &St));
    uint64_t Expected = uint64_t(St.f_bavail) * St.f_frsize;
    uint64_t Free = GetDiskFree(Dir.Path().string());
    // Other processes write meanwhile: within a few MiB of the direct answer.
    EXPECT_GT(Free, 0u);
    EXPECT_LT(Free > Expected ? Free - Expected : Expected - Free, uint64_t(64) << 20);
    EXPECT_EQ(0u, GetDiskFree(Dir.File("missing/folder")));
    EXPECT_EQ(0u, GetDiskFree(""));
}

// The FUSE magic alone does not decide: fuseblk counts as local, and any other FUSE mount type,
// including an empty one, counts as network.
TEST(NetworkFileSystemTest, ByStatfsTypeAndFuseMountType) {
    struct Case {
        uint64_t Magic;
        const char* MountType;
        bool Network;
    } Cases[] = {
        {0x6969, "nfs", true},
        {0x6969, "nfs4", true},
        {0xFF534D42, "cifs", true},
        {0xFE534D42, "smb3", true},
        {0x517B, "smbfs", true},
        {0x01021997, "9p", true},
        {0x65735546, "fuse.sshfs", true},
        {0x65735546, "fuse.rclone", true},
        {0x65735546, "fuse.gvfsd-fuse", true},
        {0x65735546, "", true},           // a FUSE mount whose type is not known
        {0x65735546, "fuseblk", false},   // ntfs-3g, exfat-fuse on a block device
        {0xEF53, "ext4", false},
        {0x4D44, "vfat", false},
        {0x01021994, "tmpfs", false},
        {0x9123683E, "btrfs", false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Network, IsNetworkFileSystemType(C.Magic, C.MountType))
            << std::hex << C.Magic << " " << C.MountType;
}

// Rows use the mountinfo layout: the mount point is the fifth field, with spaces written as \040,
// and the type follows the - separator. The deepest whole-component prefix wins, so /mnt/remotely
// is not under /mnt/remote, and /media/stick/inner beats /media/stick. An unreadable table gives
// an empty type.
TEST(NetworkFileSystemTest, MountTypeOfTheDeepestMountHoldingThePath) {
    TempDir Dir;
    std::string Table = Dir.File("mountinfo");
    std::ofstream(Table)
        << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
           "30 22 0:40 / /mnt/remote rw,nosuid shared:20 - fuse.sshfs me@host:/ rw,user_id=0\n"
           "31 22 0:41 / /mnt/remote\\040two rw - nfs4 host:/export rw\n"
           "32 22 8:17 / /media/stick rw - fuseblk /dev/sdb1 rw\n"
           "33 32 0:42 / /media/stick/inner rw - vfat /dev/sdc1 rw\n"
           "34 22 0:43 / /mnt/remotely rw - tmpfs tmpfs rw\n";
    struct Case {
        const char* Path;
        const char* Type;
    } Cases[] = {
        {"/mnt/remote/photos/x.jpg", "fuse.sshfs"},
        {"/mnt/remote", "fuse.sshfs"},
        {"/mnt/remote two/a", "nfs4"},
        {"/mnt/remotely/a", "tmpfs"},   // not under /mnt/remote
        {"/media/stick/a", "fuseblk"},
        {"/media/stick/inner/b", "vfat"},
        {"/home/user", "ext4"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Type, MountTypeOf(C.Path, Table)) << C.Path;
    EXPECT_EQ("", MountTypeOf("/home", Dir.File("no-such-table")));
}

TEST(NetworkFileSystemTest, LocalFoldersAndMissingPaths) {
    TempDir Dir;
    EXPECT_FALSE(IsNetworkFileSystem(Dir.Path().string()));
    EXPECT_FALSE(IsNetworkFileSystem(Dir.File("missing")));
    EXPECT_FALSE(IsNetworkFileSystem(""));
}

// The list is built from VolumeTable, so the test clears the table first and last.
TEST(GetLogicalDriveListTest, RootsInLetterOrderAtMost24) {
    VolumeTable& Table = VolumeTable::Instance();
    Table.Clear();
    EXPECT_TRUE(GetLogicalDriveList().empty());
    Table.AddWindow("/images/c.img", 0, 1 << 20);
    Table.AddWindow("/images/d.img", 0, 1 << 20);
    VolumeEntry Floppy;
    Floppy.Path = "/dev/fd0";
    Table.Add(Floppy, true);
    std::vector<std::string> Expected = {"A:\\", "C:\\", "D:\\"};
    EXPECT_EQ(Expected, GetLogicalDriveList());

    // All 26 letters: the first 24 roots, A:\ to X:\.
    Table.Add(Floppy, true);
    // With all 26 letters filled, the list stops at the 24th root, X:\.
    for (int I = 0; I < 22; ++I)
        Table.AddWindow("/images/x.img", 0, 1 << 20);
    ASSERT_EQ(26u, Table.Entries().size());
    std::vector<std::string> List = GetLogicalDriveList();
    ASSERT_EQ(24u, List.size());
    EXPECT_EQ("A:\\", List.front());
    EXPECT_EQ("B:\\", List[1]);
    EXPECT_EQ("X:\\", List.back());
    Table.Clear();
}

// With the built-in table, folders are File folder whatever their name, extension case does not
// matter, and only the last extension counts. An unknown extension reads as its upper-cased text
// plus File, and no extension, a trailing dot, or a dot only in a parent folder reads as File.
TEST(FileTypesTest, TheTableAnswersByExtension) {
    struct Case {
        const char* Name;
        uint32_t Attributes;
        const char* TypeName;
        const char* IconKey;
    } Cases[] = {
        {"IMG_0001.JPG", FileAttributeNormal, "JPEG image", "image-jpeg"},
        {"photo.jpeg", FileAttributeNormal, "JPEG image", "image-jpeg"},
        {"notes.txt", FileAttributeNormal, "Text document", "text-plain"},
        {"DCIM", FileAttributeDirectory, "File folder", "folder"},
        {"folder.jpg", FileAttributeDirectory, "File folder", "folder"},
        {"data.xyz", FileAttributeNormal, "XYZ File", "unknown"},
        {"archive.tar.gz", FileAttributeNormal, "GZ File", "unknown"},
        {"README", FileAttributeNormal, "File", "unknown"},
        {"name.", FileAttributeNormal, "File", "unknown"},
        {"All Files\\a.b\\README", FileAttributeNormal, "File", "unknown"},
    };
    SetFileTypes(nullptr);
    for (const Case& C : Cases) {
        std::string TypeName;
        EXPECT_EQ(C.IconKey, GetFileTypeInfo(C.Name, C.Attributes, TypeName)) << C.Name;
        EXPECT_EQ(C.TypeName, TypeName) << C.Name;
        std::string NameOnly = "untouched";
        EXPECT_TRUE(GetFileTypeName(C.Name, C.Attributes, NameOnly));
        EXPECT_EQ(C.TypeName, NameOnly);
    }
}

// When a replaced registry refuses, GetFileTypeName returns false and leaves its output unchanged,
// while GetFileTypeInfo returns an empty icon key and empties the type; nullptr brings the
// built-in table back.
TEST(FileTypesTest, TheProcessWideRegistryCanBeReplaced) {
    struct Refusing : FileTypes {
        bool Describe(const std::string&, bool, std::string&, std::string&) const override {
            return false;
        }
    } NoAnswers;
    struct Fixed : FileTypes {
        bool Describe(const std::string&, bool Dir, std::string& Type,
                      std::string& Icon) const override {
            Type = Dir ? "Dossier" : "Fichier";
            Icon = "x";
            return true;
        }
    } French;

    SetFileTypes(&French);
    std::string Type;
    EXPECT_EQ("x", GetFileTypeInfo("a.jpg", FileAttributeNormal, Type));
    EXPECT_EQ("Fichier", Type);
    EXPECT_TRUE(GetFileTypeName("a", FileAttributeDirectory, Type));
    EXPECT_EQ("Dossier", Type);

    SetFileTypes(&NoAnswers);
    Type = "kept";
    EXPECT_FALSE(GetFileTypeName("a.jpg", FileAttributeNormal, Type));
    EXPECT_EQ("kept", Type);
    EXPECT_EQ("", GetFileTypeInfo("a.jpg", FileAttributeNormal, Type));
    EXPECT_EQ("", Type);

    SetFileTypes(nullptr);
    EXPECT_TRUE(GetFileTypeName("a.jpg", FileAttributeNormal, Type));
    EXPECT_EQ("JPEG image", Type);
}

} // namespace
