#include "browser/dirseldlg.h"
#include "tests/browser/DialogDriver.h"
#include "tests/fixtures/TempDir.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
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
        Dlg.ComboBoxFAT.Clear();
        Dlg.ComboBoxFAT.Add("no FAT (consecutive)");
        Dlg.ComboBoxFAT.Add("FAT 1");
        Dlg.ComboBoxFAT.Add("FAT 2");
        Dlg.ComboBoxFAT.ItemIndex = 1;
    }
    bool Execute(const std::function<void()>& Inside) {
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
        EXPECT_EQ(0, Dlg.ComboFolder->findText("/"));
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
    EXPECT_EQ("", Dlg.Folder);
    EXPECT_EQ(0, Dlg.FatChoice);
    EXPECT_TRUE(Execute([&] {
        Dlg.SetFolder(Recovered);
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    Dlg.ComboBoxFAT.ItemIndex = 2;
    EXPECT_FALSE(Execute([&] {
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
        EXPECT_EQ("/", Dlg.LabelPath->text());
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ("/", Dlg.Folder);
}

} // namespace
