/*
 * Tests the rename and attribute commands of BrowserCommands on a real FAT image built with
 * mkfs.fat and mtools. The fixture mounts the image and reads both the live listing and the
 * deleted-entry listing of the root once. Tests then look entries up by the name DisplayName
 * shows. ScriptedMessageBox records every box as "Caption|text", so a test can check both what a
 * command returns and what it told the user.
 */
#include "browser/BrowserCommands.h"
#include "browser/propdlg.h"
#include "fat/DisplayName.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "tests/browser/DialogDriver.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/LocalFiles.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/TempDir.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// A.TXT, B.TXT, a folder DCIM and a deleted OLD.TXT in the root of an mkfs.fat volume.
class CommandsOnImage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        ResetSectorTables();
        MkfsOptions O;
        RealImage Img = RealImage::Create(Dir.File("cmd.img"), O);
        Img.PutFile("A.TXT", "alpha");
        Img.PutFile("B.TXT", "bravo bravo");
        Img.Mmd("DCIM");
        Img.PutFile("OLD.TXT", "old text");
        // Copying OLD.TXT and then deleting it leaves its directory entry behind with the
        // deleted-entry marker, so only the deleted-entry read below finds it.
        Img.Mdel("OLD.TXT");
        Volume = std::make_unique<ImageVolume>(Img.Path());
        ASSERT_TRUE(Volume->Mounted);
        Volume->Drive->FATCopy = 1;
        // Both listings are read here, so every test can look entries up through All() and
        // Deleted() without reading a folder itself.
        static_cast<TFATDirectory&>(*Volume->Drive->AllFiles).ReadDirectory(false, false);
        static_cast<TFATDirectory&>(*Volume->Drive->DeletedFiles).ReadDirectory(true, true);
        Out = Dir.File("out") + "/";
        std::filesystem::create_directory(Out);
    }
    void TearDown() override {
        // The volume is freed before the sector tables are reset, so nothing still mounted works
        // on the tables as they are cleared.
        Volume.reset();
        ResetSectorTables();
    }
    // Looks only at direct children of In, matching the type by dynamic_cast and the name as
    // DisplayName renders it; it throws when nothing matches, so the test fails instead of using
    // an invalid reference.
    template <typename T> T& Entry(TCustomDirectory& In, const std::string& Shown) {
        for (auto& N : *In.Children)
            if (auto* E = dynamic_cast<T*>(N.get()); E && DisplayName(E->Name) == Shown)
                return *E;
        throw std::runtime_error("no " + Shown);
    }
    TCustomDirectory& All() { return *Volume->Drive->AllFiles; }
    TCustomDirectory& Deleted() { return *Volume->Drive->DeletedFiles; }
    TempDir Dir;
    ScriptedMessageBox Boxes;
    std::unique_ptr<ImageVolume> Volume;
    std::string Out;
};

TEST_F(CommandsOnImage, RenameRefusesANameOfTheSameFolderAndTakesOneDifferingInCase) {
    TFATFile& A = Entry<TFATFile>(All(), "A.TXT");
    struct Case {
        const char* Text;
        bool Accepted;
        const char* NameAfter;
    };
    // B.TXT and DCIM collide with a sibling file and a sibling folder and are refused. "b.txt"
    // differs from B.TXT only in case, yet it is accepted and stored exactly as typed.
    for (const Case& C : {Case{"B.TXT", false, "A.TXT"}, Case{"DCIM", false, "A.TXT"},
                          Case{"A.TXT", true, "A.TXT"}, // its own name: no change, no box
                          Case{"b.txt", true, "b.txt"}, Case{"NEW.TXT", true, "NEW.TXT"}}) {
        SCOPED_TRACE(C.Text);
        // The refusal text names the file's name before the attempt, so it is captured before
        // RenameItem runs.
        const std::string Old = A.Name;
        Boxes.Shown.clear();
        EXPECT_EQ(C.Accepted, BrowserCommands::RenameItem(&A, C.Text));
        EXPECT_EQ(C.NameAfter, A.Name);
        if (C.Accepted)
            EXPECT_TRUE(Boxes.Shown.empty());
        else
            EXPECT_EQ((std::vector<std::string>{"Information|" + Old + ": cannot rename the file: there is one with the same name."}),
                      Boxes.Shown);
    }
    // An item without a node, or a node without a folder, keeps the typed caption.
    EXPECT_TRUE(BrowserCommands::RenameItem(nullptr, "X"));
    TFATFile Loose;
    Loose.Name = "LOOSE.TXT";
    EXPECT_TRUE(BrowserCommands::RenameItem(&Loose, "X"));
    EXPECT_EQ("LOOSE.TXT", Loose.Name);
}

// Leaving the rename box of a deleted entry as it opened keeps its stored name: the marker
// text it shows does not become part of it.
TEST_F(CommandsOnImage, ARenameLeftUnchangedKeepsADeletedEntrysStoredName) {
    // The stored name begins with the marker byte 0xE5, which DisplayName replaces with the marker
    // text: with the default options, "\xE5LD.TXT" is shown as "##LD.TXT".
    const std::string Stored = std::string("\xE5") + "LD.TXT";
    TFATFile& Old = Entry<TFATFile>(Deleted(), DisplayName(Stored));
    Boxes.Shown.clear();
    EXPECT_TRUE(BrowserCommands::RenameItem(&Old, DisplayName(Stored)));
    EXPECT_EQ(Stored, Old.Name);
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(CommandsOnImage, ARenamedDeletedFileIsSavedUnderItsNewName) {
    TFATFile& Old = Entry<TFATFile>(Deleted(), DisplayName(std::string("\xE5") + "LD.TXT"));
    ASSERT_TRUE(BrowserCommands::RenameItem(&Old, "OLD.TXT"));
    // SaveToFile writes the entry into the Out folder under its current name, so the new name
    // proves the rename reached the saved file.
    EXPECT_TRUE(Old.SaveToFile(Out, 0, nullptr));
    EXPECT_EQ("old text", ReadLocal(Out + "OLD.TXT"));
}

TEST_F(CommandsOnImage, AttributeChangesReachTheSavedFile) {
    TFATFile& A = Entry<TFATFile>(All(), "A.TXT");
    TFATFile& B = Entry<TFATFile>(All(), "B.TXT");
    TItemPropertiesDialog Dlg;
    // Point A.TXT at B.TXT's data with 5 bytes: the saved file holds "bravo".
    const bool Changed = RunModal<bool>(Dlg, [&] { return BrowserCommands::EditAttributes(A, Dlg); }, [&] {
        EXPECT_EQ(QStringLiteral("A.TXT"), Dlg.EditName->text());
        EXPECT_EQ(QString::number(A.Size), Dlg.EditSize->text());
        EXPECT_EQ(QString::number(A.FirstCluster), Dlg.EditCluster->text());
        Dlg.EditName->setText(QStringLiteral("FIXED.TXT"));
        Dlg.EditCluster->setText(QString::number(B.FirstCluster));
        // The size is typed in hexadecimal, and the check below shows that "0x5" is taken as 5.
        Dlg.EditSize->setText(QStringLiteral("0x5"));
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(Changed);
    EXPECT_EQ("FIXED.TXT", A.Name);
    EXPECT_EQ(5u, A.Size);
    EXPECT_EQ(B.FirstCluster, A.FirstCluster);
    EXPECT_TRUE(A.SaveToFile(Out, 1, nullptr));
    // A.TXT now starts at B.TXT's first cluster with a size of 5, so only the first five bytes of
    // "bravo bravo" are saved.
    EXPECT_EQ("bravo", ReadLocal(Out + "FIXED.TXT"));

    // A folder shows size 0, and its size edit changes nothing; Cancel changes nothing.
    TFATDirectory& Dcim = Entry<TFATDirectory>(All(), "DCIM");
    const uint32_t Cluster = Dcim.FirstCluster;
    // For a folder, OK still reports a change, yet the typed size leaves its cluster untouched.
    EXPECT_TRUE(RunModal<bool>(Dlg, [&] { return BrowserCommands::EditAttributes(Dcim, Dlg); }, [&] {
        EXPECT_EQ(QStringLiteral("0"), Dlg.EditSize->text());
        Dlg.EditSize->setText(QStringLiteral("999"));
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(Cluster, Dcim.FirstCluster);
    // Cancel returns false and keeps B.TXT's size at 11, the length of "bravo bravo".
    EXPECT_FALSE(RunModal<bool>(Dlg, [&] { return BrowserCommands::EditAttributes(B, Dlg); }, [&] {
        Dlg.EditSize->setText(QStringLiteral("1"));
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(11u, B.Size);
}

} // namespace
