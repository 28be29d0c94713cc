/*
 * Tests the folder chooser that picks where recovered files are saved. The fixture builds
 * Recovered/Photos in a temporary folder, fills the dialog's FAT list with three entries, and
 * drives Execute with scripted actions through RunModal. The tests check what OK hands over (the
 * folder and the FAT index) and that the combo, the tree and the path label stay in step. They
 * also check that Cancel keeps the last confirmed choice, which the next use reopens, and that
 * typed paths are followed. Further checks cover the refusal of missing and system folders, and
 * type-to-find within the folder shown.
 */
#include "browser/dirseldlg.h"
#include "tests/browser/DialogDriver.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class FolderChooserTest : public ::testing::Test {
protected:
    FolderChooserTest() {
        std::filesystem::create_directories(Dir.Path() / "Recovered" / "Photos");
        Recovered = QString::fromStdString((Dir.Path() / "Recovered").string());
        Photos = Recovered + "/Photos";
        // Clearing first leaves exactly three entries, the count the hidden combo is expected to
        // hold.
        Dlg.ComboBoxFAT.Clear();
        Dlg.ComboBoxFAT.Add("no FAT (consecutive)");
        Dlg.ComboBoxFAT.Add("FAT 1");
        Dlg.ComboBoxFAT.Add("FAT 2");
        // Index 1 is what FatChoice must carry after an OK.
        Dlg.ComboBoxFAT.ItemIndex = 1;
    }
    bool Execute(const std::function<void()>& Inside) {
        // Execute's result comes back unchanged: true on OK, false on Cancel, close or reject.
        return RunModal<bool>(Dlg, [this] { return Dlg.Execute(); }, Inside);
    }
    TempDir Dir;
    QString Recovered, Photos;
    TDirSelectDialog Dlg;
};

TEST_F(FolderChooserTest, OKHandsOverTheChosenFolderAndTheHiddenFATChoice) {
    EXPECT_TRUE(Execute([&] {
        EXPECT_EQ("Select a Folder to Save Files", Dlg.windowTitle());
        EXPECT_EQ("Directory:", Dlg.Label1->text());
        EXPECT_TRUE(Dlg.ComboBoxFATList->isHidden());
        EXPECT_TRUE(Dlg.LabelFormat->isHidden());
        EXPECT_EQ(3, Dlg.ComboBoxFATList->count());
        // The home folder before the first use.
        EXPECT_EQ(QDir::cleanPath(QDir::homePath()), Dlg.CurrentFolder());
        Dlg.SetFolder(Photos);
        // The label ends in a separator and the combo does not: Photos gives "…/Photos/" and
        // "…/Photos".
        EXPECT_EQ(Photos + "/", Dlg.LabelPath->text());
        EXPECT_EQ(Photos, Dlg.ComboFolder->currentText());
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(Photos.toStdString(), Dlg.Folder);
    EXPECT_EQ(1, Dlg.FatChoice);
}

TEST_F(FolderChooserTest, TheComboAndTheTreeFollowEachOther) {
    EXPECT_TRUE(Execute([&] {
        Dlg.SetFolder(Photos);
        // The combo holds the folders above the chosen one; picking one selects it in the tree.
        const int Parent = Dlg.ComboFolder->findText(Recovered);
        ASSERT_GE(Parent, 0);
        // The combo lists the folders above the chosen one, with the root at index 0.
        EXPECT_EQ(0, Dlg.ComboFolder->findText("/"));
        // Emitting activated directly stands for a pick in the drop-down.
        Dlg.ComboFolder->activated(Parent);
        EXPECT_EQ(Recovered, Dlg.CurrentFolder());
        EXPECT_EQ(Recovered + "/", Dlg.LabelPath->text());
        auto* Model = Dlg.ShellTree->model();
        EXPECT_EQ("Recovered", Model->data(Dlg.ShellTree->currentIndex()).toString());
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(Recovered.toStdString(), Dlg.Folder);
}

TEST_F(FolderChooserTest, CancelKeepsTheLastConfirmedFolderWhichTheNextUseReopens) {
    EXPECT_FALSE(Execute([&] {
        Dlg.SetFolder(Photos);
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
    // A cancelled first use leaves the empty folder and choice 0 that the dialog starts with.
    EXPECT_EQ("", Dlg.Folder);
    EXPECT_EQ(0, Dlg.FatChoice);
    EXPECT_TRUE(Execute([&] {
        Dlg.SetFolder(Recovered);
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    // The FAT index changes before a cancelled use, to show that FatChoice is taken only on OK.
    Dlg.ComboBoxFAT.ItemIndex = 2;
    EXPECT_FALSE(Execute([&] {
        // The third use reopens at Recovered, the last folder confirmed by OK.
        EXPECT_EQ(Recovered, Dlg.CurrentFolder());
        Dlg.SetFolder(Photos);
        Dlg.close();
    }));
    EXPECT_EQ(Recovered.toStdString(), Dlg.Folder);
    EXPECT_EQ(1, Dlg.FatChoice);
}

TEST_F(FolderChooserTest, TheRootEndsInOneSeparator) {
    EXPECT_TRUE(Execute([&] {
        Dlg.SetFolder("/");
        // The root shows as a single "/", not "//".
        EXPECT_EQ("/", Dlg.LabelPath->text());
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ("/", Dlg.Folder);
}

// A typed path is followed by the tree as soon as it names a folder, and OK takes it; the
// text stays as typed meanwhile.
TEST_F(FolderChooserTest, ATypedPathIsFollowedByTheTreeAndTaken) {
    ScriptedMessageBox Boxes;
    EXPECT_TRUE(Execute([&] {
        Dlg.SetFolder(QDir::rootPath());
        QLineEdit* Edit = Dlg.ComboFolder->lineEdit();
        Edit->selectAll();
        // keyClicks types one character at a time, so the tree follows each prefix; the trailing
        // "/" still selects Photos.
        QTest::keyClicks(Edit, Photos + "/");
        EXPECT_EQ(Photos + "/", Edit->text());
        EXPECT_EQ(Photos, Dlg.CurrentFolder());
        EXPECT_EQ(QStringLiteral("Photos"), Dlg.ShellTree->model()->data(Dlg.ShellTree->currentIndex()).toString());
        // Back to the folder above, typed: the tree follows again.
        Edit->setText(QString());
        QTest::keyClicks(Edit, Recovered);
        EXPECT_EQ(Recovered, Dlg.CurrentFolder());
        // Return in the edit acts as OK and takes the typed Recovered.
        QTest::keyClick(Edit, Qt::Key_Return);
    }));
    EXPECT_EQ(Recovered.toStdString(), Dlg.Folder);
    // No box appeared, so none of the typed paths was refused.
    EXPECT_TRUE(Boxes.Shown.empty());
}

// OK refuses, saying why, a typed folder that does not exist and a folder of the system.
TEST_F(FolderChooserTest, OKRefusesAMissingFolderAndSystemFolders) {
    struct Case {
        QString Typed;
        // The expected box is recorded as "title|text".
        std::string Message;
    } Cases[] = {
        {Recovered + "/Missing", "Save|There is no folder " + (Recovered + "/Missing").toStdString() +
                                     ".\nType the whole path of an existing folder, or pick one in the tree."},
        {QStringLiteral("Photos"), "Save|There is no folder Photos.\nType the whole path of an existing "
                                   "folder, or pick one in the tree."},
        {QStringLiteral("/usr/share"), "Save|/usr/share lies inside /usr, a folder of the system: recovered "
                                       "files are not saved there. Choose a folder of your own, on another "
                                       "drive than the one recovered from."},
        {QStringLiteral("/proc"), "Save|/proc lies inside /proc, a folder of the system: recovered files are "
                                  "not saved there. Choose a folder of your own, on another drive than the "
                                  "one recovered from."},
        {QStringLiteral("/dev/shm"), "Save|/dev/shm lies inside /dev, a folder of the system: recovered files "
                                     "are not saved there. Choose a folder of your own, on another drive than "
                                     "the one recovered from."},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Typed.toStdString());
        ScriptedMessageBox Boxes;
        bool StayedOpen = false;
        // The run ends in true because the second OK, with Photos, is accepted.
        EXPECT_TRUE(Execute([&] {
            Dlg.SetFolder(Recovered);
            Dlg.ComboFolder->lineEdit()->setText(C.Typed);
            QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
            // A refused OK leaves the dialog open for another choice.
            StayedOpen = Dlg.isVisible();
            // A folder of one's own is taken.
            Dlg.ComboFolder->lineEdit()->setText(Photos);
            QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
        }));
        EXPECT_TRUE(StayedOpen);
        // Exactly one box per case, so the second OK raised none.
        EXPECT_EQ(std::vector<std::string>{C.Message}, Boxes.Shown);
        EXPECT_EQ(Photos.toStdString(), Dlg.Folder);
    }
}

// Typing in the tree finds a folder among those of the folder shown, never elsewhere.
TEST_F(FolderChooserTest, TypeToFindStaysInTheFolderShown) {
    for (const char* Name : {"Alpha", "Beta", "Bravo"})
        std::filesystem::create_directories(Dir.Path() / "Recovered" / "Photos" / Name);
    std::filesystem::create_directories(Dir.Path() / "Recovered" / "Documents");
    auto Name = [&] { return Dlg.ShellTree->model()->data(Dlg.ShellTree->currentIndex()).toString(); };
    // Waiting past the keyboard search interval makes the next keys start a new search instead of
    // extending the last one.
    auto Pause = [] { QTest::qWait(QApplication::keyboardInputInterval() + 100); };
    EXPECT_TRUE(Execute([&] {
        Dlg.SetFolder(Photos);
        // Wait until the model has read the subfolders and sorted them as the tree shows them.
        QAbstractItemModel* Model = Dlg.ShellTree->model();
        auto Shown = [&] {
            QStringList Names;
            const QModelIndex Here = Dlg.ShellTree->currentIndex();
            for (int Row = 0; Row < Model->rowCount(Here); ++Row)
                Names << Model->data(Model->index(Row, 0, Here)).toString();
            return Names;
        };
        const QStringList Sorted{"Alpha", "Beta", "Bravo"};
        // The folder model loads in the background, so this polls up to 250 × 20 ms = 5 s for the
        // sorted subfolders.
        for (int I = 0; I < 250 && Shown() != Sorted; ++I)
            QTest::qWait(20);
        ASSERT_EQ(Sorted, Shown());
        Dlg.ShellTree->setFocus();
        QTest::keyClick(Dlg.ShellTree, Qt::Key_B);
        EXPECT_EQ(QStringLiteral("Beta"), Name());
        // A repeated first letter moves on to the next match: B, then B, gives Beta, then Bravo.
        QTest::keyClick(Dlg.ShellTree, Qt::Key_B); // the same letter again: the next one
        EXPECT_EQ(QStringLiteral("Bravo"), Name());
        Pause();
        QTest::keyClicks(Dlg.ShellTree, QStringLiteral("al"));
        EXPECT_EQ(QStringLiteral("Alpha"), Name());
        Pause();
        // "Documents" is a folder beside Photos, not in the folder shown: nothing moves.
        QTest::keyClick(Dlg.ShellTree, Qt::Key_D);
        EXPECT_EQ(QStringLiteral("Alpha"), Name());
        EXPECT_EQ(Photos + "/Alpha", Dlg.CurrentFolder());
        // Reject ends the wait with false, checked by the == false below.
        Dlg.reject();
    }) == false);
}

} // namespace
