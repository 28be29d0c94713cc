// stickmend-cli drives: detection over the system's block devices and the images given.
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/CliProgram.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace stickmend::test;

namespace {

// Status stays -1 when the command could not be started or did not exit normally, so no real exit
// status is mistaken for it.
struct CliRun {
    int Status = -1;
    std::vector<std::string> Lines; // standard output
};

CliRun RunCli(const std::string& Arguments) {
    CliRun Run;
    // The arguments are pasted into a shell command line unquoted, so each caller quotes its paths
    // itself; standard error is thrown away, so Lines holds standard output only.
    std::string Command = std::string("'") + STICKMEND_CLI + "' " + Arguments + " 2>/dev/null";
    FILE* Pipe = ::popen(Command.c_str(), "r");
    if (!Pipe)
        return Run;
    std::string Output;
    char Buffer[4096];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
        Output.append(Buffer, Got);
    int Raw = ::pclose(Pipe);
    // pclose returns a wait status, not an exit code: WEXITSTATUS takes out the code, and a run
    // ended by a signal gives -1.
    Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    std::istringstream In(Output);
    for (std::string Line; std::getline(In, Line);)
        Run.Lines.push_back(Line);
    return Run;
}

// The lines that mention Text.
std::vector<std::string> LinesWith(const CliRun& Run, const std::string& Text) {
    std::vector<std::string> Found;
    for (const auto& Line : Run.Lines)
        if (Line.find(Text) != std::string::npos)
            Found.push_back(Line);
    return Found;
}

// The four-volume image is made once for the whole suite and shared by its tests; Made records
// whether that worked, and the tests that read the image assert it first.
class DrivesCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Scratch = new TempDir;
        Image = Scratch->File("four.img");
        Made = MakeFourVolumeImage(Image, Scratch->Path().string());
    }
    static void TearDownTestSuite() {
        delete Scratch;
        Scratch = nullptr;
    }
    static TempDir* Scratch;
    static std::string Image;
    static bool Made;
};
TempDir* DrivesCommand::Scratch = nullptr;
std::string DrivesCommand::Image;
bool DrivesCommand::Made = false;

TEST_F(DrivesCommand, AllListsThePartitionsThenTheVolumesOfTheImage) {
    ASSERT_TRUE(Made);
    CliRun Run = RunCli("drives --all --json '" + Image + "'");
    ASSERT_EQ(0, Run.Status);
    // Each line names its source, so only this image's rows are counted: four disk rows, one per
    // partition of the table, then four volume rows, one per drive letter.
    std::vector<std::string> Mine = LinesWith(Run, "\"source\":\"" + Image + "\"");
    ASSERT_EQ(8u, Mine.size());
    std::vector<TestVolume> Layout = FourVolumeLayout();
    const char* Fat[] = {"FAT12", "FAT16", "FAT16", "FAT32"};
    for (int I = 0; I < 4; ++I) {
        SCOPED_TRACE(Layout[I].Label);
        // Through the physical disk's partition table: every value clean, no padded texts. The
        // disk's sectors are all of its sectors, not only its 10 whole cylinders of 255 * 63.
        const std::string& Disk = Mine[I];
        EXPECT_NE(std::string::npos,
                  Disk.find("\"letter\":\"\",\"source\":\"" + Image +
                            "\",\"offset\":0,\"device\":\"disk\",\"drive_number\":"))
            << Disk;
        // 172032 sectors of 512 bytes are exactly 84 MiB, the image's full size; ten whole
        // cylinders of 255 * 63 sectors would be only 160650.
        EXPECT_NE(std::string::npos, Disk.find(",\"device_sectors\":172032,\"size\":\"84.00 MB\","))
            << Disk;
        EXPECT_NE(std::string::npos, Disk.find("\"first_sector\":" + std::to_string(Layout[I].Start) +
                                               ",\"sectors\":" + std::to_string(Layout[I].Sectors) +
                                               ",\"fat\":\"" + Fat[I] + "\",\"label\":\"" + Layout[I].Label + "\",\"mounted\":true}"))
            << Disk;
        // The same volume through its drive letter, read as a whole.
        const std::string& Volume = Mine[4 + I];
        // The volume row reads the partition as a volume of its own, so its offset is the
        // partition's start in bytes, e.g. 2048 * 512 = 1048576 for the first volume.
        EXPECT_NE(std::string::npos,
                  Volume.find("\"source\":\"" + Image + "\",\"offset\":" +
                              std::to_string(uint64_t(Layout[I].Start) * 512) + ",\"device\":\"volume\""))
            << Volume;
        EXPECT_NE(std::string::npos, Volume.find("\"first_sector\":0,\"sectors\":" +
                                                 std::to_string(Layout[I].Sectors) + ",\"fat\":\"" + Fat[I] +
                                                 "\",\"label\":\"" + Layout[I].Label + "\",\"mounted\":true}"))
            << Volume;
        // Three spaces in a row would mean a padded field, such as an unpadded label, left in the
        // JSON.
        EXPECT_EQ(std::string::npos, Volume.find("   ")) << Volume;
    }
    // Letters C: to F: belong to the image unless the system has removable block devices.
    EXPECT_EQ(std::string::npos, Mine[4].find("\"letter\":\"\""));
}

TEST_F(DrivesCommand, ByDefaultOneLinePerVolumeAsTheDriveDialogLists) {
    ASSERT_TRUE(Made);
    CliRun All = RunCli("drives --all '" + Image + "'");
    CliRun Run = RunCli("drives '" + Image + "'");
    ASSERT_EQ(0, Run.Status);
    ASSERT_FALSE(Run.Lines.empty());
    // Without --all the output opens with the column header, then one row per volume; the physical
    // disk's rows are left out.
    EXPECT_EQ(0u, Run.Lines[0].find("#   LETTER SOURCE"));
    std::vector<std::string> Mine = LinesWith(Run, Image);
    ASSERT_EQ(4u, Mine.size());
    std::vector<TestVolume> Layout = FourVolumeLayout();
    const char* Fat[] = {"FAT12", "FAT16", "FAT16", "FAT32"};
    for (int I = 0; I < 4; ++I) {
        SCOPED_TRACE(Layout[I].Label);
        std::istringstream Row(Mine[I]);
        std::string Number, Letter, Source, Device, Size, Unit, Start, Count, FatType, Label;
        // Rows are split on whitespace, so an empty column would shift the columns after it; the
        // ten names follow the header's order.
        Row >> Number >> Letter >> Source >> Device >> Size >> Unit >> Start >> Count >> FatType >> Label;
        EXPECT_EQ(Letter + "", Device);
        // The source is the image with the volume's byte offset after '@', and the volume is read
        // as a whole from its sector 0.
        EXPECT_EQ(Image + "@" + std::to_string(uint64_t(Layout[I].Start) * 512), Source);
        EXPECT_EQ("0", Start);
        EXPECT_EQ(std::to_string(Layout[I].Sectors), Count);
        EXPECT_EQ(Fat[I], FatType);
        EXPECT_EQ(Layout[I].Label, Label);
        // The drive keeps its number in the drive list: the same line appears with --all.
        EXPECT_EQ(1u, LinesWith(All, Mine[I]).size()) << Mine[I];
    }
    // The physical disk's rows only with --all.
    std::vector<std::string> Disk = LinesWith(All, Image + " ");
    ASSERT_EQ(4u, Disk.size());
    std::istringstream First(Disk[0]);
    std::string Number, Letter, Source, Size, Unit, Start, Count, FatType, Label;
    // Disk rows have no device column, so one column fewer is read than for the volume rows above.
    First >> Number >> Letter >> Source >> Size >> Unit >> Start >> Count >> FatType >> Label;
    EXPECT_EQ("-", Letter);
    EXPECT_EQ("(84.00", Size); // every sector of the image, not whole cylinders
    EXPECT_EQ("2048", Start);
    // 16065 = 255 * 63 sectors, one cylinder, which is the first partition's size in the layout.
    EXPECT_EQ("16065", Count);
    EXPECT_EQ("FAT12", FatType);
    EXPECT_EQ("P1", Label);
}

// A logical partition that was never formatted: a row like the others with its type '-', and
// the reason only under -v; no error line, exit status 0.
TEST_F(DrivesCommand, AVolumeThatDoesNotMountIsARowNotAnError) {
    const std::string Path = Scratch->File("empty-logical.img");
    const std::string Script = Scratch->File("empty-logical.sfdisk");
    // A 32 MiB image with a FAT12 primary partition of one cylinder at 2048, an extended partition
    // at 20480, and a logical partition at 22528 that is never formatted.
    std::ofstream(Script) << "label: dos\nunit: sectors\n"
                             "start=2048, size=16065, type=1\n"
                             "start=20480, size=40960, type=5\n"
                             "start=22528, size=32768, type=6\n";
    ASSERT_TRUE(RunShell("truncate -s 32M '" + Path + "' && sfdisk -q '" + Path + "' < '" + Script + "'"));
    ASSERT_TRUE(FormatVolume(Path, {"P1", 2048, 16065, 12}));

    // The physical disk's partition table names it (--all); the volume table gives no letter
    // to a partition that holds no file system.
    CommandResult Plain = Cli({"drives", "--all", Path});
    EXPECT_EQ(0, Plain.ExitStatus) << Plain.Output;
    EXPECT_FALSE(Has(Plain.Output, "Error on read driver")) << Plain.Output;
    EXPECT_FALSE(Has(Plain.Output, "error")) << Plain.Output;
    EXPECT_FALSE(Has(Plain.Output, "cannot be mounted")) << Plain.Output;
    std::vector<std::string> Rows;
    std::istringstream In(Plain.Output);
    for (std::string Line; std::getline(In, Line);)
        if (Line.find(" " + Path + " ") != std::string::npos)
            Rows.push_back(Line);
    // Only the disk rows have the bare path between spaces, and the unformatted logical partition
    // gets no volume row, so there are two: the primary, then the logical one.
    ASSERT_EQ(2u, Rows.size()) << Plain.Output;
    std::istringstream Logical(Rows[1]);
    std::string Number, Letter, Source, Size, Unit, Start, Count, FatType, Label;
    Logical >> Number >> Letter >> Source >> Size >> Unit >> Start >> Count >> FatType >> Label;
    EXPECT_EQ("22528", Start);
    // With the type '-' and no label, the row ends one column early, so Label is never read and
    // stays empty.
    EXPECT_EQ("-", FatType);
    EXPECT_EQ("", Label);

    CommandResult Verbose = Cli({"drives", "--all", Path, "-v"});
    EXPECT_EQ(0, Verbose.ExitStatus) << Verbose.Output;
    // The reason is given only with -v, and it names the volume by the same number as its row in
    // the listing.
    EXPECT_TRUE(Has(Verbose.Output, "stickmend-cli: volume " + Number + " (" + Path +
                                         ", first sector 22528) cannot be mounted: its boot sector is blank (no file "
                                         "system)\n"))
        << Verbose.Output;

    CommandResult Json = Cli({"drives", "--all", Path, "--json"});
    EXPECT_EQ(0, Json.ExitStatus) << Json.Output;
    // In JSON the unmounted row has an empty type and label, mounted false, and the reason under
    // mount_error; the FAT12 primary is still listed as mounted.
    EXPECT_TRUE(Has(Json.Output, "\"first_sector\":22528,\"sectors\":32768,\"fat\":\"\",\"label\":\"\",\"mounted\":false,"
                                 "\"mount_error\":\"its boot sector is blank (no file system)\"}"))
        << Json.Output;
    EXPECT_TRUE(Has(Json.Output, "\"fat\":\"FAT12\",\"label\":\"P1\",\"mounted\":true}")) << Json.Output;
}

TEST_F(DrivesCommand, MissingImageIsAnError) {
    CliRun Run = RunCli("drives '" + Scratch->File("missing.img") + "'");
    // A source that cannot be opened exits with status 2 and prints nothing on standard output.
    EXPECT_EQ(2, Run.Status);
    EXPECT_TRUE(Run.Lines.empty());
}

// Logical partitions of 4 MiB and 40 MiB, neither a whole number of cylinders of 255 * 63
// sectors: each is listed with its real size and sector count (not "0.00 MB" and 0 sectors,
// nor "39.22 MB").
TEST_F(DrivesCommand, SizesAreRealNotWholeCylinders) {
    const std::string Small = Scratch->File("logical.img");
    // 81920 sectors are 5.1 cylinders of 16065, so whole cylinders would give 80325 sectors, 39.22
    // MB; 8192 sectors are less than one cylinder, which would round down to 0 sectors and 0.00
    // MB.
    ASSERT_TRUE(RunShell("truncate -s 50M '" + Small + "'"));
    const std::string Script = Scratch->File("logical.sfdisk");
    std::ofstream(Script) << "label: dos\nunit: sectors\n"
                             "start=2048, size=100352, type=5\n"
                             "start=4096, size=8192, type=6\n"
                             "start=14336, size=81920, type=6\n";
    ASSERT_TRUE(RunShell("sfdisk -q '" + Small + "' < '" + Script + "'"));
    ASSERT_TRUE(FormatVolume(Small, {"SMALL", 4096, 8192, 12}));
    ASSERT_TRUE(FormatVolume(Small, {"MID", 14336, 81920, 16}));
    // Without --all only volume rows are listed, and each treats its partition as a device of its
    // own, starting at sector 0 with exactly the partition's sectors.
    CliRun Run = RunCli("drives --json '" + Small + "'");
    ASSERT_EQ(0, Run.Status);
    std::vector<std::string> Mine = LinesWith(Run, "\"source\":\"" + Small + "\"");
    ASSERT_EQ(2u, Mine.size());
    EXPECT_NE(std::string::npos, Mine[0].find("\"device_sectors\":8192,\"size\":\"4.00 MB\",\"partition_table\":\"MBR\","
                                              "\"partition_name\":\"\",\"first_sector\":0,"
                                              "\"sectors\":8192,\"fat\":\"FAT12\",\"label\":\"SMALL\""))
        << Mine[0];
    EXPECT_NE(std::string::npos, Mine[1].find("\"device_sectors\":81920,\"size\":\"40.00 MB\",\"partition_table\":\"MBR\","
                                              "\"partition_name\":\"\",\"first_sector\":0,"
                                              "\"sectors\":81920,\"fat\":\"FAT16\",\"label\":\"MID\""))
        << Mine[1];
}

} // namespace
