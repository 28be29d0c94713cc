// Open Drive on an exFAT card image in the real main window: the drive list offers it, the
// tree holds the four categories, the file list shows the live and the deleted view with
// sizes, dates and statuses, Attribute edits an exFAT entry, and View shows the bytes of its
// live and deleted files.
#include "browser/BrowserCommands.h"
#include "browser/FATdlg.h"
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/ProgramWindows.h"
#include "browser/drvdlg.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/PreviewPane.h"
#include "browser/ThumbnailLoader.h"
#include "browser/FileListRow.h"
#include "browser/propdlg.h"
#include "browser/viewerdlg.h"
#include "devices/TDriveList.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "tests/browser/DialogDriver.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/ExFATImage.h"
#include "tests/fixtures/RealPictures.h"
#include "ui/FolderChooser.h"
#include "ui/TableFileTypes.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// Fills Length bytes from a linear congruential sequence, each byte taken from bits 16 to 23 of
// the state; the same Seed always gives the same bytes, and seeds 1, 2 and 3 give Head, Tail and
// Gap of ReadingChoicesTakeEffect.
std::string Pattern(size_t Length, uint32_t Seed) {
    std::string Out(Length, '\0');
    for (size_t I = 0; I < Length; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        Out[I] = char(Seed >> 16);
    }
    return Out;
}

// Expands Node in the tree and gives its child captioned Caption; none when it has no such child.
QTreeWidgetItem* Child(QTreeWidgetItem* Node, const QString& Caption) {
    // Expanding first, with events processed, lets a node whose children are filled on expansion
    // have them before the search.
    Node->setExpanded(true);
    QApplication::processEvents();
    for (int I = 0; I < Node->childCount(); ++I)
        if (Node->child(I)->text(0) == Caption)
            return Node->child(I);
    return nullptr;
}

// An 8 MiB card of 4 KiB clusters.
ExFATFormat SmallCard() {
    ExFATFormat Format;
    Format.SizeKiB = 8192;
    Format.ClusterSize = 4096;
    return Format;
}

std::string FileText(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string, which no
    // expected content equals.
    return std::string(std::istreambuf_iterator<char>(In), {});
}

class ExFATBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here formats its card with mkfs.exfat, so all of them skip without it.
        if (!ToolAvailable("mkfs.exfat"))
            GTEST_SKIP() << "needs mkfs.exfat";
        // With TZ at UTC, the stored time is expected to show unchanged on any host.
        setenv("TZ", "UTC", 1);
        SetFileTypes(&Types);
        ExFATFormat Format = SmallCard();
        Format.Label = "EXCARD";
        ExFATImage Img(Dir.File("card.img"), Format);
        ExFATOptions At;
        // Every entry gets the same modification time without a UTC offset; the file list shows it
        // as checked in the first test.
        At.Modified.Year = 2024, At.Modified.Month = 5, At.Modified.Day = 17;
        At.Modified.Hour = 10, At.Modified.Minute = 30, At.Modified.UtcOffsetValid = false;
        const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM", At);
        // DCIM holds two live files, 30000 bytes of 'a' and 1234 bytes of 'b' under a non-ASCII
        // name, plus GONE.MOV, 9000 bytes of 'c', deleted after it is added.
        Img.AddFile(Dcim.FirstCluster, "IMG_0001.JPG", std::string(30000, 'a'), At);
        Img.AddFile(Dcim.FirstCluster, "写真.JPG", std::string(1234, 'b'), At);
        Img.Delete(Img.AddFile(Dcim.FirstCluster, "GONE.MOV", std::string(9000, 'c'), At));
        Image = Img.Path();
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        // Open Drive reads this image.
        F->ImagePaths = {Image};
    }
    void TearDown() override {
        // The window goes before the type table is unset, while it may still use that table.
        H.reset();
        SetFileTypes(nullptr);
    }
    void Select(QTreeWidgetItem* Node) {
        // Processing events lets the file list follow the new tree selection before it is read.
        F->TreeView->setCurrentItem(Node);
        QApplication::processEvents();
    }
    // Display text of every column of list row Index: name, size, date and status in the tests
    // below.
    QStringList Row(int Index) const {
        QStringList Out;
        FileListModel* M = F->ListView1->Model();
        for (int C = 0; C < M->columnCount(); ++C)
            Out << M->data(M->index(Index, C), Qt::DisplayRole).toString();
        return Out;
    }
    TableFileTypes Types;
    TempDir Dir;
    std::string Image;
    std::unique_ptr<MainWindowHarness> H;
    TMainForm* F = nullptr;
};

} // namespace

TEST_F(ExFATBrowser, LiveAndDeletedViewsOfAnExFATCard) {
    F->MenuDriveClick();
    ASSERT_NE(F->CurrentDrive, nullptr);
    auto* Drive = dynamic_cast<TExFATdrive*>(F->CurrentDrive);
    ASSERT_NE(Drive, nullptr) << "the drive list opens the card as exFAT";
    EXPECT_EQ(Drive->VolumeLabel, "EXCARD");
    ASSERT_EQ(F->TreeView->topLevelItemCount(), 4);

    QTreeWidgetItem* Dcim = Child(F->AllFilesNode, "DCIM");
    ASSERT_NE(Dcim, nullptr);
    Select(Dcim);
    // Only the two live files are listed under All Files; GONE.MOV is not.
    ASSERT_EQ(F->ListView1->ItemCount(), 2);
    EXPECT_EQ(Row(0)[0], "IMG_0001.JPG");
    EXPECT_EQ(Row(0)[1], "30000");
    EXPECT_EQ(Row(0)[2], "17.05.2024 10:30");
    // Live files have an empty status column.
    EXPECT_EQ(Row(0)[3], "");
    EXPECT_EQ(Row(1)[0], QString::fromUtf8("写真.JPG"));

    QTreeWidgetItem* DeletedDcim = Child(F->DeletedFilesNode, "DCIM");
    ASSERT_NE(DeletedDcim, nullptr);
    Select(DeletedDcim);
    ASSERT_EQ(F->ListView1->ItemCount(), 1);
    EXPECT_EQ(Row(0)[0], "GONE.MOV");
    EXPECT_EQ(Row(0)[1], "9000");
    // The deleted file's status reads good.
    EXPECT_EQ(Row(0)[3], "good");
}

TEST_F(ExFATBrowser, AttributeEditsTheEntrySet) {
    F->MenuDriveClick();
    auto* Drive = dynamic_cast<TExFATdrive*>(F->CurrentDrive);
    ASSERT_NE(Drive, nullptr);
    auto& Root = static_cast<TExFATDirectory&>(*Drive->AllFiles);
    // false, false reads only the live entries, in contrast to true, false in the viewer test
    // below.
    Root.ReadDirectory(false, false);
    // Child 0 is DCIM, the root's only folder; child 0 of DCIM is IMG_0001.JPG, as its 30000-byte
    // size below confirms.
    auto& Folder = static_cast<TExFATDirectory&>(*(*Root.Children)[0]);
    Folder.ReadDirectory(false, false);
    auto* Photo = dynamic_cast<TExFATFile*>((*Folder.Children)[0].get());
    ASSERT_NE(Photo, nullptr);
    const uint32_t First = Photo->Set.FirstCluster;
    TItemPropertiesDialog Dlg;
    // EditAttributes runs the properties dialog; the actions below fill it in and confirm it.
    const bool Changed = RunModal<bool>(Dlg, [&] { return BrowserCommands::EditAttributes(*Photo, Dlg); }, [&] {
        EXPECT_EQ(QString::fromStdString(Photo->Name), Dlg.EditName->text());
        EXPECT_EQ(QStringLiteral("30000"), Dlg.EditSize->text());
        EXPECT_EQ(QString::number(First), Dlg.EditCluster->text());
        Dlg.EditName->setText(QStringLiteral("renamed.jpg"));
        // Name and first cluster change while the size stays, and OK writes them back into the
        // entry set.
        Dlg.EditCluster->setText(QString::number(First + 1));
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(Changed);
    EXPECT_EQ(Photo->Name, "renamed.jpg");
    EXPECT_EQ(Photo->Set.FirstCluster, First + 1);
    EXPECT_EQ(Photo->Set.DataLength, 30000u) << "an unchanged size stays";
}

// Open Drive through the real drive dialog on an exFAT card: its hidden list holds the
// volume's own reading choices with "auto" (what the mount sets) first and selected; the choice
// handed over is how the opened drive reads, and the save preselects it. A deleted file in
// two clusters with a deleted file between them, its FAT entries kept, tells the choices apart.
TEST(ExFATDriveDialog, ReadingChoicesTakeEffect) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TableFileTypes Types;
    SetFileTypes(&Types);
    TempDir Dir;
    ExFATFormat Format = SmallCard();
    Format.Label = "EXCARD";
    // Head fills one 4096-byte cluster; Tail, 3000 bytes, lies in the file's next cluster; Gap
    // fills one cluster.
    const std::string Head = Pattern(4096, 1), Tail = Pattern(3000, 2), Gap = Pattern(4096, 3);
    std::string Image;
    {
        ExFATImage Img(Dir.File("card.img"), Format);
        const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM");
        // SPLIT.JPG takes First and First + 2, chained through the FAT, and GAP.JPG takes First +
        // 1 between them.
        const uint32_t First = Dcim.FirstCluster + 4;
        ExFATOptions Split;
        Split.Layout = ExFATLayout::Chained;
        Split.Clusters = {First, First + 2};
        ExFATOptions Between;
        Between.Clusters = {First + 1};
        const ExFATEntry Photo = Img.AddFile(Dcim.FirstCluster, "SPLIT.JPG", Head + Tail, Split);
        const ExFATEntry Other = Img.AddFile(Dcim.FirstCluster, "GAP.JPG", Gap, Between);
        // Deleting both leaves all three clusters free, which the free-only reading relies on.
        Img.Delete(Other);
        Img.Delete(Photo);
        Image = Img.Path();
    }

    MainWindowHarness H;
    TMainForm& F = *H.Form;
    ProgramWindows Windows(F);
    F.ImagePaths = {Image};
    struct Case {
        // Row is the hidden-list index to pick, Value the SelectedFATCopy expected, Read the
        // drive's expected ReadChoice, Saved the expected bytes of the saved file.
        int Row;            // in the hidden list
        uint8_t Value;      // handed over
        ExFATReadPlan::Choice Read;
        std::string Saved;
    };
    // Reading 7096 bytes from First: consecutive clusters give Head and then 3000 bytes of Gap;
    // following the FAT gives Head and then Tail; free clusters only, all three being free, again
    // runs through GAP's cluster; automatic follows the kept chain.
    const Case Cases[] = {
        {1, 0, ExFATReadPlan::Choice::Consecutive, Head + Gap.substr(0, Tail.size())},
        {2, 1, ExFATReadPlan::Choice::FAT, Head + Tail},
        {3, TExFATdrive::FreeClustersChoice, ExFATReadPlan::Choice::FreeOnly, Head + Gap.substr(0, Tail.size())},
        {0, TExFATdrive::AutomaticChoice, ExFATReadPlan::Choice::Automatic, Head + Tail},
    };
    int Preselected = 0; // the drive's own choice: "auto" from the mount, then the last one
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Row);
        QStringList Items;
        int Current = -1;
        bool Shown = false;
        // Answer refers to itself in its own body, which works because the std::function is
        // captured by reference; it re-posts itself every 20 ms until the dialog is visible.
        std::function<void()> Answer = [&] {
            TDriveDlg& Dlg = *Windows.DriveDlg;
            if (!Dlg.isVisible()) {
                QTimer::singleShot(20, &F, Answer);
                return;
            }
            Shown = true;
            for (int I = 0; I < Dlg.ListView1->topLevelItemCount(); ++I) {
                QTreeWidgetItem* Item = Dlg.ListView1->topLevelItem(I);
                // Picks the row whose file-system column reads exFAT, the card's volume.
                if (Item->text(3) == QStringLiteral("exFAT")) {
                    QTest::mouseClick(Dlg.ListView1->viewport(), Qt::LeftButton, {},
                                      Dlg.ListView1->visualItemRect(Item).center());
                    break;
                }
            }
            // The hidden list is read after the click, when it holds the volume's choices.
            for (int I = 0; I < Dlg.ComboBoxFAT->count(); ++I)
                Items << Dlg.ComboBoxFAT->itemText(I);
            Current = Dlg.ComboBoxFAT->currentIndex();
            // The chosen row is set directly on the hidden list before OK.
            Dlg.ComboBoxFAT->setCurrentIndex(C.Row);
            Dlg.ButtonOK->click();
        };
        // Posted before MenuDriveClick, which does not return while the dialog runs; the timer
        // fires inside that run.
        QTimer::singleShot(0, &F, Answer);
        F.MenuDriveClick();
        ASSERT_TRUE(Shown);
        EXPECT_EQ(QStringList({"auto", "no", "1", "free"}), Items);
        // The first showing preselects auto; later ones preselect the row confirmed in the
        // previous case.
        EXPECT_EQ(Preselected, Current);
        Preselected = C.Row;
        EXPECT_EQ(C.Value, Windows.DriveDlg->SelectedFATCopy);
        auto* Drive = dynamic_cast<TExFATdrive*>(F.CurrentDrive);
        ASSERT_NE(Drive, nullptr);
        EXPECT_EQ(C.Read, Drive->ReadChoice());

        QTreeWidgetItem* Dcim = Child(F.DeletedFilesNode, QStringLiteral("DCIM"));
        ASSERT_NE(Dcim, nullptr);
        F.TreeView->setCurrentItem(Dcim);
        QApplication::processEvents();
        int Row = -1;
        FileListModel* M = F.ListView1->Model();
        for (int I = 0; I < M->rowCount(); ++I)
            if (M->data(M->index(I, 0), Qt::DisplayRole).toString() == QStringLiteral("SPLIT.JPG"))
                Row = I;
        ASSERT_GE(Row, 0);
        F.ListView1->ClearSelection();
        // Only SPLIT.JPG is selected, so the save writes that one file.
        F.ListView1->SetSelected(Row, true);

        // Answers the save's folder choice without showing anything: it records the preselected
        // FAT index and keeps it as FatChoice.
        struct Chooser : FolderChooser {
            int Offered = -1;
            bool Execute() override {
                Offered = ComboBoxFAT.ItemIndex;
                FatChoice = uint8_t(ComboBoxFAT.ItemIndex);
                return true;
            }
        } Save;
        // A folder per case, so one case's saved file cannot satisfy the next case.
        Save.Folder = Dir.File("saved" + std::to_string(C.Row));
        fs::create_directories(Save.Folder);
        // Save lives only for this iteration, so the window's pointer to it is cleared right after
        // the save.
        F.SaveChooser = &Save;
        // Command states are refreshed so Save To reflects the new selection before it is
        // triggered.
        F.UpdateCommandStates();
        H.Action("MenuSaveTo")->trigger();
        QTest::qWait(50);
        F.SaveChooser = nullptr;
        // The summary box, if any, is hidden so it does not stay over the next case.
        if (F.SaveSummaryBox)
            F.SaveSummaryBox->hide();
        ASSERT_GE(Save.Offered, 0);
        // Offered indexes ChoiceList, whose first member is the read choice of that row.
        EXPECT_EQ(C.Read, TExFATdrive::ChoiceList()[size_t(Save.Offered)].first) << "the save preselects the drive's choice";
        // SPLIT.JPG saved with the drive's choice must equal the bytes traced for that choice
        // above.
        EXPECT_EQ(C.Saved, FileText(fs::path(Save.Folder) / "SPLIT.JPG"));
    }
    SetFileTypes(nullptr);
}

TEST_F(ExFATBrowser, ViewerShowsTheBytesOfLiveAndDeletedFiles) {
    F->MenuDriveClick();
    auto* Drive = dynamic_cast<TExFATdrive*>(F->CurrentDrive);
    ASSERT_NE(Drive, nullptr);
    auto& Root = static_cast<TExFATDirectory&>(*Drive->AllFiles);
    Root.ReadDirectory(false, false);
    auto& Folder = static_cast<TExFATDirectory&>(*(*Root.Children)[0]);
    Folder.ReadDirectory(true, false); // the live files and the deleted one
    auto Named = [&](const std::string& Name) -> const TExFATFile* {
        for (auto& C : *Folder.Children)
            if (auto* File = dynamic_cast<const TExFATFile*>(C.get()); File && File->Name == Name)
                return File;
        return nullptr;
    };
    struct Showing {
        QStringList Choices;
        int Preset = -1;
        QString Title;
        std::string Bytes;
    };
    TViewerDialog Viewer;
    TFATSelectDialog Choice;
    // Runs the choice dialog that ViewFile opens, records its items and preset, then closes the
    // viewer that follows through a posted timer.
    auto View = [&](const TExFATFile& File, bool UnderDeletedFiles) {
        Showing Out;
        RunModal<bool>(Choice, [&] { return Viewer.ViewFile(Choice, File, UnderDeletedFiles, TViewerDialog::Page::Hex); },
                       [&] {
                           for (int I = 0; I < Choice.ComboBoxFAT->count(); ++I)
                               Out.Choices << Choice.ComboBoxFAT->itemText(I);
                           Out.Preset = Choice.ComboBoxFAT->currentIndex();
                           // Posted before Choice is accepted, this timer runs once ViewFile has
                           // gone on to the viewer; it copies the viewer's title and bytes, then
                           // rejects it.
                           QTimer::singleShot(0, &Viewer, [&] {
                               Out.Title = Viewer.windowTitle();
                               Out.Bytes.assign(Viewer.Bytes().begin(), Viewer.Bytes().end());
                               Viewer.reject();
                           });
                           Choice.accept();
                       });
        return Out;
    };

    const TExFATFile* Photo = Named("IMG_0001.JPG");
    ASSERT_NE(Photo, nullptr);
    // A live file is read from All Files, hence false.
    const Showing Live = View(*Photo, false);
    EXPECT_EQ(Live.Choices,
              QStringList({"automatic", "FAT", "no FAT (consecutive)", "free clusters only"}));
    EXPECT_EQ(Live.Preset, 0);
    EXPECT_EQ(Live.Title, QStringLiteral("View hex: IMG_0001.JPG"));
    EXPECT_EQ(Live.Bytes, std::string(30000, 'a'));

    const TExFATFile* Cjk = Named("写真.JPG");
    ASSERT_NE(Cjk, nullptr);
    const Showing Named2 = View(*Cjk, false);
    EXPECT_EQ(Named2.Title, QString::fromUtf8("View hex: 写真.JPG"));
    EXPECT_EQ(Named2.Bytes, std::string(1234, 'b'));

    const TExFATFile* Gone = Named("GONE.MOV");
    ASSERT_NE(Gone, nullptr);
    // Bit 0 of Kind is set on the deleted entry.
    ASSERT_EQ(Gone->Kind & 1, 1);
    // Read as deleted, the file still gives its 9000 bytes, with automatic preset.
    const Showing Deleted = View(*Gone, true);
    EXPECT_EQ(Deleted.Preset, 0);
    EXPECT_EQ(Deleted.Bytes, std::string(9000, 'c'));
}

// The preview pane (F3) shows exFAT files as FAT ones: a live file and a deleted one, read by
// the choice the viewer and the save preselect, the deleted one along its own clusters.
TEST_F(ExFATBrowser, PreviewPaneShowsLiveAndDeletedFiles) {
    F->MenuDriveClick();
    ASSERT_NE(dynamic_cast<TExFATdrive*>(F->CurrentDrive), nullptr);
    F->show();
    H->Action("MenuPreview")->trigger();
    ASSERT_TRUE(F->Preview->isVisible());
    // Waits up to 10 s for the pane to finish and show Name in its title, then returns the hex and
    // text pages together so either page can match.
    auto Shown = [&](const QString& Name) {
        QElapsedTimer Clock;
        Clock.start();
        QTest::qWait(20);
        while ((F->Preview->Busy() || F->Preview->LabelTitle->text() != Name) && Clock.elapsed() < 10000)
            QTest::qWait(10);
        return F->Preview->HexView->toPlainText() + F->Preview->TextView->toPlainText();
    };
    auto SelectOnly = [&](const QString& Name) {
        FileListModel* M = F->ListView1->Model();
        for (int R = 0; R < M->rowCount(); ++R)
            if (M->data(M->index(R, 0), Qt::DisplayRole).toString() == Name) {
                F->ListView1->ClearSelection();
                F->ListView1->SetSelected(R, true);
                return true;
            }
        return false;
    };

    Select(Child(F->AllFilesNode, "DCIM"));
    ASSERT_TRUE(SelectOnly(QString::fromUtf8("写真.JPG")));
    const QString Live = Shown(QString::fromUtf8("写真.JPG"));
    EXPECT_NE(F->Preview->Showing(), PreviewPane::Page::Nothing);
    // 0x62 is 'b', so the hex page shows 62 62 62 and the text page shows bbbb.
    EXPECT_TRUE(Live.contains(QStringLiteral("62 62 62")) || Live.contains(QStringLiteral("bbbb"))) << Live.left(200).toStdString();

    Select(Child(F->DeletedFilesNode, "DCIM"));
    ASSERT_TRUE(SelectOnly(QStringLiteral("GONE.MOV")));
    Shown(QStringLiteral("GONE.MOV"));
    EXPECT_NE(F->Preview->Showing(), PreviewPane::Page::Nothing);
    EXPECT_EQ(F->Preview->LabelTitle->text(), QStringLiteral("GONE.MOV"));

    // The drive goes while nothing is read any more: the pane lets go of it.
    F->MenuDriveClick();
    EXPECT_EQ(F->Preview->Showing(), PreviewPane::Page::Nothing);
}

// Big icons show the photos of an exFAT card as thumbnails, live and deleted ones alike.
TEST(ExFATThumbnails, PhotosOfAnExFATCardGetThumbnails) {
    if (!ToolAvailable("mkfs.exfat"))
        GTEST_SKIP() << "needs mkfs.exfat";
    TableFileTypes Types;
    SetFileTypes(&Types);
    TempDir Dir;
    ExFATFormat Format = SmallCard();
    ExFATImage Img(Dir.File("card.img"), Format);
    PictureShape Shape;
    Shape.Width = 160, Shape.Height = 120;
    const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM");
    Img.AddFile(Dcim.FirstCluster, "LIVE.JPG", EncodedJpeg(Shape, 1));
    Img.Delete(Img.AddFile(Dcim.FirstCluster, "GONE.JPG", EncodedJpeg(Shape, 2)));
    auto H = std::make_unique<MainWindowHarness>();
    H->PickLetterDrive = true;
    TMainForm* F = H->Form.get();
    F->ImagePaths = {Img.Path()};
    F->MenuDriveClick();
    ASSERT_NE(dynamic_cast<TExFATdrive*>(F->CurrentDrive), nullptr);
    F->show();
    H->Action("MenuLargeIcons")->trigger();
    // The thumbnail cache grows by one per folder: 1 after the live DCIM, 2 after the deleted one.
    int Want = 0;
    for (QTreeWidgetItem* Category : {F->AllFilesNode, F->DeletedFilesNode}) {
        ++Want;
        QTreeWidgetItem* Folder = Child(Category, "DCIM");
        ASSERT_NE(Folder, nullptr);
        F->TreeView->setCurrentItem(Folder);
        QApplication::processEvents();
        QElapsedTimer Clock;
        Clock.start();
        // Waits up to 15 s for the loader to settle with enough thumbnails cached.
        while ((F->Thumbnails->Busy() || F->Thumbnails->Cached() < Want) && Clock.elapsed() < 15000)
            QTest::qWait(20);
        FileListModel* M = F->ListView1->Model();
        // Each DCIM view lists one photo: LIVE.JPG under All Files and GONE.JPG under Deleted
        // Files.
        ASSERT_EQ(M->RowCount(), 1);
        EXPECT_TRUE(M->Row(0)->HasThumbnail()) << M->data(M->index(0, 0), Qt::DisplayRole).toString().toStdString();
    }
    // The window goes before the file type table is unset.
    H.reset();
    SetFileTypes(nullptr);
}
