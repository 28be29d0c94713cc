// Mouse gestures on the file list of the real main window, over an mtools volume: clicks and
// double-clicks as a user makes them (press, release, press, double-click, release), the
// rename box of a slow second click, and the commands after a rename box is left.
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/FilterBar.h"
#include "browser/PanelStatusBar.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/RealImage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class ListGestures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy"))
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        MkfsOptions O;
        O.FatType = 16;
        O.SizeKiB = 16384;
        RealImage Img = RealImage::Create(Dir.File("card.img"), O);
        Img.Mmd("DCIM");
        Img.PutFile("DCIM/INSIDE.TXT", "inside");
        Img.PutFile("NOTES.TXT", "notes");
        Img.PutFile("OTHER.TXT", "other");
        // A short double-click interval keeps the waits short.
        OldInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(150);
        H = std::make_unique<MainWindowHarness>();
        H->PickLetterDrive = true;
        F = H->Form.get();
        F->ImagePaths = {Img.Path()};
        F->MenuDriveClick();
        ASSERT_NE(F->CurrentDrive, nullptr);
        F->TreeView->setCurrentItem(F->AllFilesNode);
        QApplication::processEvents();
        F->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(F));
    }
    void TearDown() override {
        Boxes.reset();
        H.reset();
        if (OldInterval > 0)
            QGuiApplication::styleHints()->setMouseDoubleClickInterval(OldInterval);
    }

    QAbstractItemView* View() const { return F->ListView1->ActiveView(); }
    QModelIndex Row(const QString& Name) const {
        FileListModel* M = F->ListView1->Model();
        for (int I = 0; I < M->RowCount(); ++I)
            if (M->data(M->index(I, 0), Qt::DisplayRole).toString() == Name)
                return M->index(I, 0);
        return {};
    }
    QPoint At(const QString& Name) const {
        const QRect R = View()->visualRect(Row(Name));
        EXPECT_FALSE(R.isEmpty()) << Name.toStdString();
        return R.center();
    }
    // The open rename box (a closed one may linger until its deletion).
    QLineEdit* Editor() const {
        for (QLineEdit* E : View()->findChildren<QLineEdit*>())
            if (E->isVisible())
                return E;
        return nullptr;
    }
    bool Editing() const { return Editor() && Editor()->isVisible(); }
    // Waits longer than the double-click interval.
    static void PastDoubleClickTime() { QTest::qWait(QApplication::doubleClickInterval() * 2 + 50); }

    // One event to the viewport, as the window system delivers it (focus first, on a press).
    void Send(QEvent::Type Type, const QPoint& Pos) {
        QWidget* Port = View()->viewport();
        const Qt::MouseButtons Buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent E(Type, Pos, Port->mapToGlobal(Pos), Qt::LeftButton, Buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
        QSpontaneKeyEvent::setSpontaneous(&E);
        QApplication::instance()->notify(Port, &E);
    }
    void Click(const QString& Name) {
        const QPoint P = At(Name);
        Send(QEvent::MouseButtonPress, P);
        Send(QEvent::MouseButtonRelease, P);
        QApplication::processEvents();
    }
    void DoubleClick(const QString& Name) {
        const QPoint P = At(Name);
        Send(QEvent::MouseButtonPress, P);
        Send(QEvent::MouseButtonRelease, P);
        Send(QEvent::MouseButtonPress, P);
        Send(QEvent::MouseButtonDblClick, P);
        Send(QEvent::MouseButtonRelease, P);
        QApplication::processEvents();
    }
    void ListStyle(FileListView::Style Style) {
        F->ListView1->SetViewStyle(Style);
        QApplication::processEvents();
        View()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(View()->hasFocus());
    }

    TempDir Dir;
    std::unique_ptr<MainWindowHarness> H;
    std::unique_ptr<ScriptedMessageBox> Boxes = std::make_unique<ScriptedMessageBox>();
    TMainForm* F = nullptr;
    int OldInterval = 0;
};

} // namespace

// In every style: the click that selects starts no rename, a second click on the selected
// name opens the box only after the double-click interval, and a double-click on a folder
// opens the folder with no rename box, also when the folder was selected already.
TEST_F(ListGestures, ASlowSecondClickRenamesAndADoubleClickOpensAFolderWithoutRenaming) {
    for (FileListView::Style Style : {FileListView::Style::Icon, FileListView::Style::Report}) {
        SCOPED_TRACE(int(Style));
        F->TreeView->setCurrentItem(F->AllFilesNode);
        F->TreeViewClick();
        QApplication::processEvents();
        ListStyle(Style);
        F->ListView1->ClearSelection();

        Click(QStringLiteral("NOTES.TXT"));
        ASSERT_TRUE(F->ListView1->IsSelected(Row(QStringLiteral("NOTES.TXT")).row()));
        PastDoubleClickTime();
        EXPECT_FALSE(Editing()) << "the click that selects renames nothing";

        Click(QStringLiteral("NOTES.TXT"));
        EXPECT_FALSE(Editing()) << "the box waits for the double-click interval";
        PastDoubleClickTime();
        ASSERT_TRUE(Editing());
        EXPECT_EQ(Editor()->text(), QStringLiteral("NOTES.TXT"));
        QTest::keyClick(Editor(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(Editing());

        // The item stays selected while the focus is elsewhere (the filter bar); the click
        // that brings the focus back renames nothing.
        QWidget* Elsewhere = nullptr;
        for (QWidget* W : F->FilterBar1->findChildren<QWidget*>())
            if (W->focusPolicy() & Qt::ClickFocus) {
                Elsewhere = W;
                break;
            }
        ASSERT_NE(Elsewhere, nullptr);
        Elsewhere->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_FALSE(View()->hasFocus());
        ASSERT_TRUE(F->ListView1->IsSelected(Row(QStringLiteral("NOTES.TXT")).row()));
        Click(QStringLiteral("NOTES.TXT"));
        EXPECT_TRUE(View()->hasFocus());
        PastDoubleClickTime();
        EXPECT_FALSE(Editing()) << "the click that brings the focus renames nothing";

        // A folder not selected before, and one selected before: both open, neither is renamed.
        for (bool SelectedBefore : {false, true}) {
            SCOPED_TRACE(SelectedBefore);
            F->TreeView->setCurrentItem(F->AllFilesNode);
            F->TreeViewClick();
            QApplication::processEvents();
            View()->setFocus(Qt::OtherFocusReason);
            F->ListView1->ClearSelection();
            if (SelectedBefore) {
                Click(QStringLiteral("DCIM"));
                PastDoubleClickTime();
            }
            DoubleClick(QStringLiteral("DCIM"));
            ASSERT_TRUE(Row(QStringLiteral("INSIDE.TXT")).isValid()) << "the folder opened";
            // The opened folder's first item becomes the current one (as the view does when
            // it gets the focus by the keyboard): still no rename box.
            View()->setCurrentIndex(Row(QStringLiteral("INSIDE.TXT")));
            PastDoubleClickTime();
            EXPECT_FALSE(Editing());
        }
    }
}

// A rename left with its name unchanged says nothing; one left with Esc keeps the commands
// following the selection (Save stays enabled for the selected item, in every style).
TEST_F(ListGestures, LeavingTheRenameBoxKeepsSaveWithTheSelection) {
    for (FileListView::Style Style : {FileListView::Style::Icon, FileListView::Style::Report}) {
        SCOPED_TRACE(int(Style));
        ListStyle(Style);
        F->ListView1->ClearSelection();
        Click(QStringLiteral("NOTES.TXT"));
        ASSERT_TRUE(H->Action("ButtonSaveTo")->isEnabled());

        // Enter with the name as it was.
        QTest::keyClick(View(), Qt::Key_F2);
        ASSERT_TRUE(Editing());
        QTest::keyClick(Editor(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_TRUE(Boxes->Shown.empty()) << Boxes->Shown.front();
        EXPECT_TRUE(Row(QStringLiteral("NOTES.TXT")).isValid());
        EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());

        // Esc.
        QTest::keyClick(View(), Qt::Key_F2);
        ASSERT_TRUE(Editing());
        QTest::keyClick(Editor(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(F->ListView1->IsSelected(Row(QStringLiteral("NOTES.TXT")).row()));
        EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
        EXPECT_TRUE(H->Action("MenuRename")->isEnabled());
        // A click on it again, and on another item: Save follows.
        Click(QStringLiteral("NOTES.TXT"));
        EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
        Click(QStringLiteral("OTHER.TXT"));
        EXPECT_TRUE(H->Action("ButtonSaveTo")->isEnabled());
        EXPECT_EQ(F->StatusBar1->PanelText(0), QStringLiteral("1 Selected File(s)"));
        PastDoubleClickTime();
    }
}
