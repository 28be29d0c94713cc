// The main window at start-up: caption, layout, names, and which commands work before a drive
// is open.
#include "browser/FileListView.h"
#include "browser/PanelStatusBar.h"
#include "browser/BrowserTree.h"
#include "tests/browser/MainWindowHarness.h"

#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include "browser/HelpWindow.h"
#include "tests/fixtures/EngineHooks.h"
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QImage>
#include <gtest/gtest.h>

using namespace stickmend;
using stickmend::test::MainWindowHarness;

namespace {

// Separators become "-", so the comparisons also check where the separators stand.
QStringList Captions(const QList<QAction*>& Actions) {
    QStringList Out;
    for (QAction* A : Actions)
        Out << (A->isSeparator() ? QStringLiteral("-") : A->text());
    return Out;
}

} // namespace

// At start the dialog-free page (PageState 1) is shown, the device scan is still pending, and no
// drive is open.
TEST(MainWindow, StartsOnTheEmptyPageWithOnlyTheDriveIndependentCommands) {
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    EXPECT_EQ(F.windowTitle(), QStringLiteral("Stickmend 1.3.15"));
    EXPECT_EQ(F.objectName(), QStringLiteral("MainForm"));
    EXPECT_EQ(F.PageState, 1);
    EXPECT_EQ(F.Notebook1->currentWidget(), F.DummyPage);
    EXPECT_TRUE(F.DevicesScanPending);
    EXPECT_FALSE(F.SortAscending);
    EXPECT_EQ(F.CurrentDrive, nullptr);

    // Commands that need no drive are usable at once.
    const char* Enabled[] = {"MenuDrive", "MenuOpenImage", "MenuOptions", "MenuExit",
                             "Stickcopy1", "MenuHelpTopic", "MenuWebSite", "MenuAbout", "MenuToolbar",
                             "MenuStatusbar", "MenuLargeIcons", "MenuSmallIcons", "MenuList", "MenuDetails",
                             "MenuArrangeItems", "MenuSortByName", "MenuSortAscending", "ButtonOpenDrive",
                             "ButtonHelp", "ButtonViewIcon", "ButtonViewSmallIcon", "ButtonViewList",
                             "ButtonViewReport"};
    for (const char* Name : Enabled) {
        ASSERT_NE(H.Action(Name), nullptr) << Name;
        EXPECT_TRUE(H.Action(Name)->isEnabled()) << Name;
    }
    // Commands that act on a drive or its files stay off until a drive is opened.
    const char* Disabled[] = {"MenuSaveTo", "MenuFindLostData", "MenuFind", "MenuRename", "MenuProperties",
                              "MenuViewAsText", "MenuSelectAll", "MenuInvertselection", "CheckandFix",
                              "ButtonSaveTo", "ButtonFind", "ButtonFindLostData",
                              "PopupSave", "PopupAttribute", "PopupRename", "PopupViewHex"};
    for (const char* Name : Disabled) {
        ASSERT_NE(H.Action(Name), nullptr) << Name;
        EXPECT_FALSE(H.Action(Name)->isEnabled()) << Name;
    }
}

TEST(MainWindow, MenusCarryTheirCaptionsShortcutsAndHints) {
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    EXPECT_EQ(Captions(F.menuBar()->actions()),
              (QStringList{"&File", "&Edit", "&View", "&Tools", "&Help"}));
    EXPECT_EQ(Captions(F.MenuObject->menu()->actions()),
              (QStringList{"Open Drive", "Open Image...", "Save", "Scan&&Save Lost Data", "-", "Find...", "-",
                           "&Rename", "A&ttributes", "-", "View", "-", "O&ptions", "-", "E&xit"}));
    EXPECT_EQ(Captions(F.MenuView->menu()->actions()),
              (QStringList{"Toolbar", "Status Bar", "-", "Preview", "-", "Big Icon", "Small Icon", "List", "Detailed", "-",
                           "Sort"}));
    EXPECT_EQ(Captions(F.MenuArrangeItems->menu()->actions()),
              (QStringList{"Sort by Name", "Sort by Date", "Sort by Size", "Sort by Type", "-", "Sort Descending",
                           "Sort Ascending"}));
    EXPECT_EQ(Captions(F.MenuHelp->menu()->actions()), (QStringList{"Help", "-", "Website", "About"}));
    EXPECT_EQ(Captions(F.PopupMenuBrowseFile->actions()),
              (QStringList{"Save...", "-", "Attributes...", "Rename...", "-", "View Hex..."}));
    EXPECT_EQ(H.Action("MenuDrive")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(H.Action("MenuSaveTo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(H.Action("MenuSelectAll")->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    EXPECT_EQ(H.Action("MenuInvertselection")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    EXPECT_EQ(H.Action("MenuHelpTopic")->shortcut(), QKeySequence(QStringLiteral("F1")));
    EXPECT_EQ(H.Action("MenuPreview")->shortcut(), QKeySequence(QStringLiteral("F3")));
    EXPECT_EQ(H.Action("MenuFindLostData")->statusTip(), QStringLiteral("Scan for data lost by formatting or other damage"));
    EXPECT_EQ(H.Action("MenuSmallIcons")->statusTip(), QStringLiteral("Show the list with small icons"));
    EXPECT_EQ(H.Action("MenuSortAscending")->statusTip(), QStringLiteral("Sort in ascending order"));
    // The detailed view and the toolbar start on; CheckandFix is present but hidden, and it was
    // also disabled above.
    EXPECT_TRUE(H.Action("MenuDetails")->isChecked());
    EXPECT_TRUE(H.Action("MenuToolbar")->isChecked());
    EXPECT_TRUE(H.Action("MenuViewAs")->isVisible());
    EXPECT_FALSE(H.Action("CheckandFix")->isVisible());
    EXPECT_TRUE(H.Action("PopupViewHex")->isVisible());
}

TEST(MainWindow, ToolBarButtonsInOrderWithCaptionsAndHints) {
    MainWindowHarness H;
    QToolBar* Bar = H.Form->ToolBar1;
    QStringList Shown, Hints;
    for (QAction* A : Bar->actions()) {
        // Hidden actions are skipped, so CheckandFix does not appear in the order checked.
        if (!A->isVisible())
            continue;
        Shown << (A->isSeparator() ? QStringLiteral("-") : A->text());
        // Separators have no hint, so Hints holds the nine buttons of the twelve shown entries.
        if (!A->isSeparator())
            Hints << A->toolTip();
    }
    EXPECT_EQ(Shown, (QStringList{"Drive", "-", "Save", "Find", "Scan", "-", "Icon", "Small Icon", "List", "Report",
                                  "-", "Help"}));
    EXPECT_EQ(Hints, (QStringList{"Select a drive", "Save", "Find", "Scan for data lost by formatting or other damage", "Big Icon",
                                  "Small Icon", "List", "Report", "Help"}));
    auto* Drive = Bar->findChild<QToolButton*>(QStringLiteral("ButtonOpenDrive"));
    ASSERT_NE(Drive, nullptr);
    // These are lower bounds, so a larger style may make the button bigger.
    EXPECT_GE(Drive->width(), 53);
    EXPECT_GE(Drive->height(), 52);
    EXPECT_EQ(Drive->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_FALSE(Drive->icon().isNull());
}

TEST(MainWindow, StatusBarsPagesAndViewsAreNamedAndSized) {
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    for (const char* Name : {"StatusBar1", "StatusBar2", "StatusBar3", "Notebook1", "BrowserPage", "DummyPage",
                             "TreeView", "ListView1", "ToolBar1", "MainMenu1", "PopupMenuBrowseFile"}) {
        // Each named part must carry an accessible name, so assistive tools can tell them apart.
        QWidget* W = F.findChild<QWidget*>(QLatin1String(Name));
        ASSERT_NE(W, nullptr) << Name;
        EXPECT_FALSE(W->accessibleName().isEmpty()) << Name;
    }
    // Hint or counts, size, web site, and the open drive: the first takes two fifths of what
    // the two fixed ones leave, the drive's the rest.
    EXPECT_EQ(F.StatusBar1->PanelCount(), 4);
    EXPECT_EQ(F.StatusBar1->PanelWidth(1), 150);
    EXPECT_EQ(F.StatusBar1->PanelWidth(2), 150);
    // The first panel follows the window width through this formula.
    EXPECT_EQ(F.StatusBar1->PanelWidth(0), (F.width() - 400) * 2 / 5);
    F.resize(900, 500);
    QApplication::processEvents();
    // At a width of 900: (900 - 400) × 2 / 5 = 200.
    EXPECT_EQ(F.StatusBar1->PanelWidth(0), 200);
    // The drive panel takes the rest, at least 300 pixels at this width.
    EXPECT_GE(F.StatusBar1->PanelWidth(3), 300);
    EXPECT_EQ(F.StatusBar2->PanelCount(), 1);
    EXPECT_EQ(F.StatusBar3->PanelCount(), 1);
    // The timer runs from start-up, every 3000 ms; its timeout fills the third panel, as
    // HelpWebSiteAndHints shows.
    EXPECT_EQ(F.Timer1->interval(), 3000);
    EXPECT_TRUE(F.Timer1->isActive());
    EXPECT_EQ(F.TreeView->indentation(), 19);
}

TEST(MainWindow, TogglesHideTheToolBarAndOnlyTheBottomStatusBar) {
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    // The browser page is shown first, so the bars are visible and a hidden one is told apart from
    // an unshown one.
    F.SetPageState(2);
    QApplication::processEvents();
    H.Action("MenuStatusbar")->trigger();
    EXPECT_FALSE(H.Action("MenuStatusbar")->isChecked());
    // Only the top status bar hides; the other two stay.
    EXPECT_FALSE(F.StatusBar1->isVisible());
    EXPECT_TRUE(F.StatusBar2->isVisible());
    EXPECT_TRUE(F.StatusBar3->isVisible());
    H.Action("MenuToolbar")->trigger();
    EXPECT_FALSE(F.ToolBar1->isVisible());
    H.Action("MenuToolbar")->trigger();
    EXPECT_TRUE(F.ToolBar1->isVisible());
}

// Help opens the installed page in a window of the program, pictures and links working,
// with no web browser involved; a web address in it goes to the desktop's browser, and
// without one (as WebSite) a message names the address.
TEST(MainWindow, HelpIsShownInAWindowOfTheProgram) {
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    // The scripted boxes record each message as "title|text" instead of showing it.
    stickmend::test::ScriptedMessageBox Boxes;
    H.Action("MenuHelpTopic")->trigger();
    // The viewer is made on the first Help command.
    ASSERT_NE(F.HelpViewer, nullptr);
    EXPECT_TRUE(F.HelpViewer->isVisible());
    // Nothing went to the OpenUrl hook, so no desktop browser took part.
    EXPECT_TRUE(H.Opened.empty());
    const QUrl Page = F.HelpViewer->Browser->source();
    EXPECT_TRUE(Page.isLocalFile());
    EXPECT_TRUE(Page.path().endsWith(QStringLiteral("/Stickmendhelp.html"))) << Page.toString().toStdString();
    EXPECT_TRUE(F.HelpViewer->Browser->toPlainText().contains(QStringLiteral("Stickcopy")));
    // A picture of the page is loaded from beside the help folder.
    const QUrl Picture = Page.resolved(QUrl(QStringLiteral("../screenshots/drive-dialog.png")));
    const QVariant Image = F.HelpViewer->Browser->document()->resource(QTextDocument::ImageResource, Picture);
    EXPECT_TRUE(Image.isValid() && !Image.value<QImage>().isNull()) << Picture.toString().toStdString();
    // Each picture stands in a paragraph of its own, one line as high as the picture: a taller
    // line (the page's line height) leaves a gap above it.
    int Pictures = 0;
    // Each block of the document is walked fragment by fragment, and each image fragment is
    // counted and checked.
    for (QTextBlock Block = F.HelpViewer->Browser->document()->begin(); Block.isValid(); Block = Block.next())
        for (auto Part = Block.begin(); !Part.atEnd(); ++Part)
            if (Part.fragment().charFormat().isImageFormat()) {
                ++Pictures;
                SCOPED_TRACE(Part.fragment().charFormat().toImageFormat().name().toStdString());
                EXPECT_TRUE(Block.text().remove(QChar::ObjectReplacementCharacter).trimmed().isEmpty())
                    << "the picture's paragraph holds only the picture: " << Block.text().toStdString();
                const QTextBlockFormat Format = Block.blockFormat();
                // A proportional line height above 100 percent would make the line taller than the
                // picture and leave a gap above it.
                EXPECT_FALSE(Format.lineHeightType() == QTextBlockFormat::ProportionalHeight &&
                             Format.lineHeight() > 100);
            }
    EXPECT_GE(Pictures, 5);
    // Back is off because the viewer has no history yet.
    EXPECT_FALSE(F.HelpViewer->ButtonBack->isEnabled());

    // The web site's link: to the desktop's browser.
    const QUrl Site(QString::fromUtf8(TMainForm::WebSite));
    // Emitting anchorClicked stands for a click on the link; it goes to the OpenUrl hook and the
    // page stays.
    emit F.HelpViewer->Browser->anchorClicked(Site);
    ASSERT_EQ(H.Opened.size(), 1u);
    EXPECT_EQ(H.Opened[0], Site);
    EXPECT_EQ(F.HelpViewer->Browser->source(), Page);

    // No browser on the desktop: Help still works; the links and WebSite say so.
    F.OpenUrl = [](const QUrl&) { return false; };
    F.HelpViewer->close();
    H.Action("MenuHelpTopic")->trigger();
    EXPECT_TRUE(F.HelpViewer->isVisible());
    emit F.HelpViewer->Browser->anchorClicked(Site);
    H.Action("MenuWebSite")->trigger();
    const std::string Said = "No web browser is set up on this desktop to open " + Site.toString().toStdString() +
                             ".\nCopy the address into a browser on another machine.";
    // Both the link in Help and the WebSite command give the same text, each under its own title.
    EXPECT_EQ(Boxes.Shown, (std::vector<std::string>{"Help|" + Said, "WebSite|" + Said}));
}

TEST(MainWindow, HelpWebSiteAndHints) {
    MainWindowHarness H;
    TMainForm& F = *H.Form;
    H.Action("MenuWebSite")->trigger();
    ASSERT_EQ(H.Opened.size(), 1u);
    EXPECT_EQ(H.Opened[0], QUrl(QString::fromUtf8(TMainForm::WebSite)));
    // Every 3000 ms the third panel shows the site, whole within its 150 pixels.
    QMetaObject::invokeMethod(F.Timer1, "timeout", Qt::DirectConnection);
    const QString Site = F.StatusBar1->PanelText(2);
    EXPECT_EQ(Site, QStringLiteral("stickmend.example.org"));
    // The text must fit the 150-pixel panel with an 8-pixel margin.
    EXPECT_LE(F.StatusBar1->fontMetrics().horizontalAdvance(Site), 150 - 8);
    // A command's hint shows in the first panel.
    QStatusTipEvent Tip(QStringLiteral("Select a drive"));
    QApplication::sendEvent(&F, &Tip);
    EXPECT_EQ(F.StatusBar1->PanelText(0), QStringLiteral("Select a drive"));
}
