/*
 * Drives the drive selection dialog and the FAT chooser with real clicks and keys while they run
 * modally, then reads back what they handed over. The fixture builds FAT images, loads them into
 * the system tables and runs device detection followed by drive detection on each device, so the
 * dialog receives through SetLists the two lists a scan produces. Each Execute call runs the
 * dialog's own Execute and performs the given actions while it is shown. SelectedDrive,
 * SelectedFATCopy and SkipBadClusters are checked after it returns. The sector tables are reset
 * before and after every test, so no test sees another's images.
 */
#include "browser/FATdlg.h"
#include "browser/drvdlg.h"
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/TDevice.h"
#include "tests/browser/DialogDriver.h"
#include "tests/devices/DetectionImages.h"
#include "tests/devices/GptImages.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Two image files as they join the volume table (C: and D:) and are found by detection, the
// way the main window's ScanDevices runs it.
class DriveDialogTest : public ::testing::Test {
protected:
    // Both floppy slots name paths that do not exist, so no floppy drive of the host machine
    // enters detection.
    void SetUp() override {
        ResetSectorTables();
        DiskTable::Instance().FloppyPaths[0] = "/nonexistent/fd0";
        DiskTable::Instance().FloppyPaths[1] = "/nonexistent/fd1";
    }
    // Drives are cleared before Devices because each drive points at one of the devices; the
    // tables are reset last.
    void TearDown() override {
        Drives.Clear();
        Devices.Clear();
        ResetSectorTables();
    }
    void LoadImages(const std::vector<std::string>& Images) {
        // The sysfs root is a path in the temp dir that is never created, so only the listed
        // images and /dev are seen.
        LoadSystemTables(Images, Dir.File("no-sysfs"), "/dev");
        ScanDevices();
    }
    void ScanDevices() {
        // Both lists are emptied first, so a repeated scan replaces the entries instead of adding
        // to them.
        Drives.Clear();
        Devices.Clear();
        Devices.DetectDevices(nullptr);
        // Drives are detected device by device, so drive indices follow device order.
        for (int I = 0; I < Devices.Count(); ++I)
            Drives.DetectDrives(*Devices.Items(I));
    }
    // Formats a FAT16 image named after its label with FatCount FAT copies, so tests can tell
    // volumes apart by label and by the number of copies offered.
    std::string MakeImage(const std::string& Name, int FatCount) {
        MkfsOptions O;
        O.FatType = 16;
        O.FatCount = FatCount;
        O.Label = Name;
        return RealImage::Create(Dir.File(Name + ".img"), O).Path();
    }
    // Collects the first column of every top-level row, the text that names the drive letter.
    static QStringList Entries(const TDriveDlg& Dlg) {
        QStringList Texts;
        for (int I = 0; I < Dlg.ListView1->topLevelItemCount(); ++I)
            Texts << Dlg.ListView1->topLevelItem(I)->text(0);
        return Texts;
    }
    static void ClickEntry(TDriveDlg& Dlg, int Row) {
        QTreeWidgetItem* Item = Dlg.ListView1->topLevelItem(Row);
        // ASSERT_NE leaves only this helper, not the test, when the row is missing.
        ASSERT_NE(Item, nullptr);
        // Clicking the centre of the row's rectangle on the viewport goes through the same mouse
        // handling as a user's click.
        QTest::mouseClick(Dlg.ListView1->viewport(), Qt::LeftButton, {},
                          Dlg.ListView1->visualItemRect(Item).center());
    }
    static void ClickEmptyArea(TDriveDlg& Dlg) {
        QWidget* Viewport = Dlg.ListView1->viewport();
        // The point 4 pixels above the viewport's bottom edge lies below the rows as long as the
        // list is short, which holds for the few entries these tests show.
        QTest::mouseClick(Viewport, Qt::LeftButton, {},
                          QPoint(Viewport->width() / 2, Viewport->height() - 4));
    }
    bool Execute(TDriveDlg& Dlg, const std::function<void()>& Inside) {
        // Returns what the dialog's Execute returns once Inside has closed it: true after OK,
        // false after Escape in the tests below.
        return RunModal<bool>(Dlg, [&Dlg] { return Dlg.Execute(); }, Inside);
    }

    // Members are destroyed in reverse order: Drives before Devices, and Dir, which holds the
    // images, last.
    TempDir Dir;
    ScriptedMessageBox Boxes;
    TDeviceList Devices;
    TDriveList Drives;
};

TEST_F(DriveDialogTest, ListsDriveLetterVolumesOnlyWithTheFirstSelected) {
    // Four FAT partitions in one image: each is found twice, through the disk's partition
    // table and through its drive letter; only the letters are offered.
    const std::string Image = Dir.File("four.img");
    ASSERT_TRUE(MakeFourVolumeImage(Image, Dir.Path().string()));
    LoadImages({Image});
    // Four partitions each found twice give eight drives, while the list below has only four rows.
    ASSERT_EQ(8, Drives.Count());
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    bool Result = Execute(Dlg, [&] {
        EXPECT_EQ(QStringList({"Drive    C:Disk", "Drive    D:Disk", "Drive    E:Disk",
                               "Drive    F:Disk"}),
                  Entries(Dlg));
        // Beside each letter: the source, the volume's real size, file system and label.
        const char* Rest[4][4] = {{"four.img", "7.84 MB", "FAT12", "\"P1\""},
                                  {"four.img", "15.69 MB", "FAT16", "\"P2\""},
                                  {"four.img", "15.69 MB", "FAT16", "\"L1\""},
                                  {"four.img", "39.22 MB", "FAT32", "\"L2\""}};
        // Columns 1 to 4 hold source, size, file system and label; Rest is indexed from zero,
        // hence Column - 1.
        for (int Row = 0; Row < 4; ++Row) {
            QTreeWidgetItem* Item = Dlg.ListView1->topLevelItem(Row);
            for (int Column = 1; Column <= 4; ++Column)
                EXPECT_EQ(QString::fromLatin1(Rest[Row][Column - 1]), Item->text(Column)) << Row << " " << Column;
            // Classic partitions have no names.
            EXPECT_EQ(QString(), Item->text(5));
            EXPECT_FALSE(Item->toolTip(0).contains(QStringLiteral("Partition")));
            EXPECT_TRUE(Item->toolTip(0).contains(QString::fromStdString("Image file: " + Image)))
                << Item->toolTip(0).toStdString();
        }
        // The first entry is selected and the list has the keyboard.
        EXPECT_EQ(Dlg.ListView1->topLevelItem(0), Dlg.ListView1->currentItem());
        EXPECT_TRUE(Dlg.ListView1->topLevelItem(0)->isSelected());
        EXPECT_EQ(Dlg.ListView1, Dlg.focusWidget());
        EXPECT_TRUE(Dlg.ButtonOK->isEnabled());
        EXPECT_TRUE(Dlg.CheckBoxSkipBadClus->isEnabled());
        // The FAT list stays hidden; its items are still filled and are read by
        // HiddenFATListMirrorsTheDrivesCopy.
        EXPECT_FALSE(Dlg.ComboBoxFAT->isVisible());
        // A click below the rows clears the selection, which turns OK off.
        ClickEmptyArea(Dlg);
        EXPECT_FALSE(Dlg.ButtonOK->isEnabled());
        ClickEntry(Dlg, 1);
        EXPECT_TRUE(Dlg.ButtonOK->isEnabled());
        // Selecting an entry again enables both OK and the bad-cluster box.
        EXPECT_TRUE(Dlg.CheckBoxSkipBadClus->isEnabled());
        ClickEmptyArea(Dlg);
        EXPECT_FALSE(Dlg.ButtonOK->isEnabled());
        // With no entry selected, the bad-cluster box goes off too and the hidden FAT list is
        // emptied.
        EXPECT_FALSE(Dlg.CheckBoxSkipBadClus->isEnabled());
        EXPECT_EQ(0, Dlg.ComboBoxFAT->count());
        ClickEntry(Dlg, 1);
        QTest::mouseClick(Dlg.ButtonOK, Qt::LeftButton);
    });
    ASSERT_TRUE(Result);
    // The chosen entry is the drive found through D:, not the one found through the disk.
    TCustomDrive* Chosen = Drives.Items(Dlg.SelectedDrive);
    ASSERT_NE(Chosen, nullptr);
    EXPECT_EQ(1, Chosen->Device->Kind);
    EXPECT_EQ(4, Chosen->Device->DriveNumber);
    // The bad-cluster box starts checked and was never clicked, so SkipBadClusters comes back
    // true.
    EXPECT_TRUE(Dlg.SkipBadClusters);
    EXPECT_EQ(0, Dlg.SelectedFATCopy);
}

// A card with a GUID partition table: its FAT volumes are offered with their partition names;
// the partition without a file system is not.
TEST_F(DriveDialogTest, GptCardVolumesWithTheirPartitionNames) {
    const std::string Card = Dir.File("gpt.img");
    // ASSERT_TRUE stops the test if sgdisk cannot build the card.
    ASSERT_TRUE(MakeGptCard(Card, GptTool::Sgdisk, Dir.Path().string()));
    LoadImages({Card});
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    // FormActivate fills the list without running the dialog modally, so the rows can be read
    // directly.
    Dlg.FormActivate();
    EXPECT_EQ(QStringLiteral("Partition"), Dlg.ListView1->headerItem()->text(5));
    ASSERT_EQ(3, Dlg.ListView1->topLevelItemCount());
    // Each row gives file system, quoted label and partition name in list order; the last name has
    // a non-ASCII letter, so the texts are read as UTF-8.
    const char* Rows[3][3] = {{"FAT16", "\"CAMERA\"", "Photos"},
                              {"FAT12", "\"ESP\"", "EFI system"},
                              {"FAT32", "\"VIDEOS\"", "Vidéos 2024"}};
    for (int Row = 0; Row < 3; ++Row) {
        QTreeWidgetItem* Item = Dlg.ListView1->topLevelItem(Row);
        EXPECT_EQ(QString::fromUtf8(Rows[Row][0]), Item->text(3)) << Row;
        EXPECT_EQ(QString::fromUtf8(Rows[Row][1]), Item->text(4)) << Row;
        EXPECT_EQ(QString::fromUtf8(Rows[Row][2]), Item->text(5)) << Row;
        // The tooltip of the name column quotes the name and names the table type.
        EXPECT_TRUE(Item->toolTip(5).contains(QStringLiteral("Partition: \"") + QString::fromUtf8(Rows[Row][2])))
            << Item->toolTip(5).toStdString();
        EXPECT_TRUE(Item->toolTip(5).contains(QStringLiteral("Partition table: GPT"))) << Item->toolTip(5).toStdString();
    }
    // The whole name is readable in its column.
    EXPECT_GE(Dlg.ListView1->columnWidth(5),
              Dlg.ListView1->fontMetrics().horizontalAdvance(QString::fromUtf8("Vidéos 2024")));
}

TEST_F(DriveDialogTest, HiddenFATListMirrorsTheDrivesCopy) {
    // TWO, loaded first, becomes C: and row 0 with two FAT copies; ONE becomes D: and row 1 with
    // one copy.
    LoadImages({MakeImage("TWO", 2), MakeImage("ONE", 1)});
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    // Row picks the entry and FATCopy is written into its drive; Items and Selected are the
    // expected hidden list and its current index; Handed is what SelectedFATCopy must be after OK.
    struct Case {
        int Row;
        uint8_t FATCopy;
        QStringList Items;
        int Selected;
        uint8_t Handed;
    };
    // Copy n sits at index n after "no", and free sits one past the last copy: for TWO, copy 1
    // gives index 1 and free gives 3; for ONE, free gives 2. A copy outside the list, 3 here,
    // selects nothing (-1).
    const Case Cases[] = {
        {0, 1, {"no", "1", "2", "free"}, 1, 1},
        {0, 0, {"no", "1", "2", "free"}, 0, 0},
        {1, 1, {"no", "1", "free"}, 1, 1},
        // "free": no FAT, free clusters only; it stands last, after the volume's copies.
        {0, TFATdrive::FreeClustersChoice, {"no", "1", "2", "free"}, 3, TFATdrive::FreeClustersChoice},
        {1, TFATdrive::FreeClustersChoice, {"no", "1", "free"}, 2, TFATdrive::FreeClustersChoice},
        // A copy the volume does not have: the drive's own value is handed over as it is.
        {0, 3, {"no", "1", "2", "free"}, -1, 3},
    };
    for (const Case& C : Cases) {
        // Tags the case by row and copy; for example, row 1 with copy 1 traces as 11.
        SCOPED_TRACE(C.Row * 10 + C.FATCopy);
        TCustomDrive* Target = nullptr;
        bool Result = Execute(Dlg, [&] {
            ASSERT_EQ(2, Dlg.ListView1->topLevelItemCount());
            // Each row keeps its drive's index in Drives under UserRole + 1; row and drive index
            // differ when the list leaves drives out.
            const int Index = Dlg.ListView1->topLevelItem(C.Row)->data(0, Qt::UserRole + 1).toInt();
            Target = Drives.Items(Index);
            // Both images are FAT16, so the drive is a TFATdrive; the copy is set while the dialog
            // is already showing.
            static_cast<TFATdrive*>(Target)->FATCopy = C.FATCopy;
            // The list comes with an entry selected, filled before the copy was set here.
            ClickEmptyArea(Dlg);
            ClickEntry(Dlg, C.Row);
            QStringList Items;
            for (int I = 0; I < Dlg.ComboBoxFAT->count(); ++I)
                Items << Dlg.ComboBoxFAT->itemText(I);
            EXPECT_EQ(C.Items, Items);
            EXPECT_EQ(C.Selected, Dlg.ComboBoxFAT->currentIndex());
            // Return on the list normally confirms; if the dialog is still up, OK is clicked, so
            // every case ends accepted.
            QTest::keyClick(Dlg.ListView1, Qt::Key_Return);
            if (Dlg.isVisible())
                QTest::mouseClick(Dlg.ButtonOK, Qt::LeftButton);
        });
        ASSERT_TRUE(Result);
        // The drive object found through the row's stored index is the one handed back as
        // SelectedDrive.
        EXPECT_EQ(Target, Drives.Items(Dlg.SelectedDrive));
        EXPECT_EQ(C.Handed, Dlg.SelectedFATCopy);
    }
}

TEST_F(DriveDialogTest, SkipBadClusterIsKeptAndCancelChangesNothing) {
    LoadImages({MakeImage("STICK", 2)});
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    // Values set beforehand show whether Cancel overwrites them.
    Dlg.SelectedDrive = 7;
    Dlg.SelectedFATCopy = 9;
    EXPECT_TRUE(Dlg.CheckBoxSkipBadClus->isChecked());
    bool Result = Execute(Dlg, [&] {
        ClickEntry(Dlg, 0);
        QTest::mouseClick(Dlg.CheckBoxSkipBadClus, Qt::LeftButton);
        EXPECT_FALSE(Dlg.CheckBoxSkipBadClus->isChecked());
        // Escape cancels the dialog.
        QTest::keyClick(&Dlg, Qt::Key_Escape);
    });
    EXPECT_FALSE(Result);
    // Cancel leaves the chosen drive and copy as they were, but SkipBadClusters follows the
    // unchecked box anyway.
    EXPECT_EQ(7, Dlg.SelectedDrive);
    EXPECT_EQ(9, Dlg.SelectedFATCopy);
    EXPECT_FALSE(Dlg.SkipBadClusters);
    Result = Execute(Dlg, [&] {
        // A new showing: the list is rebuilt with its entry selected, the box keeps its state.
        EXPECT_EQ(1, Dlg.ListView1->selectedItems().size());
        EXPECT_TRUE(Dlg.ButtonOK->isEnabled());
        EXPECT_FALSE(Dlg.CheckBoxSkipBadClus->isChecked());
        ClickEntry(Dlg, 0);
        QTest::mouseClick(Dlg.ButtonOK, Qt::LeftButton);
    });
    ASSERT_TRUE(Result);
    // The box stayed unchecked across the second showing, so OK hands over false.
    EXPECT_FALSE(Dlg.SkipBadClusters);
}

TEST_F(DriveDialogTest, DoubleClickOnAnEntryConfirmsOnTheEmptyAreaNot) {
    LoadImages({MakeImage("STICK", 2)});
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    bool StayedOpen = false;
    bool Result = Execute(Dlg, [&] {
        // A double-click arrives as a press and release followed by a double-click event.
        QWidget* Viewport = Dlg.ListView1->viewport();
        const QPoint Empty(Viewport->width() / 2, Viewport->height() - 4);
        QTest::mouseClick(Viewport, Qt::LeftButton, {}, Empty);
        QTest::mouseDClick(Viewport, Qt::LeftButton, {}, Empty);
        // Recorded after the double-click on empty space and before the one on the entry closes
        // the dialog.
        StayedOpen = Dlg.isVisible();
        const QPoint OnEntry = Dlg.ListView1->visualItemRect(Dlg.ListView1->topLevelItem(0)).center();
        QTest::mouseClick(Viewport, Qt::LeftButton, {}, OnEntry);
        QTest::mouseDClick(Viewport, Qt::LeftButton, {}, OnEntry);
    });
    EXPECT_TRUE(StayedOpen);
    EXPECT_TRUE(Result);
    // The confirmed drive is a letter entry, the only kind the list offers.
    EXPECT_EQ(1, Drives.Items(Dlg.SelectedDrive)->Device->Kind);
}

TEST_F(DriveDialogTest, ReloadRunsDetectionAndShowsWhatItFound) {
    const std::string First = MakeImage("FIRST", 2);
    const std::string Second = MakeImage("SECOND", 2);
    LoadImages({First});
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    int Scans = 0;
    // The dialog's reload calls this hook in place of a real detection; it checks the dialog state
    // during the call, then loads both images.
    Dlg.ScanDevices = [&] {
        ++Scans;
        // Nothing of the old list can be chosen while detection frees it.
        EXPECT_EQ(0, Dlg.ListView1->topLevelItemCount());
        EXPECT_FALSE(Dlg.ButtonOK->isEnabled());
        EXPECT_FALSE(Dlg.Button2->isEnabled());
        // Resetting the tables first lets LoadImages register both images afresh, FIRST again as
        // C: and SECOND as D:.
        ResetSectorTables();
        LoadImages({First, Second});
    };
    bool Result = Execute(Dlg, [&] {
        EXPECT_EQ(QStringList({"Drive    C:Disk"}), Entries(Dlg));
        ClickEntry(Dlg, 0);
        // Button3 is Reload Drives.
        QTest::mouseClick(Dlg.Button3, Qt::LeftButton);
        EXPECT_EQ(1, Scans);
        EXPECT_EQ(QStringList({"Drive    C:Disk", "Drive    D:Disk"}), Entries(Dlg));
        // The entry selected before stays selected: the volume, found again by where it lies.
        EXPECT_EQ(Dlg.ListView1->topLevelItem(0), Dlg.ListView1->currentItem());
        EXPECT_TRUE(Dlg.ButtonOK->isEnabled());
        EXPECT_TRUE(Dlg.Button2->isEnabled());
    });
    // Nothing confirmed the dialog, so Execute returns false.
    EXPECT_FALSE(Result);
}

// Enter right after the dialog comes up opens a drive: the only one, the first, or the one
// opened last, wherever a new detection put it.
TEST_F(DriveDialogTest, EnterOnFirstShowOpensTheFirstOrTheLastOpenedDrive) {
    const std::string One = MakeImage("ONE", 2), Two = MakeImage("TWO", 2);
    LoadImages({One});
    TDriveDlg Dlg;
    Dlg.SetLists(&Devices, &Drives);
    auto PressEnter = [&] { QTest::keyClick(Dlg.ListView1, Qt::Key_Return); };
    // Maps a drive index to the path of the image its device reads, so drives are compared by
    // source, not by row.
    auto Source = [&](int Drive) { return Devices.Describe(Devices.IndexOf(Drives.Items(Drive)->Device)).Path; };
    // With one image, the only entry is first and selected, and Return opens it.
    ASSERT_TRUE(Execute(Dlg, PressEnter)); // the only entry
    EXPECT_EQ(One, Source(Dlg.SelectedDrive));

    ResetSectorTables();
    LoadImages({One, Two});
    ASSERT_TRUE(Execute(Dlg, PressEnter)); // ONE, opened last, is first
    EXPECT_EQ(One, Source(Dlg.SelectedDrive));
    ASSERT_TRUE(Execute(Dlg, [&] {
        // Row 1 is TWO here; choosing it makes TWO the drive opened last.
        ClickEntry(Dlg, 1);
        QTest::mouseClick(Dlg.ButtonOK, Qt::LeftButton);
    }));
    EXPECT_EQ(Two, Source(Dlg.SelectedDrive));

    // TWO comes first now; the dialog offers it again, not the first entry.
    ResetSectorTables();
    LoadImages({Two, One});
    ASSERT_TRUE(Execute(Dlg, [&] {
        EXPECT_EQ(Dlg.ListView1, Dlg.focusWidget());
        PressEnter();
    }));
    EXPECT_EQ(Two, Source(Dlg.SelectedDrive));
    ResetSectorTables();
    // Back to ONE first: TWO is now row 1, and Enter still opens it because it was opened last.
    LoadImages({One, Two});
    ASSERT_TRUE(Execute(Dlg, PressEnter));
    EXPECT_EQ(Two, Source(Dlg.SelectedDrive));
}

TEST_F(DriveDialogTest, NoDriveLeavesOnlyReloadAndCancel) {
    TDriveDlg Dlg;
    // No images were loaded, so both lists are empty.
    Dlg.SetLists(&Devices, &Drives);
    bool Result = Execute(Dlg, [&] {
        EXPECT_EQ(0, Dlg.ListView1->topLevelItemCount());
        EXPECT_FALSE(Dlg.ButtonOK->isEnabled());
        EXPECT_TRUE(Dlg.Button3->isEnabled());
        // Return with nothing listed does not confirm the dialog.
        QTest::keyClick(Dlg.ListView1, Qt::Key_Return);
    });
    EXPECT_FALSE(Result);
}

TEST_F(DriveDialogTest, TextsAndNames) {
    TDriveDlg Dlg;
    EXPECT_EQ("Please Select a Drive", Dlg.windowTitle());
    EXPECT_EQ("Logical Drives", Dlg.PageControl1->tabText(0));
    EXPECT_EQ(1, Dlg.PageControl1->count());
    EXPECT_EQ("OK", Dlg.ButtonOK->text());
    EXPECT_EQ("Reload Drives", Dlg.Button3->text());
    EXPECT_EQ("Cancel", Dlg.Button2->text());
    EXPECT_EQ("Skip bad clusters", Dlg.CheckBoxSkipBadClus->text());
    // Every named child must exist and carry an accessible name.
    for (const char* Name : {"PageControl1", "TabsheetLogicalDrv", "ListView1", "ButtonOK",
                             "Button3", "Button2", "CheckBoxSkipBadClus", "ComboBoxFAT"}) {
        auto* W = Dlg.findChild<QWidget*>(QString::fromLatin1(Name));
        ASSERT_NE(W, nullptr) << Name;
        EXPECT_FALSE(W->accessibleName().isEmpty()) << Name;
    }
    // SetNotice makes the notice label shown.
    Dlg.SetNotice("Reading /dev/sdc needs root rights or membership of the disk group.");
    EXPECT_FALSE(Dlg.LabelNotice->isHidden());
}

class FATSelectDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Index 0 reads without a FAT and indices 1 and 2 are the copies; the tests expect
        // SelectedFATCopy to equal the chosen index.
        Dlg.ComboBoxFAT->addItems({"no FAT (consecutive)", "FAT 1", "FAT 2"});
        Dlg.ComboBoxFAT->setCurrentIndex(1);
        Dlg.SelectedFATCopy = 1;
    }
    bool Execute(const std::function<void()>& Inside) {
        return RunModal<bool>(Dlg, [this] { return Dlg.Execute(); }, Inside);
    }
    TFATSelectDialog Dlg;
};

TEST_F(FATSelectDialogTest, OKHandsOverTheChosenItemCancelNothing) {
    EXPECT_EQ("Select FAT", Dlg.windowTitle());
    EXPECT_EQ("Please select a FAT:", Dlg.Label1->text());
    EXPECT_TRUE(Execute([&] {
        // OK hands over the current index, 2.
        Dlg.ComboBoxFAT->setCurrentIndex(2);
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(2, Dlg.SelectedFATCopy);
    EXPECT_FALSE(Execute([&] {
        // Cancel leaves SelectedFATCopy at 2 even though index 0 was selected.
        Dlg.ComboBoxFAT->setCurrentIndex(0);
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(2, Dlg.SelectedFATCopy);
}

TEST_F(FATSelectDialogTest, TypedTextChoosesAMatchingItemOtherwiseKeepsTheSelection) {
    struct Case {
        const char* Typed;
        uint8_t Expected;
    };
    // Exact item text selects that item: "FAT 2" gives 2 and the first item's text gives 0; text
    // that matches no item, "7" or nothing, keeps index 1.
    for (const Case& C : {Case{"FAT 2", 2}, Case{"no FAT (consecutive)", 0}, Case{"7", 1},
                          Case{"", 1}}) {
        SCOPED_TRACE(C.Typed);
        // Each case starts from index 1.
        Dlg.ComboBoxFAT->setCurrentIndex(1);
        EXPECT_TRUE(Execute([&] {
            // Selecting all first makes the typed text replace the current text.
            Dlg.ComboBoxFAT->lineEdit()->selectAll();
            QTest::keyClicks(Dlg.ComboBoxFAT->lineEdit(), QString::fromLatin1(C.Typed));
            // Typing an empty string sends no key, so Delete removes the selected text.
            if (!*C.Typed)
                QTest::keyClick(Dlg.ComboBoxFAT->lineEdit(), Qt::Key_Delete);
            QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
        }));
        EXPECT_EQ(C.Expected, Dlg.SelectedFATCopy);
    }
}

} // namespace
