// "Search volumes" in the drive dialog, and the status bar of a volume opened from its backup
// boot sector: real damaged images, the real window set, offscreen.
#include "browser/DriveSearch.h"
#include "browser/PanelStatusBar.h"
#include "browser/ProgramWindows.h"
#include "browser/drvdlg.h"
#include "devices/TDriveList.h"
#include "fat/TFATdrive.h"
#include "sector/TDevice.h"
#include "sector/VolumeTable.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/devices/DamagedImages.h"
#include "tests/fixtures/RealImage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

bool HaveTools() { return ToolAvailable("mkfs.fat") && ToolAvailable("mcopy") && ToolAvailable("sfdisk"); }

// The drives of the drive list on letters of Image: (byte offset of the letter, drive).
std::vector<std::pair<uint64_t, TFATdrive*>> LetterDrivesOf(TMainForm& F, const std::string& Image) {
    std::vector<std::pair<uint64_t, TFATdrive*>> Found;
    for (int I = 0; I < F.DriveList->Count(); ++I) {
        auto* Drive = dynamic_cast<TFATdrive*>(F.DriveList->Items(I));
        if (!Drive || !Drive->Device || Drive->Device->Kind != 1)
            continue;
        const VolumeEntry* Letter = VolumeTable::Instance().ForLetter(Drive->Device->DriveNumber);
        if (Letter && Letter->Path == Image)
            Found.push_back({Letter->Offset, Drive});
    }
    return Found;
}

} // namespace

TEST(VolumeSearchButton, NameTextAndPlace) {
    TDriveDlg Dlg;
    EXPECT_EQ("ButtonSearchVolumes", Dlg.ButtonSearchVolumes->objectName());
    EXPECT_EQ("Search volumes", Dlg.ButtonSearchVolumes->text());
    EXPECT_EQ("Search volumes", Dlg.ButtonSearchVolumes->accessibleName());
    // In the button column, below the other controls, and not over the notice.
    EXPECT_EQ(Dlg.Button3->x(), Dlg.ButtonSearchVolumes->x());
    EXPECT_GT(Dlg.ButtonSearchVolumes->y(), Dlg.CheckBoxSkipBadClus->geometry().bottom());
    EXPECT_LT(Dlg.ButtonSearchVolumes->geometry().bottom(), Dlg.LabelNotice->y());
}

// A card whose partition table and FAT32 boot sector were wiped is not offered at all (nothing
// recognisable at its start); the search with no entry selected covers every disk, and then
// its two volumes are offered, the FAT32 one mounted from its backup.
TEST(VolumeSearchButton, FoundVolumesAreOfferedAfterTheSearch) {
    if (!HaveTools())
        GTEST_SKIP() << "dosfstools, mtools or sfdisk missing";
    TempDir Dir;
    const std::string Image = Dir.File("card.img");
    ASSERT_TRUE(MakeTwoVolumeImage(Image, Dir.Path().string()));
    ASSERT_TRUE(OverwriteSectors(Image, 0, 1));
    ASSERT_TRUE(OverwriteSectors(Image, 2048, 1));

    MainWindowHarness H;
    TMainForm& F = *H.Form;
    ProgramWindows Windows(F);
    F.ImagePaths = {Image};
    ASSERT_TRUE(F.ScanDevices());
    F.DevicesScanPending = false;
    ASSERT_TRUE(LetterDrivesOf(F, Image).empty());

    TDriveDlg& Dlg = *Windows.DriveDlg;
    Dlg.FormActivate();
    const int Before = Dlg.ListView1->topLevelItemCount();
    ASSERT_TRUE(Dlg.ListView1->selectedItems().isEmpty());
    Dlg.ButtonSearchVolumes->click();

    // The search went through the progress window, over the whole card.
    EXPECT_EQ(TwoVolumeImageSectors / 2048, F.StatusDialog().MaxProgress);
    EXPECT_FALSE(F.StatusDialog().Visible());
    EXPECT_EQ(Before + 2, Dlg.ListView1->topLevelItemCount());
    EXPECT_TRUE(Dlg.ButtonSearchVolumes->isEnabled());
    EXPECT_TRUE(Dlg.Button3->isEnabled());

    auto Drives = LetterDrivesOf(F, Image);
    ASSERT_EQ(2u, Drives.size());
    EXPECT_EQ(2048u * 512, Drives[0].first);
    EXPECT_EQ(3, Drives[0].second->FATType);
    EXPECT_TRUE(Drives[0].second->BootFromBackup());
    EXPECT_EQ(83968u * 512, Drives[1].first);
    EXPECT_EQ(2, Drives[1].second->FATType);

    // "Reload Drives" keeps them: the search's result lives on.
    Dlg.Button3->click();
    EXPECT_EQ(2u, LetterDrivesOf(F, Image).size());
}

TEST(VolumeSearchButton, StatusBarNamesTheBackupBootSector) {
    if (!HaveTools())
        GTEST_SKIP() << "dosfstools or mtools missing";
    TempDir Dir;
    MkfsOptions O;
    O.FatType = 32;
    O.SizeKiB = 40000;
    O.SectorsPerCluster = 1;
    const std::string Image = RealImage::Create(Dir.File("fat32.img"), O).Path();
    ASSERT_TRUE(OverwriteSectors(Image, 0, 1));

    MainWindowHarness H;
    TMainForm& F = *H.Form;
    F.ImagePaths = {Image};
    ASSERT_TRUE(F.ScanDevices());
    F.DevicesScanPending = false;
    // Offered once a search found it through its backup.
    EXPECT_TRUE(LetterDrivesOf(F, Image).empty());
    DriveSearch::Run(F, -1);
    auto Drives = LetterDrivesOf(F, Image);
    ASSERT_EQ(1u, Drives.size());
    for (int I = 0; I < F.DriveList->Count(); ++I)
        if (F.DriveList->Items(I) == Drives[0].second)
            H.DriveAnswer = std::make_unique<TMainForm::DriveChoice>(TMainForm::DriveChoice{static_cast<uint8_t>(I), 1, false});
    F.MenuDriveClick();
    ASSERT_EQ(Drives[0].second, F.CurrentDrive);
    EXPECT_EQ("boot sector: backup at sector 6", F.StatusBar2->PanelText(0));
}

// The disks a search covers: the selected drive's disk, or every removable disk and image.
TEST(VolumeSearchButton, SelectedDriveNamesItsDisk) {
    if (!HaveTools())
        GTEST_SKIP() << "dosfstools, mtools or sfdisk missing";
    TempDir Dir;
    const std::string First = Dir.File("first.img"), Second = Dir.File("second.img");
    ASSERT_TRUE(MakeTwoVolumeImage(First, Dir.Path().string()));
    ASSERT_TRUE(MakeWholeFatImage(Second, 8192, 12, "SECOND"));
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    F.ImagePaths = {First, Second};
    ASSERT_TRUE(F.ScanDevices());
    auto OnFirst = LetterDrivesOf(F, First);
    ASSERT_EQ(2u, OnFirst.size());
    int Index = -1;
    for (int I = 0; I < F.DriveList->Count(); ++I)
        if (F.DriveList->Items(I) == OnFirst[1].second)
            Index = I;
    EXPECT_EQ(std::vector<std::string>{First}, DriveSearch::DiskPaths(F, Index));
    std::vector<std::string> All = DriveSearch::DiskPaths(F, -1);
    EXPECT_NE(All.end(), std::find(All.begin(), All.end(), First));
    EXPECT_NE(All.end(), std::find(All.begin(), All.end(), Second));
}
