// Open Drive on an image named like a command-line argument, then the tree and the file list
// of the real main window over a volume made by mkfs.fat and mtools: categories, columns and
// texts, deleted mode, the status panels, sorting, the 100 ms rule, folders in and out.
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/PanelStatusBar.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDirectory.h"
#include "fat/TFATdrive.h"
#include "sector/TickClock.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/RealImage.h"
#include "ui/TableFileTypes.h"

#include <QHeaderView>
#include <QListView>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <fstream>
#include <utime.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// A FAT12 volume:
//   DCIM/            IMG_0001.JPG 3000, IMG_0002.JPG 1500 (deleted)
//   Docs/            (empty)
//   README.TXT 1000, Holiday photo.jpg 2000, notes.txt 500 (shown as notes.txt)
//   OLD.TXT 700 (deleted)
// Files dated 05.10.2023 14:30, folders 14.11.2023 22:13 (UTC).
std::string MakeVolume(const TempDir& Dir) {
    MkfsOptions O;
    O.FatType = 12;
    O.SizeKiB = 2048;
    O.Label = "TESTVOL";
    RealImage Img = RealImage::Create(Dir.File("card.img"), O);
    const std::vector<std::string> Env = {"MTOOLS_SKIP_CHECK=1", "SOURCE_DATE_EPOCH=1700000000", "TZ=UTC"};
    auto Run = [&](std::vector<std::string> Argv) {
        CommandResult R = RunCommand(Argv, Env);
        if (R.ExitStatus != 0)
            throw std::runtime_error(Argv[0] + ": " + R.Output);
    };
    Run({"mmd", "-i", Img.Path(), "::/DCIM", "::/Docs"});
    auto Put = [&](const std::string& Name, size_t Size, const std::string& Target) {
        const std::string Local = Dir.File(Name);
        std::ofstream(Local, std::ios::binary) << std::string(Size, 'x');
        utimbuf Times{1696516200, 1696516200}; // 2023-10-05 14:30:00 UTC
        utime(Local.c_str(), &Times);
        Run({"mcopy", "-m", "-i", Img.Path(), Local, "::/" + Target});
    };
    Put("README.TXT", 1000, "README.TXT");
    Put("Holiday photo.jpg", 2000, "Holiday photo.jpg");
    Put("notes.txt", 500, "notes.txt");
    Put("OLD.TXT", 700, "OLD.TXT");
    Put("IMG_0001.JPG", 3000, "DCIM/IMG_0001.JPG");
    Put("IMG_0002.JPG", 1500, "DCIM/IMG_0002.JPG");
    Run({"mdel", "-i", Img.Path(), "::/OLD.TXT", "::/DCIM/IMG_0002.JPG"});
    return Img.Path();
}

class BrowserViews : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        setenv("TZ", "UTC", 1);
        SetFileTypes(&Types);
        Image = MakeVolume(Dir);
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        F->ImagePaths = {Image};
    }
    void TearDown() override {
        H.reset();
        SetFileTypes(nullptr);
    }

    void OpenDrive() {
        F->MenuDriveClick();
        ASSERT_NE(F->CurrentDrive, nullptr);
    }
    // Selects a tree node as the user does; the tree change has run when this returns.
    void Select(QTreeWidgetItem* Node) {
        F->TreeView->setCurrentItem(Node);
        QApplication::processEvents();
    }
    QStringList Row(int Index) const {
        QStringList Out;
        FileListModel* M = F->ListView1->Model();
        for (int C = 0; C < M->columnCount(); ++C)
            Out << M->data(M->index(Index, C), Qt::DisplayRole).toString();
        return Out;
    }
    QStringList Names() const {
        QStringList Out;
        for (int I = 0; I < F->ListView1->ItemCount(); ++I)
            Out << Row(I)[0];
        return Out;
    }
    int RowOf(const QString& Name) const { return static_cast<int>(Names().indexOf(Name)); }
    BrowserTreeNode* Child(QTreeWidgetItem* Node, const QString& Caption) const {
        for (int I = 0; I < Node->childCount(); ++I)
            if (Node->child(I)->text(0) == Caption)
                return BrowserTree::NodeOf(Node->child(I));
        return nullptr;
    }

    TableFileTypes Types;
    TempDir Dir;
    std::string Image;
    std::unique_ptr<MainWindowHarness> H;
    TMainForm* F = nullptr;
};

} // namespace

TEST_F(BrowserViews, OpenDriveScansOnceAndShowsTheFourCategories) {
    OpenDrive();
    EXPECT_EQ(H->DriveDialogRuns, 1);
    EXPECT_FALSE(F->DevicesScanPending);
    // The image joined the volume table: the drive chosen lies on a drive letter.
    ASSERT_NE(F->CurrentDrive->Device, nullptr);
    EXPECT_EQ(F->CurrentDrive->Device->Kind, 1);
    EXPECT_EQ(static_cast<TFATdrive*>(F->CurrentDrive)->FATCopy, 1);
    EXPECT_EQ(F->PageState, 2);
    EXPECT_EQ(F->Notebook1->currentWidget(), F->BrowserPage);
    EXPECT_EQ(F->StatusBar3->PanelText(0), QStringLiteral("Please select a folder"));
    EXPECT_TRUE(F->SortAscending);
    EXPECT_EQ(F->SortColumn, 0);
    EXPECT_EQ(F->CurrentNode, nullptr);

    ASSERT_EQ(F->TreeView->topLevelItemCount(), 4);
    QStringList Roots;
    for (int I = 0; I < 4; ++I) {
        Roots << F->TreeView->topLevelItem(I)->text(0);
        EXPECT_FALSE(F->TreeView->topLevelItem(I)->isExpanded());
    }
    EXPECT_EQ(Roots, (QStringList{"All files", "Deleted files", "Lost files", "Searched files"}));
    EXPECT_EQ(F->AllFilesNode, F->TreeView->topLevelItem(0));
    EXPECT_EQ(F->DeletedFilesNode->ImageIndex(), 2);
    EXPECT_EQ(F->LostFilesNode->ImageIndex(), 3);
    EXPECT_EQ(F->SearchedFilesNode->ImageIndex(), 4);
    EXPECT_EQ(F->ListView1->ItemCount(), 0);

    ASSERT_EQ(F->ListView1->ColumnCount(), 5);
    const QStringList Columns = {"File Name", "Size", "Modified date", "Status", "Type"};
    const int Widths[] = {150, 60, 100, 60, 100};
    for (int C = 0; C < 5; ++C) {
        EXPECT_EQ(F->ListView1->ColumnCaption(C), Columns[C]);
        EXPECT_EQ(F->ListView1->ColumnWidth(C), Widths[C]);
    }

    // State 2: the drive's commands work; those that need a selection still wait for one.
    for (const char* Name : {"MenuSelectAll", "MenuInvertselection", "MenuFindLostData", "MenuFind", "ButtonFind",
                             "ButtonFindLostData"})
        EXPECT_TRUE(H->Action(Name)->isEnabled()) << Name;
    for (const char* Name : {"MenuSaveTo", "ButtonSaveTo", "MenuRename", "PopupSave"})
        EXPECT_FALSE(H->Action(Name)->isEnabled()) << Name;

    // A second Open Drive goes straight to the dialog with the same lists.
    TDevice* FirstDevice = F->DeviceList->Items(0);
    H->PickLetterDrive = false; // cancelled this time: the browser stays
    F->MenuDriveClick();
    EXPECT_EQ(H->DriveDialogRuns, 2);
    EXPECT_EQ(F->DeviceList->Items(0), FirstDevice);
    EXPECT_EQ(F->TreeView->topLevelItemCount(), 4);
    EXPECT_EQ(F->PageState, 2);
}

TEST_F(BrowserViews, CancelledFirstOpenDriveKeepsTheEmptyPage) {
    H->PickLetterDrive = false;
    F->MenuDriveClick();
    EXPECT_EQ(H->DriveDialogRuns, 1);
    EXPECT_EQ(F->PageState, 1);
    EXPECT_EQ(F->CurrentDrive, nullptr);
    EXPECT_GT(F->DriveList->Count(), 0);
}

TEST_F(BrowserViews, AllFilesListsTheRootWithExactColumnsAndCounts) {
    OpenDrive();
    Select(F->AllFilesNode);
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
    // Folders first, then files by name.
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "Holiday photo.jpg", "notes.txt", "README.TXT"}));
    EXPECT_EQ(Row(0), (QStringList{"DCIM", "", "14.11.2023 22:13", "", "File folder"}));
    EXPECT_EQ(Row(2), (QStringList{"Holiday photo.jpg", "2000", "05.10.2023 14:30", "", "JPEG image"}));
    EXPECT_EQ(Row(4), (QStringList{"README.TXT", "1000", "05.10.2023 14:30", "", "Text document"}));
    EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("5 File(s)"));
    EXPECT_EQ(F->StatusBar1->PanelText(1), QStringLiteral("3 KB"));
    EXPECT_TRUE(F->StatusBar2->PanelText(0).startsWith(QStringLiteral("Directory: ")));

    // The folder and the 500-byte file selected: two items, 0 KB.
    F->ListView1->SetSelected(RowOf("DCIM"), true);
    F->ListView1->SetSelected(RowOf("notes.txt"), true);
    F->ListView1Click();
    EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("2 Selected File(s)"));
    EXPECT_EQ(F->StatusBar1->PanelText(1), QStringLiteral("0 KB"));
    EXPECT_TRUE(H->Action("MenuSaveTo")->isEnabled());
    EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
    EXPECT_FALSE(H->Action("MenuRename")->isEnabled());

    // Invert Selection flips the selection but leaves the counts until the next click.
    F->MenuInvertselectionClick();
    EXPECT_EQ(F->ListView1->SelectedCount(), 3);
    EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("2 Selected File(s)"));
    F->ListView1->ClearSelection();
    F->ListView1->SetSelected(RowOf("README.TXT"), true);
    F->ListView1Click();
    EXPECT_TRUE(H->Action("MenuRename")->isEnabled());
    EXPECT_TRUE(H->Action("PopupAttribute")->isEnabled());
    EXPECT_TRUE(H->Action("MenuViewAsText")->isEnabled());
    EXPECT_EQ(F->StatusBar1->PanelText(1), QStringLiteral("0 KB"));

    F->MenuSelectAllClick();
    EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("5 Selected File(s)"));
    EXPECT_EQ(F->StatusBar1->PanelText(1), QStringLiteral("3 KB"));
    EXPECT_FALSE(H->Action("PopupRename")->isEnabled());

    // Entering the tree deselects the list.
    F->TreeView->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(F->ListView1->SelectedCount(), 0);
}

TEST_F(BrowserViews, EmptyFolderShowsZeroCounts) {
    OpenDrive();
    F->TreeView->expandItem(F->AllFilesNode);
    BrowserTreeNode* Docs = Child(F->AllFilesNode, "Docs");
    ASSERT_NE(Docs, nullptr);
    Select(Docs);
    EXPECT_EQ(F->ListView1->ItemCount(), 0);
    EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("0 File(s)"));
    EXPECT_EQ(F->StatusBar1->PanelText(1), QStringLiteral("0 KB"));
    EXPECT_EQ(F->StatusBar2->PanelText(0), QStringLiteral("Directory: All Files\\Docs"));
    EXPECT_TRUE(F->ParentDirEnabled);
}

TEST_F(BrowserViews, DeletedFilesShowsDeletedEntriesWithTheirVerdict) {
    OpenDrive();
    EXPECT_TRUE(F->DeletedMode(F->DeletedFilesNode));
    EXPECT_FALSE(F->DeletedMode(F->AllFilesNode));
    Select(F->DeletedFilesNode);
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "##LD.TXT"}));
    EXPECT_EQ(Row(2), (QStringList{"##LD.TXT", "700", "05.10.2023 14:30", "good", "Text document"}));
    EXPECT_EQ(Row(0)[3], QString()); // a live folder has no verdict

    // Folders under "Deleted files" are read with their deleted entries too.
    F->TreeView->expandItem(F->DeletedFilesNode);
    BrowserTreeNode* Dcim = Child(F->DeletedFilesNode, "DCIM");
    ASSERT_NE(Dcim, nullptr);
    EXPECT_TRUE(F->DeletedMode(Dcim));
    // A deleted folder keeps its own image; live folders open.
    EXPECT_EQ(F->DeletedFilesNode->ImageIndex(), 2);
    Select(Dcim);
    EXPECT_EQ(Names(), (QStringList{"##MG_0002.JPG"}));
    EXPECT_EQ(Row(0)[3], QStringLiteral("good"));

    // The same folder under "All files" shows only what is there.
    F->TreeView->expandItem(F->AllFilesNode);
    EXPECT_EQ(F->AllFilesNode->ImageIndex(), 1);
    Select(Child(F->AllFilesNode, "DCIM"));
    EXPECT_EQ(Names(), (QStringList{"IMG_0001.JPG"}));
    F->TreeView->collapseItem(F->AllFilesNode);
    EXPECT_EQ(F->AllFilesNode->ImageIndex(), 0);
}

TEST_F(BrowserViews, SortsByEachColumnBothWaysFoldersFirstWhenAscending) {
    OpenDrive();
    Select(F->AllFilesNode);
    // Right after opening, the name header sorts descending: the key already was the name.
    F->ListView1ColumnClick(0);
    EXPECT_FALSE(F->SortAscending);
    EXPECT_EQ(Names(), (QStringList{"README.TXT", "notes.txt", "Holiday photo.jpg", "Docs", "DCIM"}));
    F->ListView1ColumnClick(1); // another column: ascending
    EXPECT_TRUE(F->SortAscending);
    EXPECT_EQ(Names().mid(2), (QStringList{"notes.txt", "README.TXT", "Holiday photo.jpg"}));
    F->ListView1ColumnClick(1); // the same again: descending, files before folders
    EXPECT_EQ(Names().mid(0, 3), (QStringList{"Holiday photo.jpg", "README.TXT", "notes.txt"}));
    F->ListView1ColumnClick(2); // date: folders first ascending, last descending
    EXPECT_TRUE(Names().mid(0, 2).contains("DCIM") && Names().mid(0, 2).contains("Docs"));
    F->ListView1ColumnClick(2);
    EXPECT_TRUE(Names().mid(3).contains("DCIM") && Names().mid(3).contains("Docs"));

    H->Action("MenuSortByName")->trigger();
    H->Action("MenuSortAscending")->trigger();
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "Holiday photo.jpg", "notes.txt", "README.TXT"}));
    F->ListView1ColumnClick(4); // type: File folder, JPEG image, Text document
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "Holiday photo.jpg", "notes.txt", "README.TXT"}));
    F->ListView1ColumnClick(4);
    EXPECT_EQ(Names(), (QStringList{"notes.txt", "README.TXT", "Holiday photo.jpg", "DCIM", "Docs"}));
    // The status column holds words: it sorts nothing beyond putting folders first.
    F->ListView1ColumnClick(3);
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "notes.txt", "README.TXT", "Holiday photo.jpg"}));

    // The Sort menu: a key keeps the direction, a direction keeps the key.
    H->Action("MenuSortDescending")->trigger();
    EXPECT_EQ(F->SortColumn, 3);
    EXPECT_FALSE(F->SortAscending);
    H->Action("MenuSortBySize")->trigger();
    EXPECT_EQ(F->SortColumn, 1);
    EXPECT_FALSE(F->SortAscending);
    EXPECT_EQ(Names().mid(0, 3), (QStringList{"Holiday photo.jpg", "README.TXT", "notes.txt"}));
    H->Action("MenuSortAscending")->trigger();
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "notes.txt", "README.TXT", "Holiday photo.jpg"}));
    H->Action("MenuSortByDate")->trigger();
    EXPECT_EQ(F->SortColumn, 2);
    H->Action("MenuSortByType")->trigger();
    EXPECT_EQ(F->SortColumn, 4);
    EXPECT_TRUE(F->SortAscending);

    // The order survives a folder change.
    H->Action("MenuSortDescending")->trigger();
    Select(F->DeletedFilesNode);
    EXPECT_EQ(Names().front(), QStringLiteral("##LD.TXT"));
}

TEST_F(BrowserViews, OnlyTheNewestOfQuickTreeChangesFillsTheList) {
    OpenDrive();
    // A clock that moves 5 ms per reading: each change waits about 20 pumps.
    uint32_t Now = 1000;
    SetTickSource([&Now] { return Now += 5; });
    int Fills = 0;
    QObject::connect(F->ListView1->Model(), &QAbstractItemModel::modelReset, [&Fills] { ++Fills; });
    // While the change to "All files" waits, the user moves on to "Deleted files".
    QTimer::singleShot(0, F, [this] { F->TreeView->setCurrentItem(F->DeletedFilesNode); });
    F->TreeView->setCurrentItem(F->AllFilesNode);
    SetTickSource({});
    EXPECT_EQ(F->CurrentNode, F->DeletedFilesNode);
    EXPECT_EQ(F->TreeChangeCount, 0);
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "##LD.TXT"}));
    // One fill: its clear and its batch (two resets), nothing for the superseded change.
    EXPECT_LE(Fills, 2);

    // Clicking the node that already is the current folder does nothing.
    const int Before = Fills;
    F->TreeViewClick();
    EXPECT_EQ(Fills, Before);
}

TEST_F(BrowserViews, DoubleClickEntersAFolderAndBackspaceGoesUp) {
    OpenDrive();
    Select(F->AllFilesNode);
    // A file does nothing.
    F->ListView1->SetSelected(RowOf("README.TXT"), true);
    F->ListView1DblClick();
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
    F->ListView1->ClearSelection();

    F->ListView1->SetSelected(RowOf("DCIM"), true);
    F->ListView1DblClick();
    ASSERT_NE(F->CurrentNode, F->AllFilesNode);
    EXPECT_EQ(F->CurrentNode->text(0), QStringLiteral("DCIM"));
    EXPECT_EQ(F->TreeView->currentItem(), F->AllFilesNode); // the highlight stays
    EXPECT_EQ(Names(), (QStringList{"IMG_0001.JPG"}));
    EXPECT_EQ(F->StatusBar2->PanelText(0), QStringLiteral("Directory: All Files\\DCIM"));
    EXPECT_TRUE(F->ParentDirEnabled);

    // Clicking the highlighted node brings its contents back.
    F->TreeViewClick();
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
    EXPECT_EQ(Names().size(), 5);

    // Into DCIM again, then Backspace in the list: up to the category, where it stops.
    F->ListView1->ClearSelection();
    F->ListView1->SetSelected(RowOf("DCIM"), true);
    QTest::keyClick(F->ListView1->ReportView(), Qt::Key_Return);
    EXPECT_EQ(F->CurrentNode->text(0), QStringLiteral("DCIM"));
    QTest::keyClick(F->ListView1->ReportView(), Qt::Key_Backspace);
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
    EXPECT_EQ(Names().size(), 5);
    EXPECT_FALSE(F->ParentDirEnabled);
    QTest::keyClick(F->ListView1->ReportView(), Qt::Key_Backspace);
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
}

TEST_F(BrowserViews, ViewStylesFromMenuAndToolBar) {
    OpenDrive();
    Select(F->AllFilesNode);
    H->Action("MenuLargeIcons")->trigger();
    EXPECT_EQ(F->ListView1->ViewStyle(), FileListView::Style::Icon);
    EXPECT_EQ(F->ListView1->IconView()->viewMode(), QListView::IconMode);
    EXPECT_TRUE(H->Action("MenuLargeIcons")->isChecked());
    // The tool bar's buttons leave the menu's marks alone.
    H->Action("ButtonViewList")->trigger();
    EXPECT_EQ(F->ListView1->ViewStyle(), FileListView::Style::List);
    EXPECT_EQ(F->ListView1->IconView()->flow(), QListView::TopToBottom);
    EXPECT_TRUE(H->Action("MenuLargeIcons")->isChecked());
    H->Action("ButtonViewSmallIcon")->trigger();
    EXPECT_EQ(F->ListView1->ViewStyle(), FileListView::Style::SmallIcon);
    H->Action("MenuDetails")->trigger();
    EXPECT_EQ(F->ListView1->currentWidget(), F->ListView1->ReportView());
    // The selection is one for all styles.
    F->ListView1->SetSelected(0, true);
    H->Action("ButtonViewIcon")->trigger();
    EXPECT_TRUE(F->ListView1->IconView()->selectionModel()->isRowSelected(0, {}));
}

TEST_F(BrowserViews, ReopeningADriveStartsAfresh) {
    OpenDrive();
    Select(F->AllFilesNode);
    F->ListView1ColumnClick(1);
    F->MenuDriveClick();
    EXPECT_EQ(F->SortColumn, 0);
    EXPECT_TRUE(F->SortAscending);
    EXPECT_EQ(F->CurrentNode, nullptr);
    EXPECT_EQ(F->ListView1->ItemCount(), 0);
    EXPECT_EQ(F->TreeView->topLevelItemCount(), 4);
}

TEST_F(BrowserViews, ReloadingTheDrivesLetsGoOfTheOpenOne) {
    OpenDrive();
    Select(F->AllFilesNode);
    // "Reload Drives" in the drive dialog runs the scan again, which frees every drive.
    ASSERT_TRUE(F->ScanDevices());
    EXPECT_EQ(F->CurrentDrive, nullptr);
    EXPECT_EQ(F->CurrentNode, nullptr);
    EXPECT_EQ(F->TreeView->topLevelItemCount(), 0);
    EXPECT_EQ(F->ListView1->ItemCount(), 0);
    EXPECT_EQ(F->PageState, 1);
    // Opening again works on the new drive objects.
    OpenDrive();
    Select(F->AllFilesNode);
    EXPECT_EQ(Names().size(), 5);
}

TEST_F(BrowserViews, OpenImageAddsTheFileAndOffersIt) {
    F->ImagePaths.clear();
    F->ChooseImageFile = [this] { return QString::fromStdString(Image); };
    F->MenuOpenImageClick();
    EXPECT_EQ(F->ImagePaths, std::vector<std::string>{Image});
    EXPECT_EQ(H->DriveDialogRuns, 1);
    ASSERT_NE(F->CurrentDrive, nullptr);
    EXPECT_EQ(F->PageState, 2);
}

TEST_F(BrowserViews, ClosingDuringALongLoopCancelsItAndClosesAfterwards) {
    // The close arrives while the device detection pumps messages.
    bool ClosedInside = false, VisibleInside = false;
    QTimer::singleShot(0, F, [&] {
        ClosedInside = F->close();
        VisibleInside = F->isVisible();
    });
    const bool Completed = F->ScanDevices();
    EXPECT_FALSE(ClosedInside);
    EXPECT_TRUE(VisibleInside);
    EXPECT_FALSE(Completed); // cancelled
    EXPECT_TRUE(F->CloseRequested());
    EXPECT_TRUE(F->isVisible());
    // The loop has returned: the window closes now.
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_FALSE(F->isVisible());
}

TEST_F(BrowserViews, ClosingWhileATreeChangeWaitsSkipsTheFill) {
    OpenDrive();
    QTimer::singleShot(0, F, [this] { F->close(); });
    F->TreeView->setCurrentItem(F->AllFilesNode);
    EXPECT_EQ(F->ListView1->ItemCount(), 0);
    QApplication::processEvents();
    EXPECT_FALSE(F->isVisible());
}

TEST_F(BrowserViews, EveryClickInTheTreeListsTheClickedFolderWhateverItsHold) {
    OpenDrive();
    F->activateWindow();
    QWidget* Port = F->TreeView->viewport();
    // A real press, and its release HoldMs later: a hold under 100 ms ends while the tree
    // change that the press started still waits.
    auto Click = [&](QTreeWidgetItem* Node, int HoldMs) {
        const QPoint At = F->TreeView->visualItemRect(Node).center();
        QTimer::singleShot(HoldMs, F, [Port, At] { QTest::mouseRelease(Port, Qt::LeftButton, {}, At); });
        QTest::mousePress(Port, Qt::LeftButton, {}, At);
        QTest::qWait(HoldMs + 20);
        QApplication::processEvents();
    };
    const QStringList Root = {"DCIM", "Docs", "Holiday photo.jpg", "notes.txt", "README.TXT"};
    const QStringList Deleted = {"DCIM", "Docs", "##LD.TXT"};
    // After OK in the drive dialog nothing is current: the first click lists "All files".
    Click(F->AllFilesNode, 40);
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
    EXPECT_EQ(Names(), Root);

    struct Case {
        BrowserTreeNode* Node;
        int HoldMs;
        QStringList Listed;
    } Cases[] = {
        {F->DeletedFilesNode, 40, Deleted}, {F->AllFilesNode, 60, Root},   {F->DeletedFilesNode, 90, Deleted},
        {F->AllFilesNode, 30, Root},        {F->DeletedFilesNode, 150, Deleted}, {F->AllFilesNode, 5, Root},
    };
    for (const Case& C : Cases) {
        Click(C.Node, C.HoldMs);
        EXPECT_EQ(F->TreeView->currentItem(), C.Node) << C.HoldMs;
        EXPECT_EQ(F->CurrentNode, C.Node) << C.HoldMs;
        EXPECT_EQ(Names(), C.Listed) << C.HoldMs;
        EXPECT_EQ(F->TreeChangeCount, 0) << C.HoldMs;
    }

    // A folder node below a category, reached by the keyboard and by a click.
    F->TreeView->expandItem(F->AllFilesNode);
    QTreeWidgetItem* Dcim = Child(F->AllFilesNode, QStringLiteral("DCIM"));
    ASSERT_NE(Dcim, nullptr);
    Click(Dcim, 40);
    EXPECT_EQ(Names(), (QStringList{"IMG_0001.JPG"}));
    F->TreeView->setFocus();
    QTest::keyClick(F->TreeView, Qt::Key_Up);
    QTest::qWait(150);
    EXPECT_EQ(F->CurrentNode, F->AllFilesNode);
    EXPECT_EQ(Names(), Root);
}

TEST_F(BrowserViews, HeaderClicksSortByTheirColumnAndFlipTheDirection) {
    OpenDrive();
    Select(F->AllFilesNode);
    QHeaderView* Header = F->ListView1->ReportView()->header();
    auto ClickHeader = [&](int Column) {
        const QPoint At(Header->sectionViewportPosition(Column) + Header->sectionSize(Column) / 2, Header->height() / 2);
        QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, At);
        QApplication::processEvents();
    };
    auto ExpectIndicator = [&](int Column, bool Ascending) {
        EXPECT_EQ(F->SortColumn, Column);
        EXPECT_EQ(F->SortAscending, Ascending);
        EXPECT_TRUE(Header->isSortIndicatorShown());
        EXPECT_EQ(Header->sortIndicatorSection(), Column);
        EXPECT_EQ(Header->sortIndicatorOrder(), Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    };
    // The drive opens sorted by name, ascending; the name header flips that.
    ExpectIndicator(0, true);
    ClickHeader(0);
    ExpectIndicator(0, false);
    EXPECT_EQ(Names(), (QStringList{"README.TXT", "notes.txt", "Holiday photo.jpg", "Docs", "DCIM"}));
    ClickHeader(1); // another column: ascending
    ExpectIndicator(1, true);
    EXPECT_EQ(Names().mid(2), (QStringList{"notes.txt", "README.TXT", "Holiday photo.jpg"}));
    ClickHeader(1);
    ExpectIndicator(1, false);
    EXPECT_EQ(Names().mid(0, 3), (QStringList{"Holiday photo.jpg", "README.TXT", "notes.txt"}));
    // The Sort menu and the header agree.
    H->Action("MenuSortByName")->trigger();
    ExpectIndicator(0, false);
    ClickHeader(0);
    ExpectIndicator(0, true);
    EXPECT_EQ(Names(), (QStringList{"DCIM", "Docs", "Holiday photo.jpg", "notes.txt", "README.TXT"}));
}

// The same drive opened a second time shows its folders again in both trees.
TEST_F(BrowserViews, DriveOpenedAgainShowsItsFoldersAgain) {
    for (int Open = 0; Open < 2; ++Open) {
        SCOPED_TRACE(Open);
        OpenDrive();
        F->AllFilesNode->setExpanded(true);
        F->DeletedFilesNode->setExpanded(true);
        QApplication::processEvents();
        EXPECT_NE(Child(F->AllFilesNode, QStringLiteral("DCIM")), nullptr);
        EXPECT_NE(Child(F->DeletedFilesNode, QStringLiteral("DCIM")), nullptr);
    }
}
