/*
 * Checks that volume probing reports the file system type and label of images built with the
 * system's mkfs tools. It covers volumes addressed as a byte window of a file and volumes reached
 * through a drive letter in the volume table. Unformatted, empty, missing and unreadable volumes
 * must fail. Tests skip when the needed tool is absent. The volume table is a process-wide
 * singleton, so it is emptied around each test; a last test checks the drive type stored with each
 * window.
 */
#include "sector/MemoryByteSource.h"
#include "sector/VolumeProbe.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/TempDir.h"
#include "tests/sector/SectorFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Runs a shell command with all output discarded. The braces group the command so the redirection
// covers every part of a compound command such as HaveTool's || chain. Returns true only for exit
// status 0.
bool RunQuiet(const std::string& Command) {
    return std::system(("{ " + Command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// mkfs tools often sit in sbin directories that are not on an ordinary user's PATH, hence the two
// extra executable checks.
bool HaveTool(const char* Name) {
    return RunQuiet(std::string("command -v ") + Name + " || test -x /usr/sbin/" + Name +
               " || test -x /sbin/" + Name);
}

// Prefers the sbin path. Otherwise it returns the bare name for the shell to find on PATH.
std::string Tool(const char* Name) {
    for (const char* Dir : {"/usr/sbin/", "/sbin/"})
        if (std::filesystem::exists(std::string(Dir) + Name))
            return std::string(Dir) + Name;
    return Name;
}

// Opening at the end makes tellg give the file size, which sizes the buffer before the read from
// the start.
std::vector<uint8_t> ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> Bytes(static_cast<size_t>(In.tellg()));
    In.seekg(0);
    In.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Bytes.size()));
    return Bytes;
}

// Truncates by default. Append adds to the end, which is how a disk image is built up piece by
// piece.
void WriteAll(const std::string& Path, const std::vector<uint8_t>& Bytes, bool Append = false) {
    std::ofstream Out(Path, std::ios::binary | (Append ? std::ios::app : std::ios::trunc));
    Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

class VolumeProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("mkfs.fat"))
            GTEST_SKIP() << "mkfs.fat is not installed";
        VolumeTable::Instance().Clear();
    }
    void TearDown() override { VolumeTable::Instance().Clear(); }

    // Makes a FAT image of KiB kibibytes; Label empty for none.
    std::string MakeFat(const std::string& Name, int FatBits, int KiB, const std::string& Label) {
        std::string Path = Dir.File(Name);
        std::string Command = Tool("mkfs.fat") + " -C -F " + std::to_string(FatBits) +
                              (Label.empty() ? "" : " -n " + Label) + " '" + Path + "' " +
                              std::to_string(KiB);
        EXPECT_TRUE(RunQuiet(Command)) << Command;
        return Path;
    }
    TempDir Dir;
};

// The last row has no label, so the probe must report an empty volume name.
TEST_F(VolumeProbeTest, FatVolumesAnswerTheirVersionAndLabel) {
    struct Case {
        int FatBits;
        int KiB;
        const char* Label;
        const char* FileSystem;
    } Cases[] = {
        {12, 1440, "FLOPPY", "FAT12"},
        {16, 32768, "STICK16", "FAT16"},
        {32, 65536, "CARD32", "FAT32"},
        {16, 16384, "", "FAT16"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.FileSystem);
        std::string Path = MakeFat(std::string("v") + std::to_string(C.FatBits) + C.Label + ".img",
                                   C.FatBits, C.KiB, C.Label);
        VolumeProbeResult R;
        // The window spans the whole file, from offset 0 to its full size.
        ASSERT_TRUE(ProbeVolumeWindow(Path, 0, uint64_t(C.KiB) * 1024, R));
        EXPECT_EQ(C.FileSystem, R.FileSystemName);
        EXPECT_EQ(C.Label, R.VolumeName);
        // The same through a drive letter of the volume table.
        uint8_t Letter = VolumeTable::Instance().AddWindow(Path, 0, uint64_t(C.KiB) * 1024);
        VolumeProbeResult ByLetter;
        ASSERT_TRUE(GetVolumeInformation(Letter, ByLetter));
        EXPECT_EQ(C.FileSystem, ByLetter.FileSystemName);
        EXPECT_EQ(C.Label, ByLetter.VolumeName);
    }
}

TEST_F(VolumeProbeTest, TheWindowsOffsetIsHonoured) {
    // A disk image: 1 MiB of zeros, a FAT16 volume, 1 MiB of a byte pattern.
    std::string Volume = MakeFat("part.img", 16, 16384, "INSIDE");
    std::string Disk = Dir.File("disk.img");
    WriteAll(Disk, std::vector<uint8_t>(1 << 20, 0));
    WriteAll(Disk, ReadAll(Volume), true);
    WriteAll(Disk, std::vector<uint8_t>(1 << 20, 0x5A), true);
    VolumeProbeResult R;
    // The window starts 1 MiB into the file, exactly where the volume was appended.
    ASSERT_TRUE(ProbeVolumeWindow(Disk, 1 << 20, 16384 * 1024, R));
    EXPECT_EQ("FAT16", R.FileSystemName);
    EXPECT_EQ("INSIDE", R.VolumeName);
    VolumeProbeResult AtZero;
    // The first MiB holds only zeros, so a window there finds no file system.
    EXPECT_FALSE(ProbeVolumeWindow(Disk, 0, 1 << 20, AtZero));
    uint8_t Letter = VolumeTable::Instance().AddWindow(Disk, 1 << 20, 16384 * 1024);
    VolumeProbeResult ByLetter;
    ASSERT_TRUE(GetVolumeInformation(Letter, ByLetter));
    EXPECT_EQ("FAT16", ByLetter.FileSystemName);
}

TEST_F(VolumeProbeTest, OtherFileSystemsAnswerTheirTypeInUpperCase) {
    if (!HaveTool("mkfs.ext2"))
        GTEST_SKIP() << "mkfs.ext2 is not installed";
    std::string Path = Dir.File("ext2.img");
    // mkfs.ext2 formats an existing file, so a 4 MiB file of zeros is created first. -F lets it
    // work on a plain file, -q silences it and -L sets the label.
    WriteAll(Path, std::vector<uint8_t>(4 << 20, 0));
    ASSERT_TRUE(RunQuiet(Tool("mkfs.ext2") + " -q -F -L linuxvol '" + Path + "'"));
    VolumeProbeResult R;
    ASSERT_TRUE(ProbeVolumeWindow(Path, 0, 4 << 20, R));
    EXPECT_EQ("EXT2", R.FileSystemName);
    EXPECT_EQ("linuxvol", R.VolumeName);
    // The type must be the ext2 name, not a FAT name reported by default.
    EXPECT_EQ(std::string::npos, R.FileSystemName.find("FAT"));
}

TEST_F(VolumeProbeTest, UnformattedEmptyAndMissingVolumesFail) {
    std::string Zero = Dir.File("zero.img");
    WriteAll(Zero, std::vector<uint8_t>(4 << 20, 0));
    VolumeProbeResult R;
    EXPECT_FALSE(ProbeVolumeWindow(Zero, 0, 4 << 20, R));
    EXPECT_FALSE(ProbeVolumeWindow(Zero, 0, 0, R)); // an empty window is never "to the end"
    EXPECT_FALSE(ProbeVolumeWindow(Dir.File("missing.img"), 0, 4096, R));
    // The table was emptied in SetUp, so letter 3 has no volume.
    EXPECT_FALSE(GetVolumeInformation(3, R)); // no volume has the letter
    // A letter whose window names a file that does not exist still fails the probe.
    uint8_t Letter = VolumeTable::Instance().AddWindow(Dir.File("missing.img"), 0, 4096);
    EXPECT_FALSE(GetVolumeInformation(Letter, R));
    EXPECT_TRUE(R.FileSystemName.empty());
}

// A volume whose bytes live in memory is read through its fake reader rather than from a file.
TEST_F(VolumeProbeTest, InMemoryVolumesAreProbedThroughTheirReader) {
    std::string Path = MakeFat("mem.img", 32, 65536, "MEMORY");
    SharedImage Image{ReadAll(Path)};
    uint8_t Letter = AddFakeVolume(Image);
    VolumeProbeResult R;
    ASSERT_TRUE(GetVolumeInformation(Letter, R));
    EXPECT_EQ("FAT32", R.FileSystemName);
    EXPECT_EQ("MEMORY", R.VolumeName);
    // A reader that fails (a bad sector in the volume) answers nothing.
    Image.Memory->BadSectors = {0};
    VolumeProbeResult Bad;
    EXPECT_FALSE(GetVolumeInformation(Letter, Bad));
}

// This test has no fixture, so it clears the shared table itself at the start and end. Each window
// keeps the drive type given to AddWindow, and letters never added, such as 26 and 0, answer
// NoRootDir.
TEST(DriveTypeTest, FromTheVolumeTable) {
    VolumeTable& Table = VolumeTable::Instance();
    Table.Clear();
    uint8_t Floppy = Table.AddWindow("/dev/fd0", 0, 1474560, DriveType::Removable);
    uint8_t Stick = Table.AddWindow("/dev/sdb1", 0, 1 << 30, DriveType::Removable);
    uint8_t Fixed = Table.AddWindow("/dev/sda1", 0, 1 << 30, DriveType::Fixed);
    uint8_t Cd = Table.AddWindow("/dev/sr0", 0, 0, DriveType::CdRom);
    EXPECT_EQ(DriveType::Removable, GetDriveType(Floppy));
    EXPECT_EQ(DriveType::Removable, GetDriveType(Stick));
    EXPECT_EQ(DriveType::Fixed, GetDriveType(Fixed));
    EXPECT_EQ(DriveType::CdRom, GetDriveType(Cd));
    EXPECT_EQ(DriveType::NoRootDir, GetDriveType(26));
    EXPECT_EQ(DriveType::NoRootDir, GetDriveType(0));
    Table.Clear();
}

} // namespace
