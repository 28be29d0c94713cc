// Open Drive on an exFAT card image in the real main window: the drive list offers it, the
// tree holds the four categories, the file list shows the live and the deleted view with
// sizes, dates and statuses, Attribute edits an exFAT entry, and View shows the bytes of its
// live and deleted files.
#include "browser/BrowserCommands.h"
#include "browser/FATdlg.h"
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/propdlg.h"
#include "browser/viewerdlg.h"
#include "devices/TDriveList.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "tests/browser/DialogDriver.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/ExFATImage.h"
#include "ui/TableFileTypes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class ExFATBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.exfat"))
            GTEST_SKIP() << "needs mkfs.exfat";
        setenv("TZ", "UTC", 1);
        SetFileTypes(&Types);
        ExFATFormat Format;
        Format.SizeKiB = 8192;
        Format.ClusterSize = 4096;
        Format.Label = "EXCARD";
        ExFATImage Img(Dir.File("card.img"), Format);
        ExFATOptions At;
        At.Modified.Year = 2024, At.Modified.Month = 5, At.Modified.Day = 17;
        At.Modified.Hour = 10, At.Modified.Minute = 30, At.Modified.UtcOffsetValid = false;
        const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM", At);
        Img.AddFile(Dcim.FirstCluster, "IMG_0001.JPG", std::string(30000, 'a'), At);
        Img.AddFile(Dcim.FirstCluster, "写真.JPG", std::string(1234, 'b'), At);
        Img.Delete(Img.AddFile(Dcim.FirstCluster, "GONE.MOV", std::string(9000, 'c'), At));
        Image = Img.Path();
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        F->ImagePaths = {Image};
    }
    void TearDown() override {
        H.reset();
        SetFileTypes(nullptr);
    }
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
    QTreeWidgetItem* Child(QTreeWidgetItem* Node, const QString& Caption) const {
        for (int I = 0; I < Node->childCount(); ++I)
            if (Node->child(I)->text(0) == Caption)
                return Node->child(I);
        return nullptr;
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

    F->AllFilesNode->setExpanded(true);
    QApplication::processEvents();
    QTreeWidgetItem* Dcim = Child(F->AllFilesNode, "DCIM");
    ASSERT_NE(Dcim, nullptr);
    Select(Dcim);
    ASSERT_EQ(F->ListView1->ItemCount(), 2);
    EXPECT_EQ(Row(0)[0], "IMG_0001.JPG");
    EXPECT_EQ(Row(0)[1], "30000");
    EXPECT_EQ(Row(0)[2], "17.05.2024 10:30");
    EXPECT_EQ(Row(0)[3], "");
    EXPECT_EQ(Row(1)[0], QString::fromUtf8("写真.JPG"));

    F->DeletedFilesNode->setExpanded(true);
    QApplication::processEvents();
    QTreeWidgetItem* DeletedDcim = Child(F->DeletedFilesNode, "DCIM");
    ASSERT_NE(DeletedDcim, nullptr);
    Select(DeletedDcim);
    ASSERT_EQ(F->ListView1->ItemCount(), 1);
    EXPECT_EQ(Row(0)[0], "GONE.MOV");
    EXPECT_EQ(Row(0)[1], "9000");
    EXPECT_EQ(Row(0)[3], "good");
}

TEST_F(ExFATBrowser, AttributeEditsTheEntrySet) {
    F->MenuDriveClick();
    auto* Drive = dynamic_cast<TExFATdrive*>(F->CurrentDrive);
    ASSERT_NE(Drive, nullptr);
    auto& Root = static_cast<TExFATDirectory&>(*Drive->AllFiles);
    Root.ReadDirectory(false, false);
    auto& Folder = static_cast<TExFATDirectory&>(*(*Root.Children)[0]);
    Folder.ReadDirectory(false, false);
    auto* Photo = dynamic_cast<TExFATFile*>((*Folder.Children)[0].get());
    ASSERT_NE(Photo, nullptr);
    const uint32_t First = Photo->Set.FirstCluster;
    TItemPropertiesDialog Dlg;
    const bool Changed = RunModal<bool>(Dlg, [&] { return BrowserCommands::EditAttributes(*Photo, Dlg); }, [&] {
        EXPECT_EQ(QString::fromStdString(Photo->Name), Dlg.EditName->text());
        EXPECT_EQ(QStringLiteral("30000"), Dlg.EditSize->text());
        EXPECT_EQ(QString::number(First), Dlg.EditCluster->text());
        Dlg.EditName->setText(QStringLiteral("renamed.jpg"));
        Dlg.EditCluster->setText(QString::number(First + 1));
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(Changed);
    EXPECT_EQ(Photo->Name, "renamed.jpg");
    EXPECT_EQ(Photo->Set.FirstCluster, First + 1);
    EXPECT_EQ(Photo->Set.DataLength, 30000u) << "an unchanged size stays";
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
    auto View = [&](const TExFATFile& File, bool UnderDeletedFiles) {
        Showing Out;
        RunModal<bool>(Choice, [&] { return Viewer.ViewFile(Choice, File, UnderDeletedFiles, TViewerDialog::Page::Hex); },
                       [&] {
                           for (int I = 0; I < Choice.ComboBoxFAT->count(); ++I)
                               Out.Choices << Choice.ComboBoxFAT->itemText(I);
                           Out.Preset = Choice.ComboBoxFAT->currentIndex();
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
    ASSERT_EQ(Gone->Kind & 1, 1);
    const Showing Deleted = View(*Gone, true);
    EXPECT_EQ(Deleted.Preset, 0);
    EXPECT_EQ(Deleted.Bytes, std::string(9000, 'c'));
}
