// Find and the properties on an exFAT card in the real main window with the program's own
// find and properties dialogs: the hits of the live, deleted and lost trees with their names,
// sizes, dates and statuses; a found deleted folder opened under "Searched files"; the
// properties of found files.
#include "browser/BrowserCommands.h"
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/ProgramWindows.h"
#include "browser/finddlg.h"
#include "browser/propdlg.h"
#include "exfat/TExFATFile.h"
#include "exfat/TExFATdrive.h"
#include "tests/browser/DialogDriver.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/ExFATImage.h"
#include "ui/ClusterDialog.h"
#include "ui/TableFileTypes.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

QT_BEGIN_NAMESPACE
// Readable failures.
inline void PrintTo(const QString& S, std::ostream* Out) { *Out << '"' << S.toStdString() << '"'; }
inline void PrintTo(const QStringList& L, std::ostream* Out) {
    *Out << '{' << L.join(QStringLiteral(", ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

struct WholeVolume : ClusterDialog {
    bool Execute() override { return true; }
};

class ExFATFind : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.exfat"))
            GTEST_SKIP() << "needs mkfs.exfat";
        setenv("TZ", "UTC", 1);
        SetFileTypes(&Types);
        Format.SizeKiB = 8192;
        Format.ClusterSize = 4096;
        Format.Label = "FINDME";
        At.Modified.Year = 2024, At.Modified.Month = 5, At.Modified.Day = 17;
        At.Modified.Hour = 10, At.Modified.Minute = 30, At.Modified.UtcOffsetValid = false;
    }
    void TearDown() override {
        Windows.reset();
        H.reset();
        SetFileTypes(nullptr);
    }
    void Open(const std::string& Image) {
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        F->ImagePaths = {Image};
        auto PickDrive = F->RunDriveDialog;
        Windows = std::make_unique<ProgramWindows>(*F);
        F->RunDriveDialog = PickDrive;
        F->ClusterRange = &Range;
        F->MenuDriveClick();
        ASSERT_NE(dynamic_cast<TExFATdrive*>(F->CurrentDrive), nullptr);
    }
    // Runs the find dialog with Pattern; the hits are listed under "Searched files".
    QStringList Find(const QString& Pattern) {
        TFindDialog& Dlg = *Windows->FindDialog;
        QTimer::singleShot(0, F, [&Dlg, Pattern] {
            Dlg.EditName->setText(Pattern);
            QTest::mouseClick(Dlg.ButtonSearch, Qt::LeftButton);
        });
        F->MenuFindClick();
        QStringList Found;
        for (int I = 0; I < Dlg.ListBoxFound->count(); ++I)
            Found << Dlg.ListBoxFound->item(I)->text();
        return Found;
    }
    // The rows of the file list: name, size, date, status.
    QStringList Rows() const {
        QStringList Out;
        FileListModel* M = F->ListView1->Model();
        for (int I = 0; I < M->RowCount(); ++I) {
            QStringList Cells;
            for (int C = 0; C < 4; ++C)
                Cells << M->data(M->index(I, C), Qt::DisplayRole).toString();
            Out << Cells.join('|');
        }
        Out.sort();
        return Out;
    }
    TNode* Listed(const QString& Name) const {
        FileListModel* M = F->ListView1->Model();
        for (int I = 0; I < M->RowCount(); ++I)
            if (M->data(M->index(I, 0), Qt::DisplayRole).toString() == Name)
                return F->ListView1->Item(I)->Data();
        return nullptr;
    }

    TableFileTypes Types;
    TempDir Dir;
    ExFATFormat Format;
    ExFATOptions At;
    std::unique_ptr<MainWindowHarness> H;
    std::unique_ptr<ProgramWindows> Windows;
    WholeVolume Range;
    TMainForm* F = nullptr;
};

} // namespace

TEST_F(ExFATFind, HitsOfTheLiveAndDeletedTreesWithTheirPropertiesAsListed) {
    uint32_t PhotoCluster = 0;
    uint64_t NotesSet = 0;
    std::string Image;
    {
        ExFATImage Img(Dir.File("card.img"), Format);
        const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM", At);
        PhotoCluster = Img.AddFile(Dcim.FirstCluster, "IMG_0001.JPG", std::string(30000, 'a'), At).FirstCluster;
        Img.AddFile(Dcim.FirstCluster, "写真.JPG", std::string(1234, 'b'), At);
        const ExFATEntry Gone = Img.AddFile(Dcim.FirstCluster, "GONE.JPG", std::string(9000, 'c'), At);
        const ExFATEntry Old = Img.AddFolder(Img.Root(), "OLD", At);
        Img.AddFile(Old.FirstCluster, "KEPT.JPG", std::string(5000, 'd'), At);
        NotesSet = Img.AddFile(Img.Root(), "NOTES.TXT", "notes\n", At).SetOffset;
        Img.Delete(Gone);
        Img.Delete(Old);
        Image = Img.Path();
        // NOTES.TXT's DataLength changed on the card (6 to 7): its checksum fails.
        Img.Write(NotesSet + 32 + 24, "\x07", 1);
    }
    Open(Image);

    EXPECT_EQ((QStringList{"GONE.JPG", "KEPT.JPG", "IMG_0001.JPG", QString::fromUtf8("写真.JPG")}), Find("*.jpg"));
    EXPECT_EQ(F->TreeView->currentItem(), F->SearchedFilesNode);
    EXPECT_EQ((QStringList{"GONE.JPG|9000|17.05.2024 10:30|good", "IMG_0001.JPG|30000|17.05.2024 10:30|",
                           "KEPT.JPG|5000|17.05.2024 10:30|good", QString::fromUtf8("写真.JPG|1234|17.05.2024 10:30|")}),
              Rows());

    // A found file's properties are its entry set's.
    TItemPropertiesDialog& Props = *Windows->ItemPropertiesDialog;
    TNode* Photo = Listed(QStringLiteral("IMG_0001.JPG"));
    ASSERT_NE(Photo, nullptr);
    RunModal<bool>(Props, [&] { return F->RunAttributes(*Photo); }, [&] {
        EXPECT_EQ(QStringLiteral("IMG_0001.JPG"), Props.EditName->text());
        EXPECT_EQ(QStringLiteral("30000"), Props.EditSize->text());
        EXPECT_EQ(QString::number(PhotoCluster), Props.EditCluster->text());
        EXPECT_FALSE(Props.LabelStatus->isVisible());
        QTest::mouseClick(Props.CancelBtn, Qt::LeftButton);
    });

    // A deleted folder is a hit of the deleted tree; opened under "Searched files" it lists
    // its files as the deleted tree does.
    EXPECT_EQ((QStringList{"OLD"}), Find("OLD"));
    F->TreeView->expandItem(F->SearchedFilesNode);
    QApplication::processEvents();
    ASSERT_EQ(F->SearchedFilesNode->childCount(), 1);
    F->TreeView->setCurrentItem(F->SearchedFilesNode->child(0));
    QApplication::processEvents();
    EXPECT_EQ((QStringList{"KEPT.JPG|5000|17.05.2024 10:30|good"}), Rows());

    // A live set whose checksum fails is found as bad, and its properties say why.
    EXPECT_EQ((QStringList{"NOTES.TXT"}), Find("notes"));
    EXPECT_EQ((QStringList{"NOTES.TXT|7|17.05.2024 10:30|bad"}), Rows());
    TNode* Notes = Listed(QStringLiteral("NOTES.TXT"));
    ASSERT_NE(Notes, nullptr);
    RunModal<bool>(Props, [&] { return F->RunAttributes(*Notes); }, [&] {
        EXPECT_TRUE(Props.LabelStatus->isVisible());
        EXPECT_EQ(QStringLiteral("Bad: the entry set's checksum does not match"), Props.LabelStatus->text());
        QTest::mouseClick(Props.CancelBtn, Qt::LeftButton);
    });
}

// After a quick format the scan's lost folders and files are searched too.
TEST_F(ExFATFind, LostFilesOfAFormattedCardAreFound) {
    const std::string Jpeg = "\xFF\xD8\xFF\xE0" + std::string(20000, 'j');
    {
        ExFATImage Img(Dir.File("card.img"), Format);
        const ExFATEntry Dcim = Img.AddFolder(Img.Root(), "DCIM", At);
        const ExFATEntry Canon = Img.AddFolder(Dcim.FirstCluster, "100CANON", At);
        Img.AddFile(Canon.FirstCluster, "IMG_0042.JPG", Jpeg, At);
    }
    MkfsExfat(Dir.File("card.img"), Format);
    Open(Dir.File("card.img"));
    H->Action("MenuFindLostData")->trigger();
    QApplication::processEvents();
    EXPECT_EQ((QStringList{"IMG_0042.JPG"}), Find("IMG_0042*"));
    EXPECT_EQ((QStringList{"IMG_0042.JPG|20004|17.05.2024 10:30|"}), Rows());
}
