#include "browser/FATdlg.h"
#include "browser/viewerdlg.h"
#include "fat/TFATDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATStream.h"
#include "fat/TFATdrive.h"
#include "volume/FileReader.h"
#include "tests/browser/DialogDriver.h"
#include "tests/fat/ScanHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/ImageVolume.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "tests/fixtures/SampleFiles.h"
#include "tests/fixtures/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <sys/stat.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

TEST(ViewerDialog, HexLineShowsOffsetSixteenBytesAndPrintableCharacters) {
    const uint8_t Full[16] = {'H', 'e', 'l', 'l', 'o', 0, 1, 0x7F, 0x80, 0xFF, ' ', '~', 'A', 'B', 'C', '\n'};
    EXPECT_EQ(QStringLiteral("00000010  48 65 6C 6C 6F 00 01 7F  80 FF 20 7E 41 42 43 0A  Hello....."
                             " ~ABC."),
              TViewerDialog::HexLine(0x10, Full, 16));
    // A last line of three bytes keeps the character column where the full lines have it.
    const QString Short = TViewerDialog::HexLine(0xABCDEF0, Full, 3);
    EXPECT_EQ(QStringLiteral("0ABCDEF0  48 65 6C"), Short.left(18));
    EXPECT_EQ(TViewerDialog::HexLine(0, Full, 16).indexOf(QStringLiteral("Hello")),
              Short.indexOf(QStringLiteral("Hel")));
    EXPECT_TRUE(Short.endsWith(QStringLiteral("  Hel")));
}

TEST(ViewerDialog, TextOfMakesLineBreaksAndShowsControlCharactersAsDots) {
    auto Text = [](const std::string& S) {
        return TViewerDialog::TextOf(std::vector<uint8_t>(S.begin(), S.end()));
    };
    EXPECT_EQ(QStringLiteral("one\ntwo\nthree\nfour"), Text("one\r\ntwo\nthree\rfour"));
    EXPECT_EQ(QStringLiteral("a.b\tc."), Text(std::string("a\0b\tc\x1b", 6)));
    EXPECT_EQ(QString::fromUtf8("grüße \u00e9"), Text("grüße \x82")); // UTF-8, then code page 437
    // A file without line ends is broken into lines of TextLineLimit characters.
    const QString Long = Text(std::string(3000, 'x'));
    EXPECT_EQ(2, Long.count(u'\n'));
    EXPECT_EQ(int(TViewerDialog::TextLineLimit), Long.indexOf(u'\n'));
}

TEST(ViewerDialog, FATChoiceOffersConsecutiveFirstAndPresetsByBranch) {
    TFATSelectDialog Dlg;
    TFATdrive Volume; // the boot-sector fields the list asks for
    Volume.BootRecord[FATBootSector::BPB_NumFATs] = 2;
    Volume.FATCopy = 2;
    TViewerDialog::FillFATChoice(Dlg, Volume, false);
    ASSERT_EQ(4, Dlg.ComboBoxFAT->count());
    EXPECT_EQ(QStringLiteral("no FAT (consecutive)"), Dlg.ComboBoxFAT->itemText(0));
    EXPECT_EQ(QStringLiteral("FAT 1"), Dlg.ComboBoxFAT->itemText(1));
    EXPECT_EQ(QStringLiteral("FAT 2"), Dlg.ComboBoxFAT->itemText(2));
    EXPECT_EQ(QStringLiteral("free clusters only"), Dlg.ComboBoxFAT->itemText(3));
    EXPECT_EQ(2, Dlg.ComboBoxFAT->currentIndex());
    // A deleted file is offered the consecutive clusters first; the list is rebuilt each time.
    Volume.FATCopy = 1;
    TViewerDialog::FillFATChoice(Dlg, Volume, true);
    EXPECT_EQ(4, Dlg.ComboBoxFAT->count());
    EXPECT_EQ(0, Dlg.ComboBoxFAT->currentIndex());
    // A volume that follows free clusters only presets that entry.
    Volume.BootRecord[FATBootSector::BPB_NumFATs] = 1;
    Volume.FATCopy = TFATdrive::FreeClustersChoice;
    TViewerDialog::FillFATChoice(Dlg, Volume, false);
    EXPECT_EQ(2, Dlg.ComboBoxFAT->currentIndex());
}

// NOTES.TXT (text with CR LF), DATA.BIN (bytes 0..255), a deleted text, on a 32 MiB FAT16
// volume.
class ViewerOnImage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        ResetSectorTables();
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 32768;
        RealImage Img = RealImage::Create(Dir.File("view.img"), O);
        Img.PutFile("NOTES.TXT", "first line\r\nsecond line\r\n");
        std::string Bin;
        for (int I = 0; I < 256; ++I)
            Bin += static_cast<char>(I);
        Img.PutFile("DATA.BIN", Bin);
        Volume = std::make_unique<ImageVolume>(Img.Path());
        ASSERT_TRUE(Volume->Mounted);
        Volume->Drive->FATCopy = 1;
        auto& All = static_cast<TFATDirectory&>(*Volume->Drive->AllFiles);
        All.ReadDirectory(false, false);
        ASSERT_TRUE(All.Children);
    }
    void TearDown() override {
        Volume.reset();
        ResetSectorTables();
    }
    TFATFile& File(const std::string& Name) {
        for (auto& N : *Volume->Drive->AllFiles->Children)
            if (auto* F = dynamic_cast<TFATFile*>(N.get()); F && F->Name == Name)
                return *F;
        throw std::runtime_error("no " + Name);
    }
    // Runs Show inside the viewer's modal loop; Inside looks at the window, then Esc closes it.
    void WhileShown(TViewerDialog& Viewer, const std::function<bool()>& Show,
                    const std::function<void()>& Inside) {
        bool Closed = false;
        RunModal<bool>(Viewer, Show, [&] {
            Inside();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &Viewer,
                            Qt::Key_Escape);
            Closed = !Viewer.isVisible();
        });
        EXPECT_TRUE(Closed) << "Esc closes the viewer";
    }
    TempDir Dir;
    ScriptedMessageBox Boxes;
    std::unique_ptr<ImageVolume> Volume;
};

TEST_F(ViewerOnImage, TextPageShowsTheFileAndEscClosesIt) {
    TViewerDialog Viewer;
    EXPECT_EQ(QStringLiteral("View"), Viewer.windowTitle());
    EXPECT_EQ(1, Viewer.Notebook1->currentIndex()); // "Hex" before the first use
    TFATFile& Notes = File("NOTES.TXT");
    bool Result = true;
    WhileShown(Viewer, [&] { return Result = Viewer.ShowText(*Volume->Drive->OpenClusters(Notes.FirstCluster, Notes.Size, 1), "NOTES.TXT", Notes.Size); },
               [&] {
                   EXPECT_EQ(QStringLiteral("View as text: NOTES.TXT"), Viewer.windowTitle());
                   EXPECT_EQ(0, Viewer.Notebook1->currentIndex());
                   EXPECT_EQ(QStringLiteral("first line\nsecond line\n"), Viewer.RichEdit1->toPlainText());
                   EXPECT_EQ(0, Viewer.RichEdit1->textCursor().position());
                   EXPECT_TRUE(Viewer.RichEdit1->isReadOnly());
                   EXPECT_TRUE(Viewer.LabelNote->isHidden());
                   // The hex page holds the same bytes.
                   EXPECT_EQ(2, Viewer.HexView->model()->rowCount());
               });
    EXPECT_FALSE(Result); // closed, not confirmed

    // The next showing replaces the text.
    TFATFile& Data = File("DATA.BIN");
    WhileShown(Viewer, [&] { return Viewer.ShowHex(*Volume->Drive->OpenClusters(Data.FirstCluster, Data.Size, 1), "DATA.BIN", Data.Size); },
               [&] {
                   EXPECT_EQ(QStringLiteral("View hex: DATA.BIN"), Viewer.windowTitle());
                   EXPECT_EQ(1, Viewer.Notebook1->currentIndex());
                   auto* Model = Viewer.HexView->model();
                   ASSERT_EQ(16, Model->rowCount());
                   EXPECT_EQ(QStringLiteral("00000040  40 41 42 43 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F  @ABCDEFGHIJKLMNO"),
                             Model->data(Model->index(4, 0)).toString());
                   EXPECT_FALSE(Viewer.RichEdit1->toPlainText().contains(QStringLiteral("first line")));
               });
}

TEST_F(ViewerOnImage, ViewFileAsksForTheFATCopyAndCancelShowsNothing) {
    TViewerDialog Viewer;
    TFATSelectDialog FATDlg;
    TFATFile& Notes = File("NOTES.TXT");
    // Cancel in the FAT choice: the viewer never opens.
    RunModal<bool>(FATDlg, [&] { return Viewer.ViewFile(FATDlg, Notes, false, TViewerDialog::Page::Text); },
                   [&] {
                       EXPECT_EQ(1, FATDlg.ComboBoxFAT->currentIndex()); // the drive's FAT copy
                       FATDlg.reject();
                   });
    EXPECT_EQ(QStringLiteral("View"), Viewer.windowTitle()); // never shown

    // OK: the viewer shows the file read through the chosen copy.
    QString Shown;
    RunModal<bool>(FATDlg, [&] { return Viewer.ViewFile(FATDlg, Notes, true, TViewerDialog::Page::Text); },
                   [&] {
                       EXPECT_EQ(0, FATDlg.ComboBoxFAT->currentIndex()); // under "Deleted files"
                       QTimer::singleShot(0, &Viewer, [&] {
                           Shown = Viewer.RichEdit1->toPlainText();
                           Viewer.reject();
                       });
                       FATDlg.accept();
                   });
    EXPECT_EQ(QStringLiteral("first line\nsecond line\n"), Shown);
}

TEST_F(ViewerOnImage, AHugeSizeIsCutAtTheLoadLimitWithANote) {
    // An entry claiming 4 GiB (as a damaged or corrected one may): the consecutive clusters
    // from cluster 2 are read up to the limit, never the whole claim.
    TViewerDialog Viewer;
    WhileShown(Viewer, [&] { return Viewer.ShowHex(*Volume->Drive->OpenClusters(2, 0xFFFFFFFFu, 0), "HUGE.BIN", 0xFFFFFFFFu); },
               [&] {
                   EXPECT_EQ(TViewerDialog::LoadLimit, Viewer.Bytes().size());
                   EXPECT_TRUE(Viewer.WasCut());
                   EXPECT_TRUE(Viewer.LabelNote->isVisibleTo(&Viewer));
                   EXPECT_TRUE(Viewer.LabelNote->text().contains(QStringLiteral("only the first 16 MiB")))
                       << Viewer.LabelNote->text().toStdString();
                   EXPECT_EQ(int(TViewerDialog::LoadLimit / 16), Viewer.HexView->model()->rowCount());
               });
    // The bytes go with the window.
    EXPECT_TRUE(Viewer.Bytes().empty());
}

// A live file in two pieces (another file lies between them), viewed with every reading
// choice: the viewer shows the bytes a save of the same choice writes, which for a live file
// are its own bytes along its chain, even when the choice takes the clusters as consecutive.
TEST(ViewerReadsAsSave, AFragmentedLiveFileShowsTheBytesASaveWrites) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    ResetSectorTables();
    TempDir Dir;
    ScriptedMessageBox Boxes;
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 32768;
    RealImage Img = RealImage::Create(Dir.File("frag.img"), O);
    Img.PutFile("A.TXT", "a");
    Img.PutFile("GAP.TXT", "b");
    Img.PutFile("C.TXT", "c");
    Img.Mdel("GAP.TXT");
    std::string Big;
    for (int I = 0; I < 3 * 32768; ++I)
        Big += static_cast<char>('A' + (I / 512) % 26);
    Img.PutFile("BIG.TXT", Big);
    ASSERT_TRUE(Big == Img.Mtype("BIG.TXT"));

    ImageVolume Volume(Img.Path());
    ASSERT_TRUE(Volume.Mounted);
    auto& All = static_cast<TFATDirectory&>(*Volume.Drive->AllFiles);
    All.ReadDirectory(false, false);
    TFATFile* File = nullptr;
    for (auto& N : *All.Children)
        if (auto* F = dynamic_cast<TFATFile*>(N.get()); F && F->Name == "BIG.TXT")
            File = F;
    ASSERT_NE(nullptr, File);
    {
        // The fixture holds what it should: the clusters after the first are not the file's.
        TFATStream Raw(Volume.Drive.get(), 0, File->Size, File->FirstCluster);
        std::string Consecutive(File->Size, '\0');
        Raw.Read(Consecutive.data(), static_cast<int32_t>(Consecutive.size()));
        ASSERT_FALSE(Big == Consecutive) << "BIG.TXT lies in one run";
    }

    TViewerDialog Viewer;
    TFATSelectDialog FATDlg;
    const uint8_t Choices[] = {0, 1, 2, TFATdrive::FreeClustersChoice};
    for (int Index = 0; Index < 4; ++Index) {
        SCOPED_TRACE(Index);
        const int Choice = TFATdrive::FATChoiceOfListIndex(Index, Volume.Drive->NumberOfFATs());
        ASSERT_EQ(Choices[Index], Choice);
        std::vector<uint8_t> Shown;
        RunModal<bool>(FATDlg, [&] { return Viewer.ViewFile(FATDlg, *File, true, TViewerDialog::Page::Hex); },
                       [&] {
                           FATDlg.ComboBoxFAT->setCurrentIndex(Index);
                           QTimer::singleShot(0, &Viewer, [&] {
                               Shown = Viewer.Bytes();
                               Viewer.reject();
                           });
                           FATDlg.accept();
                       });
        const std::string Out = Dir.File("out" + std::to_string(Index));
        ASSERT_EQ(0, ::mkdir(Out.c_str(), 0755));
        ASSERT_TRUE(File->SaveToFile(Out + "/", static_cast<uint8_t>(Choice), nullptr));
        std::ifstream In(Out + "/BIG.TXT", std::ios::binary);
        const std::string Saved((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        // (Compared as a whole; a failure names the sizes, not 96 KiB of letters.)
        EXPECT_TRUE(Big == Saved) << Saved.size() << " bytes saved";
        EXPECT_TRUE(Saved == std::string(Shown.begin(), Shown.end()))
            << Shown.size() << " bytes shown, " << Saved.size() << " saved";
    }
    ResetSectorTables();
}

// A photo that the lost-data scan followed over the free clusters (written around a text file
// that stayed on the card, then the card formatted): the viewer shows the photo's own bytes,
// along the clusters the scan found, with every reading choice, as the save writes them.
TEST(ViewerReadsAsSave, AFollowedPhotoShowsItsOwnBytesAlongItsJumps) {
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    ResetSectorTables();
    TempDir Dir;
    ScriptedMessageBox Boxes;
    MkfsOptions O;
    O.FatType = 16;
    O.SizeKiB = 16384;
    O.SectorsPerCluster = 4;
    RealImage Img = RealImage::Create(Dir.File("around.img"), O);
    PictureShape Shape;
    Shape.Width = 480;
    Shape.Height = 360;
    Shape.RestartRows = 1;
    const std::string Photo = EncodedJpeg(Shape, 31);
    Img.PutFile("HOLE.BIN", RandomBytes(4096, 33));
    std::string Text;
    while (Text.size() < 3 * 2048)
        Text += "a note that stays on the card while photos are deleted and shot around it\n";
    Img.PutFile("WALL.TXT", Text);
    Img.Mdel("HOLE.BIN");
    Img.PutFile("PHOTO.JPG", Photo);
    const uint32_t First = FirstClusterOf(Img, "PHOTO.JPG");
    ASSERT_EQ(First + 2, FirstClusterOf(Img, "WALL.TXT")) << "the photo was meant to start in the hole";
    ASSERT_EQ(0, RunCommand({"mkfs.fat", "-F", "16", "-s", "4", "--invariant", Img.Path()}).ExitStatus);

    ImageVolume Volume(Img.Path());
    ASSERT_TRUE(Volume.Mounted);
    ScanRun Scan(false);
    Scan.Run(*Volume.Drive);
    TFATFile* File = nullptr;
    for (auto& N : *Volume.Drive->LostFiles->Children)
        if (auto* F = dynamic_cast<TFATFile*>(N.get()); F && F->FirstCluster == First)
            File = F;
    ASSERT_NE(nullptr, File) << testing::PrintToString(LostNames(*Volume.Drive));
    ASSERT_FALSE(File->Jumps.empty()) << "the scan did not follow the photo";
    ASSERT_EQ(Photo.size(), File->Size);

    TViewerDialog Viewer;
    TFATSelectDialog FATDlg;
    for (int Index = 0; Index < 4; ++Index) {
        SCOPED_TRACE(Index);
        std::vector<uint8_t> Shown;
        QString Note = QStringLiteral("not shown");
        RunModal<bool>(FATDlg, [&] { return Viewer.ViewFile(FATDlg, *File, false, TViewerDialog::Page::Hex); },
                       [&] {
                           FATDlg.ComboBoxFAT->setCurrentIndex(Index);
                           QTimer::singleShot(0, &Viewer, [&] {
                               Shown = Viewer.Bytes();
                               Note = Viewer.findChild<QLabel*>(QStringLiteral("LabelNote"))->text();
                               Viewer.reject();
                           });
                           FATDlg.accept();
                       });
        EXPECT_TRUE(Photo == std::string(Shown.begin(), Shown.end())) << Shown.size() << " bytes shown";
        EXPECT_TRUE(Note.isEmpty()) << Note.toStdString();
    }
    ResetSectorTables();
}

} // namespace
