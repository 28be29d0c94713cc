// Folders that recovered files may not be saved into: system folders, and folders on a file
// system mounted from the source itself (the device, one of its partitions, or a loop device
// over the source image), checked on real loop devices and mounts.
#include "devices/TargetFolderCheck.h"
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

std::string Output(const std::string& Command) {
    std::string Out;
    if (FILE* Pipe = ::popen((Command + " 2>/dev/null").c_str(), "r")) {
        char Line[256] = {};
        while (std::fgets(Line, sizeof Line, Pipe))
            Out += Line;
        ::pclose(Pipe);
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' '))
        Out.pop_back();
    return Out;
}

TEST(TargetFolderCheck, SystemFoldersAreRefusedOthersNot) {
    struct Case {
        const char* Folder;
        const char* Inside; // nullptr: allowed
    } Cases[] = {
        {"/usr", "/usr"},          {"/usr/share/doc", "/usr"},
        {"/proc/self", "/proc"},   {"/sys/kernel", "/sys"},
        {"/dev/shm/out", "/dev"},  {"/tmp/../usr/lib", "/usr"},
        {"/usrlocal", nullptr},    {"/tmp", nullptr},
        {"/", nullptr},            {"/devices", nullptr},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Folder);
        const std::string Refusal = TargetFolderRefusal(C.Folder, "", "/nonexistent/mounts");
        if (!C.Inside) {
            EXPECT_EQ("", Refusal);
            continue;
        }
        EXPECT_NE(std::string::npos, Refusal.find(std::string(" lies inside ") + C.Inside + ", a folder of the system"))
            << Refusal;
    }
}

// A FAT image on a loop device, in the mount table (a table of the test's own: a container
// may mount no FAT): a folder there is refused when the source is the loop device or the
// image file behind it, and allowed when the files come from elsewhere or go elsewhere. Where
// the system makes partition nodes, a partition of the source mounted is refused too.
TEST(TargetFolderCheck, AFolderOnAMountOfTheSourceIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    TempDir Dir;
    const std::string Image = Dir.File("four.img");
    ASSERT_TRUE(MakeFourVolumeImage(Image, Dir.Path().string()));
    const std::string Loop = Output("losetup -P -f --show '" + Image + "'");
    if (Loop.empty())
        GTEST_SKIP() << "no loop device available";
    const std::string Point = Dir.File("mnt point");
    std::filesystem::create_directories(Point);
    const std::string Partition = Loop + "p1";
    const bool Partitions = ::access(Partition.c_str(), F_OK) == 0;
    auto Check = [&](const std::string& Mounted, const std::vector<std::string>& Sources,
                     const std::string& Other) {
        const std::string Table = Dir.File("mounts");
        std::ofstream(Table) << "proc /proc proc rw 0 0\n"
                             << Mounted << " " << Dir.File("mnt\\040point") << " vfat ro 0 0\n";
        const std::string Inside = Point + "/sub/new";
        for (const std::string& Source : Sources) {
            SCOPED_TRACE(Mounted + " from " + Source);
            const std::string Refusal = TargetFolderRefusal(Inside, Source, Table);
            EXPECT_NE(std::string::npos, Refusal.find(" lies on " + Mounted + ", mounted at " + Point +
                                                      ", which is the drive the files are recovered from (" +
                                                      Source + ")"))
                << Refusal;
        }
        EXPECT_EQ("", TargetFolderRefusal(Dir.File("out"), Sources.front(), Table));
        EXPECT_EQ("", TargetFolderRefusal(Inside, Other, Table));
    };
    Check(Loop, {Loop, Image}, Dir.File("other.img"));
    if (Partitions)
        Check(Partition, {Loop, Partition, Image}, Loop + "p2");
    RunShell("losetup -d '" + Loop + "'");
}

} // namespace
