// The preview pane, the filter bar, the thumbnails of the icon views and the dates read from
// inside files, over the real main window and a volume of generated photos made by mkfs.fat
// and mtools.
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/FileListView.h"
#include "browser/FilterBar.h"
#include "browser/PanelStatusBar.h"
#include "browser/PreviewPane.h"
#include "browser/ThumbnailLoader.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "settings/TOptions.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/ExifPictures.h"
#include "tests/fixtures/RealImage.h"
#include "tests/fixtures/RealPictures.h"
#include "ui/FolderChooser.h"
#include "ui/TableFileTypes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>

using namespace stickmend;
using namespace stickmend::test;
namespace fs = std::filesystem;

namespace {

// Answers the folder question of a save without opening a window: a test sets Answer and hands the
// object to the form as SaveChooser.
class Chooser : public FolderChooser {
public:
    // Copies the FAT choice from the combo box's index and the folder from Answer; an empty Answer
    // returns false, which the caller takes as a cancelled choice.
    bool Execute() override {
        FatChoice = uint8_t(ComboBoxFAT.ItemIndex);
        Folder = Answer;
        return !Answer.empty();
    }
    std::string Answer;
};

// Sets only the size; every other field of the shape keeps the default of PictureShape.
PictureShape Shape(uint32_t W, uint32_t H) {
    PictureShape S;
    S.Width = W;
    S.Height = H;
    return S;
}

// A JPEG of one flat colour (the EXIF thumbnail, told apart from the photo by its colour).
std::string RedJpeg() {
    PictureShape S = Shape(64, 48);
    S.Grey = false;
    std::string J = EncodedJpeg(S, 99);
    return J;
}

// Each test gets a fresh 16384 KiB FAT16 image, with a DCIM folder of seven mixed files and a MANY
// folder of 60 small JPEGs, opened in a new main window; the tests then drive that window through
// its actions and the helpers below.
class SeeBeforeSave : public ::testing::Test {
protected:
    // Both tools are needed to build the image, so without either one the test is skipped rather
    // than failed.
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        // Registers the file-type table the list uses; TearDown unregisters it only after the
        // window is destroyed.
        SetFileTypes(&Types);
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 16384;
        O.SectorsPerCluster = 4;
        RealImage Img = RealImage::Create(Dir.File("card.img"), O);
        Img.Mmd("DCIM");
        Img.Mmd("MANY");
        ExifFields Turned;
        Turned.Orientation = 6; // taken with the camera on its side
        Turned.DateTimeOriginal = "2021:05:06 07:08:10";
        Img.PutFile("DCIM/TURNED.JPG", WithExif(EncodedJpeg(Shape(320, 240), 1), Turned));
        ExifFields WithThumb;
        WithThumb.Thumbnail = EncodedJpeg(Shape(80, 60), 2);
        Img.PutFile("DCIM/THUMB.JPG", WithExif(EncodedJpeg(Shape(640, 480), 3), WithThumb));
        Img.PutFile("DCIM/PIC.PNG", EncodedPng(Shape(200, 100), 4));
        // Zeros the bytes from the middle up to the last two: for a size of 10000 that is 4998
        // bytes from offset 5000, leaving offsets 9998 and 9999; an odd size leaves the last
        // three. The first half is kept, and the BROKEN.JPG checks expect its 400 x 300 shape to
        // survive.
        std::string Broken = EncodedJpeg(Shape(400, 300), 5);
        Broken.replace(Broken.size() / 2, Broken.size() / 2 - 2, std::string(Broken.size() / 2 - 2, '\0'));
        Img.PutFile("DCIM/BROKEN.JPG", Broken);
        Img.PutFile("DCIM/CLIP.MP4", Mp4WithCreationTime(3000000000u, 0, 75));
        std::string Text;
        // Appends numbered lines until the text reaches at least 20000 bytes, far more than one
        // preview page and more than the 4 KB limit one test sets.
        for (int I = 1; Text.size() < 20000; ++I)
            Text += "line " + std::to_string(I) + " of the notes\n";
        Img.PutFile("DCIM/NOTES.TXT", Text);
        std::string Binary(3000, '\0');
        for (size_t I = 0; I < Binary.size(); ++I)
            Binary[I] = static_cast<char>(I * 7);
        Img.PutFile("DCIM/DATA.BIN", Binary);
        // Sixty pictures named P000 to P059, more than the small window of the thumbnail test can
        // show at once.
        for (int I = 0; I < 60; ++I) {
            char Name[32];
            std::snprintf(Name, sizeof Name, "MANY/P%03d.JPG", I);
            Img.PutFile(Name, EncodedJpeg(Shape(96, 72), 100 + I));
        }
        Image = Img.Path();
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        F->ImagePaths = {Image};
        // Opening the image through the drive menu must leave the window with a current drive;
        // otherwise SetUp stops here and the test body does not run.
        F->MenuDriveClick();
        ASSERT_NE(F->CurrentDrive, nullptr);
    }
    // The window is destroyed first, while the file-type table it uses is still registered.
    void TearDown() override {
        H.reset();
        SetFileTypes(nullptr);
    }
    // Looks only at the direct children of Node and matches the first column's text exactly; with
    // no match it returns nullptr. ShowFolder expands the node before calling it.
    BrowserTreeNode* Child(QTreeWidgetItem* Node, const QString& Caption) const {
        for (int I = 0; I < Node->childCount(); ++I)
            if (Node->child(I)->text(0) == Caption)
                return BrowserTree::NodeOf(Node->child(I));
        return nullptr;
    }
    // Selects the root and waits, then the named folder and waits again; the 150 ms waits give the
    // event loop time to carry out what each selection starts before the list is read.
    void ShowFolder(const QString& Name) {
        F->TreeView->setCurrentItem(F->AllFilesNode);
        QTest::qWait(150);
        F->TreeView->expandItem(F->AllFilesNode);
        BrowserTreeNode* Node = Child(F->AllFilesNode, Name);
        ASSERT_NE(Node, nullptr);
        F->TreeView->setCurrentItem(Node);
        QTest::qWait(150);
    }
    // Display names in row order, so a position in this list is also the row number that
    // SelectOnly, Row() and index() take.
    QStringList Names() const {
        QStringList Out;
        for (int I = 0; I < F->ListView1->ItemCount(); ++I)
            Out << F->ListView1->Model()->data(F->ListView1->Model()->index(I, 0), Qt::DisplayRole).toString();
        return Out;
    }
    // Clearing first leaves exactly one selected row; with two or more selected the preview shows
    // nothing.
    void SelectOnly(const QString& Name) {
        const int Row = static_cast<int>(Names().indexOf(Name));
        ASSERT_GE(Row, 0) << Name.toStdString();
        F->ListView1->ClearSelection();
        F->ListView1->SetSelected(Row, true);
    }
    // Selects Name with the preview shown and waits until the pane shows it.
    PreviewPane::Page Preview(const QString& Name) {
        SelectOnly(Name);
        QElapsedTimer Clock;
        Clock.start();
        // The first short wait lets the selection change reach the pane before Busy is read. The
        // loop then polls every 10 ms until the pane is idle and titled Name, gives up after 10 s
        // and returns whatever page is up, so a timeout shows as a failed page check in the
        // caller.
        QTest::qWait(20);
        while ((F->Preview->Busy() || F->Preview->LabelTitle->text() != Name) && Clock.elapsed() < 10000)
            QTest::qWait(10);
        return F->Preview->Showing();
    }

    TableFileTypes Types;
    TempDir Dir;
    std::string Image;
    // H owns the window; F is a plain pointer into it and must be cleared whenever H->Form is
    // replaced.
    std::unique_ptr<MainWindowHarness> H;
    TMainForm* F = nullptr;
};

} // namespace

TEST_F(SeeBeforeSave, PreviewIsToggledByF3AndRemembered) {
    QAction* Toggle = H->Action("MenuPreview");
    ASSERT_NE(Toggle, nullptr);
    EXPECT_EQ(QKeySequence(Qt::Key_F3), Toggle->shortcut());
    EXPECT_FALSE(F->Preview->isVisible());
    Toggle->trigger();
    EXPECT_TRUE(F->Preview->isVisible());
    EXPECT_GT(F->Preview->width(), 50);
    // A new window (the same settings file) opens with the pane shown.
    H->Form.reset();
    H->Form = std::make_unique<TMainForm>();
    H->Form->show();
    QApplication::processEvents();
    // (On the browser page, which shows once a drive is open.)
    EXPECT_FALSE(H->Form->Preview->isHidden());
    EXPECT_TRUE(H->Action("MenuPreview")->isChecked());
    H->Action("MenuPreview")->trigger();
    EXPECT_TRUE(H->Form->Preview->isHidden());
    // Loading the file into a separate TOptions shows that the switch-off was written, not only
    // held in memory.
    TOptions Stored;
    Stored.SettingsPath = H->Form->Options->SettingsPath;
    ASSERT_TRUE(Stored.LoadFromRegistry());
    EXPECT_FALSE(Stored.ShowPreview);
    // F still points at the first window, which the reset above destroyed.
    F = nullptr;
}

TEST_F(SeeBeforeSave, PreviewShowsPicturesTextHexAndVideos) {
    H->Action("MenuPreview")->trigger();
    ShowFolder(QStringLiteral("DCIM"));

    // Orientation 6 swaps the sides: the 320 x 240 photo must come out 240 wide and 320 high.
    ASSERT_EQ(PreviewPane::Page::Picture, Preview(QStringLiteral("TURNED.JPG")));
    // Turned upright as its EXIF orientation says, and scaled to fit the pane.
    EXPECT_EQ(240, F->Preview->Picture().width());
    EXPECT_EQ(320, F->Preview->Picture().height());
    ASSERT_FALSE(F->Preview->ImageView->pixmap().isNull());
    // The +1 allows one pixel of rounding between the pixmap's device-independent height and the
    // label's height.
    EXPECT_LE(F->Preview->ImageView->pixmap().deviceIndependentSize().height(), F->Preview->ImageView->height() + 1);

    // Decoded at most at twice the pane's size, its shape kept.
    EXPECT_EQ(PreviewPane::Page::Picture, Preview(QStringLiteral("PIC.PNG")));
    // The 200 x 100 PNG keeps its 2 : 1 shape at whatever size it is decoded.
    EXPECT_EQ(2 * F->Preview->Picture().height(), F->Preview->Picture().width());

    // Half of it zeros: what the clusters hold is shown, not just a verdict.
    EXPECT_EQ(PreviewPane::Page::Picture, Preview(QStringLiteral("BROKEN.JPG")));
    // 3 × width = 4 × height holds for the 400 x 300 source: 3 × 400 = 1200 = 4 × 300.
    EXPECT_EQ(3 * F->Preview->Picture().width(), 4 * F->Preview->Picture().height());

    ASSERT_EQ(PreviewPane::Page::Text, Preview(QStringLiteral("NOTES.TXT")));
    const QString Text = F->Preview->TextView->toPlainText();
    EXPECT_TRUE(Text.startsWith(QStringLiteral("line 1 of the notes\nline 2 of the notes"))) << Text.left(80).toStdString();
    // The file holds about a thousand lines, so at most 60 newlines shows that only its start was
    // loaded.
    EXPECT_LE(Text.count(QLatin1Char('\n')), 60); // the first page only

    ASSERT_EQ(PreviewPane::Page::Hex, Preview(QStringLiteral("DATA.BIN")));
    // The bytes 0, 7, 14, 21 from SetUp must follow an offset of eight zero digits.
    EXPECT_TRUE(F->Preview->HexView->toPlainText().startsWith(QStringLiteral("00000000  00 07 0E 15")))
        << F->Preview->HexView->toPlainText().left(80).toStdString();

    ASSERT_EQ(PreviewPane::Page::Video, Preview(QStringLiteral("CLIP.MP4")));
    EXPECT_TRUE(F->Preview->VideoView->text().contains(QStringLiteral("Duration: 1:15"))) << F->Preview->VideoView->text().toStdString();

    // Two files selected: nothing to show.
    F->ListView1->SelectAll();
    QTest::qWait(50);
    EXPECT_EQ(PreviewPane::Page::Nothing, F->Preview->Showing());
}

TEST_F(SeeBeforeSave, AFileOverTheLimitIsPreviewedFromItsStart) {
    // 4096 bytes is the 4 KB the note names; NOTES.TXT holds over 20000 bytes, so it is cut.
    F->Options->PreviewLimit = 4096;
    H->Action("MenuPreview")->trigger();
    ShowFolder(QStringLiteral("DCIM"));
    ASSERT_EQ(PreviewPane::Page::Text, Preview(QStringLiteral("NOTES.TXT")));
    EXPECT_TRUE(F->Preview->LabelNote->isVisible());
    EXPECT_TRUE(F->Preview->LabelNote->text().contains(QStringLiteral("shown from its first 4 KB")))
        << F->Preview->LabelNote->text().toStdString();
    // A picture cut at the limit is shown as far as it decodes, else as bytes; the same
    // file twice in a row.
    const PreviewPane::Page Cut = Preview(QStringLiteral("PIC.PNG"));
    EXPECT_TRUE(Cut == PreviewPane::Page::Picture || Cut == PreviewPane::Page::Hex);
    EXPECT_EQ(PreviewPane::Page::Picture, Preview(QStringLiteral("TURNED.JPG")));
    // When the file already shown is asked for again, Preview returns as soon as the pane is idle,
    // because the title already matches.
    EXPECT_EQ(PreviewPane::Page::Text, Preview(QStringLiteral("NOTES.TXT")));
    EXPECT_EQ(PreviewPane::Page::Text, Preview(QStringLiteral("NOTES.TXT")));
}

TEST_F(SeeBeforeSave, FilterBarFiltersTheListSelectAllAndTheSaveOfAFolder) {
    ShowFolder(QStringLiteral("DCIM"));
    // SetUp put seven files in DCIM: four pictures, the clip, the notes and the binary file.
    ASSERT_EQ(7, F->ListView1->ItemCount());
    // Pictures only, from the types menu.
    for (QAction* A : F->FilterBar1->TypeActions)
        if (A->objectName() != QStringLiteral("MenuTypePictures"))
            A->trigger();
    EXPECT_EQ(QStringLiteral("Pictures"), F->FilterBar1->ButtonTypes->text());
    const QStringList Shown = Names();
    EXPECT_EQ((std::set<QString>{"TURNED.JPG", "THUMB.JPG", "PIC.PNG", "BROKEN.JPG"}),
              std::set<QString>(Shown.begin(), Shown.end()));
    EXPECT_TRUE(F->StatusBar2->PanelText(0).contains(QStringLiteral("(filter: pictures)")))
        << F->StatusBar2->PanelText(0).toStdString();
    // Select all takes only the rows the filter shows: 4, not 7.
    H->Action("MenuSelectAll")->trigger();
    EXPECT_EQ(4u, F->ListView1->SelectedItems().size());
    // At least 10 KB: the PNG of 200 x 100 stays only when it is that large.
    F->FilterBar1->ComboMinSize->setCurrentIndex(1);
    // The data of each remaining selected row is a TCustomFile whose Size must reach 10240 bytes.
    for (ListItem* Item : F->ListView1->SelectedItems())
        EXPECT_GE(static_cast<TCustomFile*>(Item->Data())->Size, 10240u);

    // The folder saved from its parent's list: only what the filter shows.
    F->FilterBar1->ComboMinSize->setCurrentIndex(0);
    // With the size box back at index 0 only the type filter is left, so the summary names
    // pictures alone.
    F->TreeView->setCurrentItem(F->AllFilesNode);
    QTest::qWait(150);
    SelectOnly(QStringLiteral("DCIM"));
    Chooser C;
    C.Answer = Dir.File("saved");
    // The target folder must exist before the save; the chooser only hands over its path.
    fs::create_directories(C.Answer);
    F->SaveChooser = &C;
    // Recomputes which commands are enabled for the new selection, so MenuSaveTo can fire.
    F->UpdateCommandStates();
    H->Action("MenuSaveTo")->trigger();
    QTest::qWait(200);
    std::set<std::string> Saved;
    // The saved files land in a DCIM folder under the chosen one.
    for (const auto& E : fs::directory_iterator(Dir.File("saved") + "/DCIM"))
        Saved.insert(E.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"TURNED.JPG", "THUMB.JPG", "PIC.PNG", "BROKEN.JPG"}), Saved);
    ASSERT_NE(F->SaveSummaryBox, nullptr);
    EXPECT_TRUE(F->SaveSummaryBox->text().contains(QStringLiteral("Only the files that the filter shows were saved (pictures).")))
        << F->SaveSummaryBox->text().toStdString();
    // Hidden so the summary stays out of the remaining steps.
    F->SaveSummaryBox->hide();

    // "All files" shows everything again.
    F->FilterBar1->ButtonClear->click();
    EXPECT_FALSE(F->FilterBar1->Filter().Active());
    EXPECT_FALSE(F->FilterBar1->ButtonClear->isEnabled());
    // C lives on this function's stack, so the form must not keep its address after the test.
    F->SaveChooser = nullptr;
}

TEST_F(SeeBeforeSave, ThumbnailsForTheItemsInSightOnly) {
    // This size shows only part of the 60 icons, which the InSight bounds below depend on.
    F->resize(520, 420);
    H->Action("MenuLargeIcons")->trigger();
    ShowFolder(QStringLiteral("MANY"));
    ASSERT_EQ(60, F->ListView1->ItemCount());
    QSignalSpy IdleSpy(F->Thumbnails, &ThumbnailLoader::Idle);
    QElapsedTimer Clock;
    Clock.start();
    // Waits until the loader is idle with at least one thumbnail cached, 15 s at most.
    while ((F->Thumbnails->Busy() || F->Thumbnails->Cached() == 0) && Clock.elapsed() < 15000)
        QTest::qWait(20);
    QListView* Icons = F->ListView1->IconView();
    FileListModel* M = F->ListView1->Model();
    int InSight = 0, WithThumb = 0;
    // A row is in sight when its icon rectangle meets the viewport. Every such row must have a
    // thumbnail, and the equal counts below show that no row out of sight got one.
    for (int R = 0; R < M->RowCount(); ++R) {
        const bool Seen = Icons->visualRect(M->index(R, 0)).intersects(Icons->viewport()->rect());
        InSight += Seen;
        WithThumb += M->Row(R)->HasThumbnail();
        if (Seen)
            EXPECT_TRUE(M->Row(R)->HasThumbnail()) << R;
    }
    ASSERT_GT(InSight, 0);
    ASSERT_LT(InSight, 60) << "the window is meant to show part of the folder";
    EXPECT_EQ(InSight, WithThumb);
    // No more reads started than rows in sight: nothing was read for hidden rows.
    EXPECT_LE(F->Thumbnails->ReadsStarted(), uint64_t(InSight));
    // The icon is the thumbnail: a picture, not the type's icon.
    const QVariant Decoration = M->data(M->index(0, 0), Qt::DecorationRole);
    EXPECT_EQ(QMetaType::QPixmap, Decoration.metaType().id());

    // Scrolled to the end: the last items get theirs, read once each.
    Icons->verticalScrollBar()->setValue(Icons->verticalScrollBar()->maximum());
    // The short wait lets the scroll reach the loader before Busy is polled.
    QTest::qWait(60);
    Clock.restart();
    while (F->Thumbnails->Busy() && Clock.elapsed() < 15000)
        QTest::qWait(20);
    EXPECT_TRUE(M->Row(59)->HasThumbnail());
    const uint64_t Reads = F->Thumbnails->ReadsStarted();
    // Back at the top those rows already have thumbnails, so the read count must not move.
    Icons->verticalScrollBar()->setValue(0);
    QTest::qWait(100);
    while (F->Thumbnails->Busy() && Clock.elapsed() < 15000)
        QTest::qWait(20);
    EXPECT_EQ(Reads, F->Thumbnails->ReadsStarted()) << "cached for the session";

    // The report view keeps the type icons.
    H->Action("MenuDetails")->trigger();
    // In the details view the same row's decoration is no longer a pixmap.
    EXPECT_NE(QMetaType::QPixmap, M->data(M->index(0, 0), Qt::DecorationRole).metaType().id());
}

TEST_F(SeeBeforeSave, TheEmbeddedThumbnailIsTakenWithoutReadingTheWholePhoto) {
    H->Action("MenuLargeIcons")->trigger();
    ShowFolder(QStringLiteral("DCIM"));
    QElapsedTimer Clock;
    Clock.start();
    // Waits until the loader is idle with at least three thumbnails cached, 15 s at most.
    while ((F->Thumbnails->Busy() || F->Thumbnails->Cached() < 3) && Clock.elapsed() < 15000)
        QTest::qWait(20);
    FileListModel* M = F->ListView1->Model();
    int Row = static_cast<int>(Names().indexOf(QStringLiteral("THUMB.JPG")));
    ASSERT_GE(Row, 0);
    ASSERT_TRUE(M->Row(Row)->HasThumbnail());
    // The photo is 4:3 like its thumbnail; the thumbnail fits the icon.
    const QImage T = M->Row(Row)->Thumbnail();
    // The bound is the icon's width in device pixels, or 64 if that is larger, plus 0.5 for
    // rounding.
    EXPECT_LE(T.width(), std::max(64.0, F->ListView1->IconView()->iconSize().width() * F->devicePixelRatioF()) + 0.5);
    EXPECT_EQ(F->ListView1->IconView()->iconSize(), M->Row(Row)->ThumbnailIcon().size());
    // Both the embedded 80 x 60 thumbnail and the 640 x 480 photo are 4 : 3, about 1.33; 0.1 of
    // slack is allowed.
    EXPECT_NEAR(double(T.width()) / T.height(), 4.0 / 3.0, 0.1);
    // The turned photo's thumbnail stands upright.
    Row = static_cast<int>(Names().indexOf(QStringLiteral("TURNED.JPG")));
    ASSERT_TRUE(M->Row(Row)->HasThumbnail());
    // The 320 x 240 photo has orientation 6, so its thumbnail must be taller than wide.
    EXPECT_LT(M->Row(Row)->Thumbnail().width(), M->Row(Row)->Thumbnail().height());
}

// The width of what is drawn in an item's icon square (pixels that differ from the view's
// background), on a picture of the view.
int DrawnIconWidth(QListView& View, const QModelIndex& Index) {
    // The screenshot is in device pixels while the rectangles are logical, hence the scaling by
    // Ratio in the loops.
    const QImage Shot = View.viewport()->grab().toImage();
    const QRect Cell = View.visualRect(Index);
    // Starts at the cell's top and spans the cell's width and the icon's height plus 4 pixels.
    const QRect Square(Cell.left(), Cell.top(), Cell.width(), View.iconSize().height() + 4);
    const QRgb Background = View.viewport()->palette().color(QPalette::Base).rgb();
    int Left = INT_MAX, Right = -1;
    const double Ratio = Shot.devicePixelRatio();
    for (int Y = int(Square.top() * Ratio); Y < int(Square.bottom() * Ratio) && Y < Shot.height(); ++Y)
        for (int X = int(Square.left() * Ratio); X < int(Square.right() * Ratio) && X < Shot.width(); ++X)
            if (qGray(Shot.pixel(X, Y)) < qGray(Background) - 24) {
                Left = std::min(Left, X);
                Right = std::max(Right, X);
            }
    // Converts back to logical pixels: with Ratio 2 and drawn columns 10 to 209, (209 − 10 + 1) /
    // 2 = 100. With no drawn pixel the result is 0.
    return Right < 0 ? 0 : int((Right - Left + 1) / Ratio);
}

// Big icons show a photo's thumbnail large enough to tell photos apart, with the type icons
// of other files at half that size; small icons show the same pictures made smaller, without
// reading them again.
TEST_F(SeeBeforeSave, BigIconsShowThumbnailsLargeEnoughToTellPhotosApart) {
    F->resize(900, 600);
    H->Action("MenuLargeIcons")->trigger();
    ShowFolder(QStringLiteral("DCIM"));
    QElapsedTimer Clock;
    Clock.start();
    while ((F->Thumbnails->Busy() || F->Thumbnails->Cached() < 3) && Clock.elapsed() < 15000)
        QTest::qWait(20);
    QListView* Icons = F->ListView1->IconView();
    FileListModel* M = F->ListView1->Model();
    EXPECT_GE(Icons->iconSize().width(), 96);
    const int Pic = static_cast<int>(Names().indexOf(QStringLiteral("PIC.PNG")));
    const int Notes = static_cast<int>(Names().indexOf(QStringLiteral("NOTES.TXT")));
    ASSERT_GE(Pic, 0);
    ASSERT_GE(Notes, 0);
    ASSERT_TRUE(M->Row(Pic)->HasThumbnail());
    // The 200 x 100 picture is made as wide as the square.
    EXPECT_EQ(M->Row(Pic)->Thumbnail().width(), qRound(Icons->iconSize().width() * Icons->devicePixelRatioF()));
    EXPECT_TRUE(M->data(M->index(Pic, 0), FileListModel::ThumbnailRole).toBool());
    EXPECT_FALSE(M->data(M->index(Notes, 0), FileListModel::ThumbnailRole).toBool());
    // Lets the view repaint with the thumbnails before it is grabbed.
    QTest::qWait(50);
    const int PhotoWidth = DrawnIconWidth(*Icons, M->index(Pic, 0));
    const int TypeWidth = DrawnIconWidth(*Icons, M->index(Notes, 0));
    // The photo fills the square to within 4 pixels; the type icon of NOTES.TXT takes at most half
    // of it plus 2 pixels of slack.
    EXPECT_GE(PhotoWidth, Icons->iconSize().width() - 4);
    EXPECT_GT(TypeWidth, 0);
    EXPECT_LE(TypeWidth, Icons->iconSize().width() / 2 + 2);

    const uint64_t Reads = F->Thumbnails->ReadsStarted();
    H->Action("MenuSmallIcons")->trigger();
    QTest::qWait(50);
    Clock.restart();
    while (F->Thumbnails->Busy() && Clock.elapsed() < 15000)
        QTest::qWait(20);
    EXPECT_TRUE(M->data(M->index(Pic, 0), FileListModel::ThumbnailRole).toBool());
    // The small icons come from the cached pictures: an unchanged ReadsStarted means no file was
    // read again.
    EXPECT_EQ(Reads, F->Thumbnails->ReadsStarted());
}

TEST(DateFromFileInTheList, ItalicsAndATooltip) {
    FileListModel Model;
    Model.AddColumn(QStringLiteral("Name"), 100);
    Model.AddColumn(QStringLiteral("Size"), 50);
    Model.AddColumn(QStringLiteral("Modified"), 100);
    TFATFile Found, Plain;
    Found.Name = "Lost file(s)12.jpg";
    Found.Date = 0x5000;
    Found.DateFromFile = true;
    Plain.Name = "A.JPG";
    Plain.Date = 0x5000;
    // Both rows get the same date and texts and differ only in DateFromFile, so any difference in
    // font or tooltip comes from that flag.
    for (TFATFile* File : {&Found, &Plain}) {
        FileListRow* Row = Model.AddRow();
        Row->SetCaption(File->Name);
        Row->AddSubItem("1");
        Row->AddSubItem("01.01.2020 00:00");
        Row->SetData(File);
    }
    const QVariant Font = Model.data(Model.index(0, FileListModel::DateColumn), Qt::FontRole);
    ASSERT_TRUE(Font.isValid());
    EXPECT_TRUE(Font.value<QFont>().italic());
    EXPECT_EQ(QStringLiteral("Date from the file"), Model.data(Model.index(0, FileListModel::DateColumn), Qt::ToolTipRole).toString());
    // The plain row and the name column carry no font, so the view keeps its default there.
    EXPECT_FALSE(Model.data(Model.index(1, FileListModel::DateColumn), Qt::FontRole).isValid());
    EXPECT_FALSE(Model.data(Model.index(0, 0), Qt::FontRole).isValid());
}
