// Open Drive on an exFAT card image in the real main window: the drive list offers it, the
// tree holds the four categories, the file list shows the live and the deleted view with
// sizes, dates and statuses, and Attribute edits an exFAT entry.
#include "browser/BrowserCommands.h"
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/propdlg.h"
#include "devices/TDriveList.h"
#include "exfat/TExFATDirectory.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "tests/browser/DialogDriver.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/ExFATImage.h"
#include "ui/TableFileTypes.h"

#include <QLineEdit>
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
