// The drive's commands in the real main window with the program's windows, over volumes made
// by mkfs.fat and mtools: Save (a deleted folder, a selection with replace questions, Cancel),
// the lost-data scan after a new format, Find, Rename in place and the viewer. The folder
// chooser and the cluster range are answered by scripts, the message boxes by a script;
// the progress, find, FAT choice and viewer windows are the real ones.
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FATdlg.h"
#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/FileListView.h"
#include "browser/PanelStatusBar.h"
#include "browser/ProgramWindows.h"
#include "browser/finddlg.h"
#include "browser/propdlg.h"
#include "browser/statusdlg.h"
#include "browser/viewerdlg.h"
#include "fat/DisplayName.h"
#include "volume/TCustomDirectory.h"
#include "sector/TickClock.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "ui/ClusterDialog.h"
#include "ui/FolderChooser.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// Bytes that differ from file to file and from cluster to cluster.
std::string Bytes(size_t Size, uint32_t Seed) {
    std::string Out(Size, '\0');
    uint32_t X = Seed * 2654435761u + 1;
    for (size_t I = 0; I < Size; ++I) {
        X = X * 1103515245u + 12345u;
        Out[I] = char(X >> 16);
    }
    return Out;
}

std::string Jpeg(size_t Size, uint32_t Seed) {
    return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + Bytes(Size - 10, Seed);
}

void WriteFile(const fs::path& Path, const std::string& Content) {
    std::ofstream(Path, std::ios::binary) << Content;
}

// The folder chooser: answers with Folder, or cancels; records the preset FAT entry and
// whether the main window took input while it was up.
class ScriptedChooser : public FolderChooser {
public:
    bool Execute() override {
        ++Runs;
        PresetFAT = ComboBoxFAT.ItemIndex;
        ContentsEnabledMeanwhile = Form && Form->ContentsEnabled();
        if (Answer.empty())
            return false;
        FatChoice = uint8_t(ComboBoxFAT.ItemIndex);
        Folder = Answer;
        return true;
    }
    TMainForm* Form = nullptr;
    std::string Answer;
    int Runs = 0;
    int PresetFAT = -2;
    bool ContentsEnabledMeanwhile = true;
};

// The cluster range: the whole volume, or cancelled.
class ScriptedRange : public ClusterDialog {
public:
    bool Execute() override {
        ++Runs;
        return Confirm;
    }
    bool Confirm = true;
    int Runs = 0;
};

class DriveCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        Target = fs::path(Dir.File("out"));
        fs::create_directories(Target);
    }
    void TearDown() override {
        Boxes.reset();
        Windows.reset();
        H.reset();
    }

    // A FAT16 volume of 16 MiB.
    RealImage MakeImage() {
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 16384;
        O.Label = "CARD";
        return RealImage::Create(Dir.File("card.img"), O);
    }

    void Open(const std::string& Image) {
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        F->ImagePaths = {Image};
        // The real windows, but the drive is picked by the harness's script.
        auto PickDrive = F->RunDriveDialog;
        Windows = std::make_unique<ProgramWindows>(*F);
        F->RunDriveDialog = PickDrive;
        Boxes = std::make_unique<ScriptedMessageBox>();
        Chooser.Form = F;
        F->SaveChooser = &Chooser;
        F->ClusterRange = &Range;
        F->MenuDriveClick();
        ASSERT_NE(F->CurrentDrive, nullptr);
    }
    void Select(QTreeWidgetItem* Node) {
        F->TreeView->setCurrentItem(Node);
        QApplication::processEvents();
    }
    QStringList Names() const {
        QStringList Out;
        FileListModel* M = F->ListView1->Model();
        for (int I = 0; I < M->RowCount(); ++I)
            Out << M->data(M->index(I, 0), Qt::DisplayRole).toString();
        return Out;
    }
    void SelectRows(const QStringList& Wanted) {
        F->ListView1->ClearSelection();
        const QStringList All = Names();
        for (const QString& W : Wanted) {
            const int Row = int(All.indexOf(W));
            ASSERT_GE(Row, 0) << W.toStdString();
            F->ListView1->SetSelected(Row, true);
        }
        F->UpdateCommandStates();
    }
    QStringList ChildCaptions(QTreeWidgetItem* Node) const {
        QStringList Out;
        for (int I = 0; I < Node->childCount(); ++I)
            Out << Node->child(I)->text(0);
        return Out;
    }

    TempDir Dir;
    fs::path Target;
    std::unique_ptr<MainWindowHarness> H;
    std::unique_ptr<ProgramWindows> Windows;
    std::unique_ptr<ScriptedMessageBox> Boxes;
    ScriptedChooser Chooser;
    ScriptedRange Range;
    TMainForm* F = nullptr;
};

} // namespace

TEST_F(DriveCommands, SavesADeletedFolderByteForByteAndKeepsTheTree) {
    RealImage Img = MakeImage();
    const std::string A = Jpeg(40000, 1), B = Bytes(3000, 2), C = Bytes(10240, 3);
    Img.Mmd("PHOTOS/SUB");
    Img.PutFile("PHOTOS/ALPHA.JPG", A);
    Img.PutFile("PHOTOS/BETA.TXT", B);
    Img.PutFile("PHOTOS/SUB/GAMMA.BIN", C);
    Img.Mdeltree("PHOTOS");
    Open(Img.Path());

    Select(F->DeletedFilesNode);
    const QString Folder = QString::fromStdString(DisplayName("\xE5HOTOS"));
    ASSERT_TRUE(Names().contains(Folder)) << Names().join(',').toStdString();
    SelectRows({Folder});
    ASSERT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
    Chooser.Answer = Target.string();
    H->Action("ButtonSaveTo")->trigger();

    EXPECT_EQ(Chooser.Runs, 1);
    EXPECT_EQ(Chooser.PresetFAT, 0) << "deleted entries are read as consecutive clusters";
    EXPECT_FALSE(Chooser.ContentsEnabledMeanwhile);
    EXPECT_TRUE(F->ContentsEnabled());
    EXPECT_FALSE(Windows->StatusDialog->isVisible());
    EXPECT_TRUE(Boxes->Shown.empty()) << Boxes->Shown.front();

    // Saved under the names the list shows.
    const fs::path Saved = Target / Folder.toStdString();
    EXPECT_EQ(ReadLocal(Saved / DisplayName("\xE5LPHA.JPG")), A);
    EXPECT_EQ(ReadLocal(Saved / DisplayName("\xE5" "ETA.TXT")), B);
    EXPECT_EQ(ReadLocal(Saved / DisplayName("\xE5UB") / DisplayName("\xE5" "AMMA.BIN")), C);

    // The browser is as it was.
    EXPECT_EQ(F->TreeView->topLevelItemCount(), 4);
    EXPECT_EQ(F->CurrentNode, F->DeletedFilesNode);
    EXPECT_EQ(F->TreeView->currentItem(), F->DeletedFilesNode);
    EXPECT_TRUE(Names().contains(Folder));
}

TEST_F(DriveCommands, SavesASelectionFromAllFilesWithTheReplaceQuestionsAnswered) {
    RealImage Img = MakeImage();
    std::vector<std::string> Content;
    for (int I = 0; I < 4; ++I) {
        Content.push_back(Bytes(5000 + 100 * I, 10 + I));
        Img.PutFile("FILE" + std::to_string(I) + ".BIN", Content.back());
    }
    Img.Mmd("OTHER");
    Open(Img.Path());
    Select(F->AllFilesNode);
    SelectRows({"FILE0.BIN", "FILE1.BIN", "FILE2.BIN", "FILE3.BIN"});
    Chooser.Answer = Target.string();

    // The first time nothing is in the way.
    F->SaveSelection();
    EXPECT_EQ(Chooser.PresetFAT, 1) << "the FAT copy chosen when the drive was opened";
    EXPECT_TRUE(Boxes->Shown.empty());
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(ReadLocal(Target / ("FILE" + std::to_string(I) + ".BIN")), Content[size_t(I)]);

    // Again over older copies: Yes replaces FILE0, No keeps FILE1, All replaces FILE2 and
    // FILE3 without a further question.
    for (int I = 0; I < 4; ++I)
        WriteFile(Target / ("FILE" + std::to_string(I) + ".BIN"), "old");
    Boxes->Answers = {MessageResult::Yes, MessageResult::No, MessageResult::All};
    H->Action("MenuSaveTo")->trigger();
    ASSERT_EQ(Boxes->Shown.size(), 3u);
    for (size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Boxes->Shown[I].rfind("Confirm|There is a file with the same name in the folder: '", 0), 0u) << Boxes->Shown[I];
        EXPECT_NE(Boxes->Shown[I].find("FILE" + std::to_string(I) + ".BIN'."), std::string::npos);
        EXPECT_NE(Boxes->Shown[I].find("Do you want to replace this file?"), std::string::npos);
    }
    EXPECT_EQ(ReadLocal(Target / "FILE0.BIN"), Content[0]);
    EXPECT_EQ(ReadLocal(Target / "FILE1.BIN"), "old");
    EXPECT_EQ(ReadLocal(Target / "FILE2.BIN"), Content[2]);
    EXPECT_EQ(ReadLocal(Target / "FILE3.BIN"), Content[3]);
    EXPECT_TRUE(F->ContentsEnabled());

    // The chooser cancelled: nothing is written, the window takes input again.
    fs::remove(Target / "FILE1.BIN");
    Chooser.Answer.clear();
    F->SaveSelection();
    EXPECT_FALSE(fs::exists(Target / "FILE1.BIN"));
    EXPECT_TRUE(F->ContentsEnabled());
}

// After a save the status bar and a message (not modal) say how many files and bytes were
// written and where, with "Open folder"; the selection stays and Save is ready again. The
// status bar names the open drive by its image, size, file system and label.
TEST_F(DriveCommands, ASaveTellsWhatWentWhereAndKeepsTheSelection) {
    RealImage Img = MakeImage();
    Img.PutFile("ONE.BIN", Bytes(1000, 1));
    Img.PutFile("TWO.BIN", Bytes(2500, 2));
    Img.PutFile("THREE.BIN", Bytes(10, 3));
    Img.Mmd("DCIM");
    Img.PutFile("DCIM/PHOTO.JPG", Jpeg(4000, 4));
    Open(Img.Path());
    EXPECT_TRUE(F->StatusBar1->PanelText(3).endsWith(QStringLiteral(":  card.img  16.00 MB  FAT16  \"CARD\"")))
        << F->StatusBar1->PanelText(3).toStdString();
    Select(F->AllFilesNode);
    SelectRows({"ONE.BIN", "TWO.BIN", "DCIM"});
    Chooser.Answer = Target.string();
    std::vector<QUrl> Opened;
    bool OpenWorks = true;
    F->OpenUrl = [&](const QUrl& Address) {
        Opened.push_back(Address);
        return OpenWorks;
    };

    H->Action("ButtonSaveTo")->trigger();
    QTest::qWait(300); // what the save left queued has run
    const QString Where = QString::fromStdString(Target.string());
    EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("Saved 3 files (7,500 bytes) to ") + Where);
    // The panel is narrower than the line: the whole of it is in the panel's tooltip.
    EXPECT_EQ(F->StatusBar1->PanelToolTip(0), F->StatusBar1->PanelText(0));
    ASSERT_NE(F->SaveSummaryBox, nullptr);
    EXPECT_TRUE(F->SaveSummaryBox->isVisible());
    EXPECT_FALSE(F->SaveSummaryBox->isModal());
    EXPECT_EQ(F->SaveSummaryBox->text(), QStringLiteral("3 files (7,500 bytes) were written to ") + Where + ".");
    EXPECT_TRUE(Boxes->Shown.empty());
    EXPECT_EQ(F->ListView1->SelectedItems().size(), 3u);
    EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
    EXPECT_TRUE(H->Action("MenuSaveTo")->isEnabled());

    auto* OpenFolder = F->SaveSummaryBox->findChild<QPushButton*>(QStringLiteral("ButtonOpenFolder"));
    ASSERT_NE(OpenFolder, nullptr);
    OpenFolder->click();
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(Where));
    EXPECT_FALSE(F->SaveSummaryBox->isVisible());

    // Again, over the files just written: one kept (No), one replaced; a desktop without a
    // program for folders is told where the files are.
    SelectRows({"ONE.BIN", "TWO.BIN"});
    Boxes->Answers = {MessageResult::No, MessageResult::Yes};
    H->Action("MenuSaveTo")->trigger();
    EXPECT_EQ(F->SaveSummaryBox->text(), QStringLiteral("1 file (2,500 bytes) was written to ") + Where +
                                             ".\n1 file kept as it was (a file of the same name existed).");
    OpenWorks = false;
    OpenFolder->click();
    ASSERT_EQ(Boxes->Shown.size(), 3u);
    EXPECT_EQ(Boxes->Shown[2], "Save|No program to show folders is set up on this desktop.\nThe files are in " +
                                   Target.string() + ".");
    EXPECT_EQ(F->ListView1->SelectedItems().size(), 2u);

    // Every question answered No: nothing written, and the message says so.
    SelectRows({"DCIM"});
    Boxes->Answers = {MessageResult::No};
    H->Action("MenuSaveTo")->trigger();
    EXPECT_EQ(F->SaveSummaryBox->text(), QStringLiteral("0 files (0 bytes) were written to ") + Where + ".");
    EXPECT_EQ(F->ListView1->SelectedItems().size(), 1u);

    // A cancelled chooser leaves the last message and the status bar as they were.
    Chooser.Answer.clear();
    F->SaveSummaryBox->hide();
    F->SaveSelection();
    EXPECT_FALSE(F->SaveSummaryBox->isVisible());
}

TEST_F(DriveCommands, CancelInTheProgressWindowEndsTheSaveAndRemovesThePartialFile) {
    RealImage Img = MakeImage();
    Img.PutFile("BIG.BIN", Bytes(4 << 20, 7));
    Img.PutFile("NEXT.BIN", Bytes(1000, 8));
    Open(Img.Path());
    Select(F->AllFilesNode);
    SelectRows({"BIG.BIN", "NEXT.BIN"});
    Chooser.Answer = Target.string();

    // A clock that moves 10 ms per look: the progress window is refreshed, and events are let
    // through, at every step of the copy, so Cancel comes while BIG.BIN is being written.
    uint32_t Tick = 1;
    F->StatusDialog().SetClock([&Tick] { return Tick += 10; });
    bool Clicked = false, DisabledMeanwhile = false, ProgressShown = false;
    uint32_t CountAtClick = 0;
    SetMessagePump([&] {
        QCoreApplication::processEvents();
        if (!Clicked && F->StatusDialog().ProgressCount() >= (1u << 20)) {
            Clicked = true;
            CountAtClick = F->StatusDialog().ProgressCount();
            DisabledMeanwhile = !F->ContentsEnabled();
            ProgressShown = Windows->StatusDialog->isVisible() && Windows->StatusDialog->CancelBtn->isEnabled();
            QTest::mouseClick(Windows->StatusDialog->CancelBtn, Qt::LeftButton);
        }
    });
    F->SaveSelection();
    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    F->StatusDialog().SetClock({});

    EXPECT_TRUE(Clicked);
    EXPECT_LT(CountAtClick, 4u << 20);
    EXPECT_TRUE(DisabledMeanwhile);
    EXPECT_TRUE(ProgressShown);
    EXPECT_TRUE(F->StatusDialog().Cancelled);
    EXPECT_FALSE(fs::exists(Target / "BIG.BIN"));
    EXPECT_FALSE(fs::exists(Target / "NEXT.BIN"));
    EXPECT_FALSE(Windows->StatusDialog->isVisible());
    EXPECT_TRUE(F->ContentsEnabled());
}

TEST_F(DriveCommands, ScanAfterANewFormatListsTheOldFoldersUnderLostFiles) {
    RealImage Img = MakeImage();
    Img.Mmd("DCIM/100PHOTO");
    Img.PutFile("DCIM/100PHOTO/IMG_0001.JPG", Jpeg(3000, 20));
    Img.Mmd("DOCS");
    Img.PutFile("DOCS/README.TXT", Bytes(900, 21));
    const std::vector<std::string> Again = {"mkfs.fat", "-F", "16", "-n", "NEWCARD", "--invariant", Img.Path()};
    const CommandResult R = RunCommand(Again);
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    Open(Img.Path());

    H->Action("ButtonFindLostData")->trigger();
    EXPECT_EQ(Range.Runs, 1);
    EXPECT_TRUE(F->ContentsEnabled());
    EXPECT_EQ(F->TreeView->currentItem(), F->LostFilesNode);
    EXPECT_EQ(F->CurrentNode, F->LostFilesNode);
    EXPECT_TRUE(F->LostFilesNode->isExpanded());
    const QStringList Folders = ChildCaptions(F->LostFilesNode);
    ASSERT_EQ(Folders.size(), 2) << Folders.join(',').toStdString();
    for (const QString& Name : Folders)
        EXPECT_TRUE(Name.startsWith(QStringLiteral("Lost Folder"))) << Name.toStdString();
    EXPECT_EQ(Names(), Folders);

    // The old folders' contents are there below them.
    QTreeWidgetItem* First = F->LostFilesNode->child(0);
    F->TreeView->expandItem(First);
    Select(First);
    const QStringList Inside = Names();
    EXPECT_TRUE(Inside.contains(QStringLiteral("100PHOTO")) || Inside.contains(QStringLiteral("README.TXT")))
        << Inside.join(',').toStdString();

    // A second scan whose range dialog is cancelled keeps the first result.
    Range.Confirm = false;
    F->MenuFindLostDataClick();
    EXPECT_EQ(Range.Runs, 2);
    EXPECT_EQ(F->TreeView->currentItem(), F->LostFilesNode);
    EXPECT_EQ(ChildCaptions(F->LostFilesNode), Folders);
    EXPECT_EQ(Names(), Folders);
    EXPECT_TRUE(F->ContentsEnabled());
}

TEST_F(DriveCommands, FindListsTheHitsUnderSearchedFilesAndCancelKeepsNothingNew) {
    RealImage Img = MakeImage();
    Img.Mmd("DCIM");
    Img.PutFile("DCIM/IMG_0001.JPG", Jpeg(3000, 30));
    Img.PutFile("DCIM/IMG_0002.JPG", Jpeg(2000, 31));
    Img.PutFile("NOTES.TXT", Bytes(500, 32));
    Img.PutFile("PHOTO.JPG", Jpeg(1500, 33));
    Img.PutFile("GONE.JPG", Jpeg(1500, 34));
    Img.Mdel("GONE.JPG");
    Open(Img.Path());

    TFindDialog& Find = *Windows->FindDialog;
    auto Answer = [&](const QString& Pattern) {
        QTimer::singleShot(0, F, [&Find, Pattern] {
            Find.EditName->setText(Pattern);
            QTest::mouseClick(Find.ButtonSearch, Qt::LeftButton);
        });
    };
    Answer(QStringLiteral("*.jpg"));
    H->Action("ButtonFind")->trigger();
    EXPECT_EQ(F->TreeView->currentItem(), F->SearchedFilesNode);
    QStringList Hits = Names();
    Hits.sort();
    EXPECT_EQ(Hits, (QStringList{QString::fromStdString(DisplayName("\xE5ONE.JPG")), "IMG_0001.JPG",
                                 "IMG_0002.JPG", "PHOTO.JPG"}));
    EXPECT_EQ(Find.ListBoxFound->count(), 4);
    EXPECT_FALSE(Find.isVisible());

    // "?" stands for one character.
    Answer(QStringLiteral("IMG_000?.JPG"));
    F->MenuFindClick();
    Hits = Names();
    Hits.sort();
    EXPECT_EQ(Hits, (QStringList{"IMG_0001.JPG", "IMG_0002.JPG"}));

    // Cancel before searching: the command stops, the window is gone.
    QTimer::singleShot(0, F, [&Find] { QTest::mouseClick(Find.ButtonCancel, Qt::LeftButton); });
    F->MenuFindClick();
    EXPECT_FALSE(Find.isVisible());
    EXPECT_EQ(F->SearchedFilesNode->childCount(), 0);
}

// The hint of Save stays in the first panel while the pointer is on the button; a cancelled
// folder chooser puts the counts back.
TEST_F(DriveCommands, ACancelledSaveGivesTheStatusBarItsCountsBack) {
    RealImage Img = MakeImage();
    Img.PutFile("A.TXT", Bytes(3000, 50));
    Img.PutFile("B.TXT", Bytes(100, 51));
    Open(Img.Path());
    Select(F->AllFilesNode);
    SelectRows({"A.TXT"});
    F->UpdateStatusTexts();
    const QString Counts = F->StatusBar1->PanelText(0);
    ASSERT_EQ(Counts, QStringLiteral("1 Selected File(s)"));
    QStatusTipEvent Hint(H->Action("ButtonSaveTo")->statusTip());
    QApplication::sendEvent(F, &Hint);
    ASSERT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("Save"));

    Chooser.Answer.clear();
    H->Action("ButtonSaveTo")->trigger();
    EXPECT_EQ(Chooser.Runs, 1);
    EXPECT_EQ(F->StatusBar1->PanelText(0), Counts);
    EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
}

TEST_F(DriveCommands, RenameInTheListFollowsTheSameNameRule) {
    RealImage Img = MakeImage();
    Img.PutFile("README.TXT", Bytes(100, 40));
    Img.PutFile("OTHER.TXT", Bytes(100, 41));
    Open(Img.Path());
    Select(F->AllFilesNode);
    FileListModel* M = F->ListView1->Model();
    auto Row = [&](const QString& Name) { return M->index(int(Names().indexOf(Name)), 0); };
    ASSERT_TRUE(M->flags(Row("README.TXT")) & Qt::ItemIsEditable);

    // Its own name is no change and no error; a sibling's name is refused with the box and
    // the caption stays.
    EXPECT_TRUE(M->setData(Row("README.TXT"), QStringLiteral("README.TXT"), Qt::EditRole));
    EXPECT_TRUE(Boxes->Shown.empty()) << Boxes->Shown.front();
    EXPECT_FALSE(M->setData(Row("README.TXT"), QStringLiteral("OTHER.TXT"), Qt::EditRole));
    ASSERT_EQ(Boxes->Shown.size(), 1u);
    EXPECT_EQ(Boxes->Shown[0], "Information|README.TXT: cannot rename the file: there is one with the same name.");
    EXPECT_TRUE(Names().contains(QStringLiteral("README.TXT")));

    // A name differing in case is accepted, and Save writes it.
    EXPECT_TRUE(M->setData(Row("README.TXT"), QStringLiteral("readme.txt"), Qt::EditRole));
    EXPECT_TRUE(Names().contains(QStringLiteral("readme.txt")));
    SelectRows({"readme.txt"});
    Chooser.Answer = Target.string();
    F->SaveSelection();
    EXPECT_TRUE(fs::exists(Target / "readme.txt"));

    // "Rename..." starts the edit of the selected item in the list that has the focus.
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F));
    F->ListView1->ActiveView()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(F->ListView1->ActiveView()->hasFocus());
    H->Action("PopupRename")->trigger();
    auto* Editor = F->ListView1->ActiveView()->findChild<QLineEdit*>();
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Editor->text(), QStringLiteral("readme.txt"));
}

TEST_F(DriveCommands, RenameInTheTreeTakesASiblingsNameAndCategoriesStay) {
    RealImage Img = MakeImage();
    Img.Mmd("ALPHA");
    Img.Mmd("BETA");
    Open(Img.Path());
    F->TreeView->expandItem(F->AllFilesNode);
    ASSERT_EQ(ChildCaptions(F->AllFilesNode), (QStringList{"ALPHA", "BETA"}));
    EXPECT_FALSE(F->AllFilesNode->flags() & Qt::ItemIsEditable);

    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F));
    Select(F->AllFilesNode->child(0));
    F->TreeView->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(F->TreeView->hasFocus());
    ASSERT_TRUE(F->AllFilesNode->child(0)->flags() & Qt::ItemIsEditable);
    ASSERT_EQ(F->TreeView->currentItem(), F->AllFilesNode->child(0));
    // F2, the tree's own gesture ("Rename" itself waits for one selected list item).
    QTest::keyClick(F->TreeView, Qt::Key_F2);
    auto* Editor = F->TreeView->findChild<QLineEdit*>();
    ASSERT_NE(Editor, nullptr);
    Editor->setText(QStringLiteral("BETA"));
    QTest::keyClick(Editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(F->AllFilesNode->child(0)->text(0), QStringLiteral("BETA"));
    EXPECT_TRUE(Boxes->Shown.empty());
    // The folder took the name: the list of "All files" shows it twice.
    Select(F->AllFilesNode);
    EXPECT_EQ(Names(), (QStringList{"BETA", "BETA"}));
}

TEST_F(DriveCommands, AttributeChangesReachTheListAndTheSavedFile) {
    RealImage Img = MakeImage();
    const std::string Content = Bytes(6000, 60);
    Img.PutFile("PART.BIN", Content);
    Open(Img.Path());
    Select(F->AllFilesNode);
    SelectRows({"PART.BIN"});
    F->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(F));
    F->ListView1->ActiveView()->setFocus();
    QApplication::processEvents();

    // The dialog shows the entry; the size is cut to 1000 and the name changed.
    TItemPropertiesDialog& Dialog = *Windows->ItemPropertiesDialog;
    QString ShownSize;
    std::function<void()> Answer = [&] {
        if (!Dialog.isVisible()) {
            QTimer::singleShot(10, F, Answer);
            return;
        }
        ShownSize = Dialog.EditSize->text();
        Dialog.EditName->setText(QStringLiteral("FIRST.BIN"));
        Dialog.EditSize->setText(QStringLiteral("0x3E8"));
        QTest::mouseClick(Dialog.OKBtn, Qt::LeftButton);
    };
    QTimer::singleShot(0, F, Answer);
    H->Action("PopupAttribute")->trigger();
    EXPECT_EQ(ShownSize, QStringLiteral("6000"));
    EXPECT_TRUE(Names().contains(QStringLiteral("FIRST.BIN"))) << Names().join(',').toStdString();
    FileListModel* M = F->ListView1->Model();
    EXPECT_EQ(M->data(M->index(int(Names().indexOf("FIRST.BIN")), 1), Qt::DisplayRole).toString(),
              QStringLiteral("1000"));

    SelectRows({"FIRST.BIN"});
    Chooser.Answer = Target.string();
    F->SaveSelection();
    EXPECT_EQ(ReadLocal(Target / "FIRST.BIN"), Content.substr(0, 1000));
}

TEST_F(DriveCommands, ViewShowsTheOneSelectedFileAfterTheFATChoice) {
    RealImage Img = MakeImage();
    const std::string Content = "first line\r\nsecond line\r\n" + Bytes(3000, 50);
    Img.PutFile("NOTE.TXT", Content);
    Img.PutFile("TWO.TXT", "x");
    Open(Img.Path());
    Select(F->AllFilesNode);

    SelectRows({"NOTE.TXT", "TWO.TXT"});
    EXPECT_FALSE(H->Action("PopupViewHex")->isEnabled());
    SelectRows({"NOTE.TXT"});
    EXPECT_TRUE(H->Action("PopupViewHex")->isVisible());
    EXPECT_TRUE(H->Action("PopupViewHex")->isEnabled());
    EXPECT_TRUE(H->Action("MenuViewAsText")->isEnabled());

    TFATSelectDialog& Choice = *Windows->FATSelectDialog;
    TViewerDialog& Viewer = *Windows->ViewerDialog;
    QStringList Offered;
    std::string Shown;
    QString Caption;
    std::function<void()> AnswerChoice = [&] {
        if (!Choice.isVisible()) {
            QTimer::singleShot(10, F, AnswerChoice);
            return;
        }
        for (int I = 0; I < Choice.ComboBoxFAT->count(); ++I)
            Offered << Choice.ComboBoxFAT->itemText(I);
        std::function<void()> CloseViewer = [&] {
            if (!Viewer.isVisible()) {
                QTimer::singleShot(10, F, CloseViewer);
                return;
            }
            Shown.assign(Viewer.Bytes().begin(), Viewer.Bytes().end());
            Caption = Viewer.windowTitle();
            QTest::keyClick(&Viewer, Qt::Key_Escape);
        };
        QTimer::singleShot(0, F, CloseViewer);
        QTest::mouseClick(Choice.OKBtn, Qt::LeftButton);
    };
    QTimer::singleShot(0, F, AnswerChoice);
    H->Action("PopupViewHex")->trigger();

    EXPECT_EQ(Offered, (QStringList{"no FAT (consecutive)", "FAT 1", "FAT 2", "free clusters only"}));
    EXPECT_EQ(Shown, Content);
    EXPECT_EQ(Caption, QStringLiteral("View hex: NOTE.TXT"));
    EXPECT_FALSE(Viewer.isVisible());
}

// A photo found after a format is listed "not decoded" (the scan walked its structure only);
// viewing it decodes it, and its row says "good" from then on.
TEST_F(DriveCommands, ViewingAFoundPhotoDecodesItAndItsRowSaysGood) {
    RealImage Img = MakeImage();
    PictureShape Shape;
    Shape.Width = 400;
    Shape.Height = 300;
    const std::string Photo = EncodedJpeg(Shape, 60);
    Img.PutFile("IMG_0001.JPG", Photo);
    const uint32_t First = FirstClusterOf(Img, "IMG_0001.JPG");
    const CommandResult R = RunCommand({"mkfs.fat", "-F", "16", "--invariant", Img.Path()});
    ASSERT_EQ(R.ExitStatus, 0) << R.Output;
    Open(Img.Path());
    H->Action("ButtonFindLostData")->trigger();
    Select(F->LostFilesNode);
    const QString Name = QStringLiteral("Lost file(s)%1.jpg").arg(First);
    FileListModel* M = F->ListView1->Model();
    auto StatusOf = [&] {
        const int Row = int(Names().indexOf(Name));
        return Row < 0 ? QStringLiteral("not listed") : M->data(M->index(Row, 3), Qt::DisplayRole).toString();
    };
    ASSERT_EQ(StatusOf(), QStringLiteral("not decoded")) << Names().join(',').toStdString();
    SelectRows({Name});

    TFATSelectDialog& Choice = *Windows->FATSelectDialog;
    TViewerDialog& Viewer = *Windows->ViewerDialog;
    std::string Shown;
    std::function<void()> AnswerChoice = [&] {
        if (!Choice.isVisible()) {
            QTimer::singleShot(10, F, AnswerChoice);
            return;
        }
        std::function<void()> CloseViewer = [&] {
            if (!Viewer.isVisible()) {
                QTimer::singleShot(10, F, CloseViewer);
                return;
            }
            Shown.assign(Viewer.Bytes().begin(), Viewer.Bytes().end());
            QTest::keyClick(&Viewer, Qt::Key_Escape);
        };
        QTimer::singleShot(0, F, CloseViewer);
        QTest::mouseClick(Choice.OKBtn, Qt::LeftButton);
    };
    QTimer::singleShot(0, F, AnswerChoice);
    H->Action("PopupViewHex")->trigger();
    EXPECT_TRUE(Shown == Photo) << Shown.size() << " bytes shown";
    EXPECT_EQ(StatusOf(), QStringLiteral("good"));
}

namespace {

// Reads every row of the file list as painting and the status texts do, again and again
// while a command pumps messages: under the address sanitizer, a row whose node a command
// freed stops the test there.
class ListReader {
public:
    explicit ListReader(TMainForm& Form) : F(Form) {
        QObject::connect(&Timer, &QTimer::timeout, [this] { Read(); });
        Timer.start(0);
    }
    void Read() {
        ++Reads;
        FileListModel* M = F.ListView1->Model();
        for (int I = 0; I < M->RowCount(); ++I) {
            (void)M->data(M->index(I, 0), Qt::DecorationRole);
            if (TNode* Node = M->Row(I)->Data())
                Folders += Node->IsDirectory() ? 1 : 0;
        }
        F.ListView1->ActiveView()->viewport()->repaint();
    }
    int Reads = 0;

private:
    TMainForm& F;
    QTimer Timer;
    long Folders = 0;
};

} // namespace

TEST_F(DriveCommands, FindAndScanRebuildTheirCategoriesWhileTheListShowsThem) {
    // Folders lost to a new format (for the scan), and files and folders of the new volume
    // (for the search, which also finds the lost ones once they are scanned).
    RealImage Img = MakeImage();
    Img.PutFile("FILLER.BIN", Bytes(200000, 39)); // the new files take the clusters it had
    Img.Mmd("OLD/PICS");
    for (int I = 0; I < 6; ++I)
        Img.PutFile("OLD/PICS/IMG_000" + std::to_string(I) + ".JPG", Jpeg(2500, 40 + I));
    Img.PutFile("OLD/NOTES.TXT", Bytes(800, 50));
    ASSERT_EQ(RunCommand({"mkfs.fat", "-F", "16", "-n", "NEWCARD", "--invariant", Img.Path()}).ExitStatus, 0);
    Img.Mmd("DCIM/100SHOTS");
    for (int I = 0; I < 6; ++I)
        Img.PutFile("DCIM/100SHOTS/P" + std::to_string(I) + ".JPG", Jpeg(2000, 60 + I));
    Img.PutFile("DCIM/INDEX.TXT", Bytes(300, 70));
    Open(Img.Path());
    ListReader Reader(*F);

    TFindDialog& Find = *Windows->FindDialog;
    auto RunFind = [&](const QString& Pattern) {
        QTimer::singleShot(0, F, [&Find, Pattern] {
            Find.EditName->setText(Pattern);
            QTest::mouseClick(Find.ButtonSearch, Qt::LeftButton);
        });
        H->Action("ButtonFind")->trigger();
    };
    auto RunScan = [&] { H->Action("ButtonFindLostData")->trigger(); };
    // Every row belongs to the category the tree shows: none is left over from before.
    auto ExpectListed = [&](BrowserTreeNode* Category, const char* Step) {
        EXPECT_EQ(F->TreeView->currentItem(), Category) << Step;
        EXPECT_EQ(F->CurrentNode, Category) << Step;
        ASSERT_GT(F->ListView1->ItemCount(), 0) << Step;
        for (int I = 0; I < F->ListView1->ItemCount(); ++I) {
            TNode* Node = F->ListView1->Item(I)->Data();
            ASSERT_NE(Node, nullptr) << Step;
            const auto& Children = *Category->Data->Children;
            EXPECT_TRUE(std::any_of(Children.begin(), Children.end(), [Node](const auto& C) { return C.get() == Node; }))
                << Step << ": row " << I;
        }
        EXPECT_TRUE(F->ContentsEnabled()) << Step;
    };
    // Into the first folder of the list, as a double-click does.
    auto EnterFirstFolder = [&](const char* Step) {
        for (int I = 0; I < F->ListView1->ItemCount(); ++I)
            if (F->ListView1->Item(I)->Data()->IsDirectory()) {
                F->ListView1->ClearSelection();
                F->ListView1->SetSelected(I, true);
                F->ListView1DblClick();
                ASSERT_NE(F->CurrentNode, F->TreeView->currentItem()) << Step;
                return;
            }
        FAIL() << Step << ": no folder listed";
    };

    RunScan();
    ExpectListed(F->LostFilesNode, "first scan");
    RunScan(); // the list shows the lost files being rebuilt
    ExpectListed(F->LostFilesNode, "scan twice");
    EnterFirstFolder("inside a lost folder");
    RunScan(); // the list shows a folder inside them
    ExpectListed(F->LostFilesNode, "scan from inside a lost folder");

    RunFind(QStringLiteral("*")); // the list shows the lost files
    ExpectListed(F->SearchedFilesNode, "scan then find");
    RunFind(QStringLiteral("*")); // the list shows the hits being rebuilt
    ExpectListed(F->SearchedFilesNode, "find twice");
    EnterFirstFolder("inside a found folder");
    RunFind(QStringLiteral("*.jpg")); // the list shows a folder inside the hits
    ExpectListed(F->SearchedFilesNode, "find from inside a found folder");
    RunScan(); // the list shows the hits, copies of lost ones among them
    ExpectListed(F->LostFilesNode, "find then scan");

    // Searching while a folder node below the hits is current: the node goes, the tree's
    // highlight and the list move to the category.
    RunFind(QStringLiteral("*"));
    F->TreeView->expandItem(F->SearchedFilesNode);
    QTreeWidgetItem* FoundFolder = nullptr;
    for (int I = 0; I < F->SearchedFilesNode->childCount() && !FoundFolder; ++I)
        FoundFolder = F->SearchedFilesNode->child(I);
    ASSERT_NE(FoundFolder, nullptr);
    Select(FoundFolder);
    ASSERT_EQ(F->CurrentNode, FoundFolder);
    RunFind(QStringLiteral("*"));
    ExpectListed(F->SearchedFilesNode, "find with a found folder's node current");

    // A search cancelled before it starts keeps the hits, and the list shows them again.
    const int Hits = F->ListView1->ItemCount();
    QTimer::singleShot(0, F, [&Find] { QTest::mouseClick(Find.ButtonCancel, Qt::LeftButton); });
    F->MenuFindClick();
    ExpectListed(F->SearchedFilesNode, "find cancelled");
    EXPECT_EQ(F->ListView1->ItemCount(), Hits);
    EXPECT_GT(Reader.Reads, 0);
}

TEST_F(DriveCommands, WhileTheSearchRunsTheWindowTakesNoInputAndADriveReloadStopsIt) {
    RealImage Img = MakeImage();
    Img.PutFile("PHOTO.JPG", Jpeg(1500, 80));
    Open(Img.Path());
    TFindDialog& Find = *Windows->FindDialog;

    // The dialog's first entry comes from the walk: the window is disabled by then.
    bool EnabledDuringWalk = true;
    QTimer::singleShot(0, F, [&] {
        Find.EditName->setText(QStringLiteral("*"));
        QTest::mouseClick(Find.ButtonSearch, Qt::LeftButton);
    });
    QObject::connect(Find.ListBoxFound->model(), &QAbstractItemModel::rowsInserted, F,
                     [&] { EnabledDuringWalk = F->ContentsEnabled(); });
    F->MenuFindClick();
    EXPECT_FALSE(EnabledDuringWalk);
    EXPECT_TRUE(F->ContentsEnabled());
    EXPECT_EQ(F->TreeView->currentItem(), F->SearchedFilesNode);

    // The drives are detected again while the dialog waits (the drive dialog's "ReLoad
    // Drive"): the search does not start on the freed drive, and the dialog goes.
    QTimer::singleShot(0, F, [&] {
        F->ScanDevices();
        Find.EditName->setText(QStringLiteral("*"));
        QTest::mouseClick(Find.ButtonSearch, Qt::LeftButton);
    });
    F->MenuFindClick();
    EXPECT_EQ(F->CurrentDrive, nullptr);
    EXPECT_EQ(F->ListView1->ItemCount(), 0);
    EXPECT_FALSE(Find.isVisible());
    EXPECT_TRUE(F->ContentsEnabled());
}
