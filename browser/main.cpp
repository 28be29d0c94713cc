/*
 * Builds and runs the main window of a volume browser: a tree of the open drive's folders and
 * categories beside a file list, with a filter bar, a preview pane, menus, a tool bar and status
 * panels. Choosing a drive, after a device scan, sets CurrentDrive. Changes in the tree fill the
 * list through the node's directory, and the list selection drives command states, status counts
 * and the preview. Scans, saves, lost-data scans and searches run inside LongLoop guards with the
 * window contents disabled and messages pumped, so a close request only cancels and the real close
 * is queued for when the outermost loop ends. DriveGeneration and the category node pointers are
 * reset whenever the drive or its tree is rebuilt, which lets a pending search see that its drive
 * has gone.
 */
#include "browser/main.h"

#include "browser/AppIcons.h"
#include "browser/BrowserCommands.h"
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/DialogMetrics.h"
#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/FileListView.h"
#include "browser/FilterBar.h"
#include "browser/PreviewPane.h"
#include "browser/ThumbnailLoader.h"
#include "browser/PanelStatusBar.h"
#include "browser/FontRecordQt.h"
#include "browser/HelpWindow.h"
#include "browser/SaveSummary.h"
#include "browser/Scaling.h"
#include "devices/DeviceAccess.h"
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "fat/DisplayName.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"
#include "fat/TFATFile.h"
#include "fat/PreviewRead.h"
#include "fat/TFATdrive.h"
#include "sector/Log.h"
#include "sector/SystemHelpers.h"
#include "sector/TDevice.h"
#include "sector/TickClock.h"
#include "settings/TOptions.h"
#include "ui/FolderChooser.h"
#include "ui/FindDialog.h"
#include "ui/ListView.h"
#include "ui/MessageBox.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTimer>
#include <QUrl>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace stickmend {

namespace {

// Captions and texts in the source are UTF-8; this turns them into QStrings.
QString Text(const char* Utf8) { return QString::fromUtf8(Utf8); }

// The parent directory of a list item's node, or none.
TCustomDirectory* ParentOf(const TNode* Node) {
    if (auto* File = dynamic_cast<const TCustomFile*>(Node))
        return File->Parent;
    if (auto* Dir = dynamic_cast<const TCustomDirectory*>(Node))
        return Dir->Parent;
    return nullptr;
}

// "%d" of a C format, for the fixed status texts.
QString Format(const char* Pattern, long long Value) {
    // Only the literal "%d" is replaced, at every occurrence. For example, ("%d KB", 12) gives "12
    // KB". Any other directive stays as typed.
    return QString::fromUtf8(Pattern).replace(QStringLiteral("%d"), QString::number(Value));
}

// The find dialog as the drive's search runs it, with a call when a search starts (Execute
// answered true), before the search frees anything. When that call answers false the search
// does not start: the dialog is hidden and Execute answers false.
class SearchStart : public FindDialog {
public:
    SearchStart(FindDialog& Dialog, std::function<bool()> Started) : Inner(Dialog), OnStart(std::move(Started)) {}
    // The start call runs only after the inner dialog answered Search. If it refuses, the dialog
    // is hidden, so it does not stay up with its edit frozen.
    bool Execute() override {
        if (!Inner.Execute())
            return false;
        // An empty callback counts as consent.
        if (OnStart && !OnStart()) {
            Inner.Hide();
            return false;
        }
        return true;
    }
    // The remaining calls are forwarded unchanged, so the drive's search treats the wrapper as the
    // dialog itself.
    std::string Pattern() const override { return Inner.Pattern(); }
    void AddFound(const std::string& Name) override { Inner.AddFound(Name); }
    void SetLabelScanning(const std::string& Text) override { Inner.SetLabelScanning(Text); }
    bool CancelRequested() const override { return Inner.CancelRequested(); }
    void Hide() override { Inner.Hide(); }
    void FoundNode(const TNode& Node) override { Inner.FoundNode(Node); }

private:
    FindDialog& Inner;
    std::function<bool()> OnStart;
};

} // namespace

// ---------------------------------------------------------------- long loops

TMainForm::LongLoop::LongLoop(TMainForm& Form) : Owner(Form) { ++Owner.LongLoopDepth; }

// Each LongLoop raises LongLoopDepth when it is made. Only the outermost one, bringing the depth
// back to 0, acts on a close that was asked for while it ran.
TMainForm::LongLoop::~LongLoop() {
    if (--Owner.LongLoopDepth == 0 && Owner.CloseWanted) {
        // The loop has returned: now the window may close. Queued, so that the command that
        // ran the loop finishes first.
        QTimer::singleShot(0, &Owner, [Form = &Owner] { Form->close(); });
    }
}

// ---------------------------------------------------------------- creation

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("MainForm"));
    setAccessibleName(QStringLiteral("Stickmend"));
    setWindowTitle(Text(Caption));
    setWindowIcon(AppIcon(QStringLiteral("stickmend")));
    setContextMenuPolicy(Qt::NoContextMenu);

    // The URL opener and the image chooser are kept as replaceable functions; callers below test
    // them before calling.
    OpenUrl = [](const QUrl& Address) { return QDesktopServices::openUrl(Address); };
    ChooseImageFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open Image"), QString(),
                                            QStringLiteral("Disk images (*.img *.ima *.bin *.raw *.dd *.iso);;All files (*)"));
    };

    // Pages come first: the constructor later uses Preview and ListView1, and the size calculation
    // needs the tool bar and menus built next.
    CreatePages();
    CreateMenus();
    CreateToolBar();

    // A fourth panel names the open drive: its letter, source, size, file system and label.
    StatusBar1 = new PanelStatusBar(QStringLiteral("StatusBar1"), {300, 150, 150, 300}, this);
    StatusBar1->setAccessibleName(QStringLiteral("Status bar"));
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    // The third panel is 150 pixels wide: it shows the address's host, which fits, not the
    // whole address.
    connect(Timer1, &QTimer::timeout, this,
            [this] { StatusBar1->SetPanelText(2, QUrl(Text(WebSite)).host()); });
    // Every 3 seconds the third panel is rewritten with the web site's host.
    Timer1->start();

    // The client area of 693 x 466, centred on the screen.
    resize(Scaled(this, 693), Scaled(this, 466) + menuBar()->sizeHint().height() +
                                 ToolBar1->sizeHint().height() + StatusBar1->sizeHint().height());
    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());

    // Engine code that pumps messages during long work reaches the Qt event loop through this
    // function; the destructor removes it again.
    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    // Loading options or making the lists can throw. The error is shown, and the fallbacks after
    // the catch make sure all three owned objects exist either way.
    try {
        Options = std::make_unique<TOptions>();
        SetActiveOptions(Options.get());
        // Loaded before ApplySettings, which applies the loaded file-list font.
        Options->LoadFromRegistry();
        ApplySettings();
        if (Options->ShowPreview) {
            MenuPreview->setChecked(true);
            Preview->show();
        }
        Log("application started", 1);
        DeviceList = std::make_unique<TDeviceList>();
        DriveList = std::make_unique<TDriveList>();
        TreeChangeCount = 0;
        ListUpdateDepth = 0;
        Activated = false;
        // Devices are detected on the first Open Drive, not at start-up.
        DevicesScanPending = true;
        // State 1 shows the empty page with only the drive, options, help and view-style commands
        // enabled.
        SetPageState(1);
    } catch (const std::exception& Error) {
        ShowMessage("Error", std::string("error during the run:\n") + Error.what(), MessageIcon::Error);
    }
    if (!DeviceList)
        DeviceList = std::make_unique<TDeviceList>();
    if (!DriveList)
        DriveList = std::make_unique<TDriveList>();
    if (!Options)
        Options = std::make_unique<TOptions>();
}

TMainForm::~TMainForm() {
    // The views refer to engine nodes: let them go before the drives do.
    {
        QSignalBlocker Block(TreeView);
        TreeView->clear();
    }
    ListView1->Clear();
    // Options stops being the active set before it is freed.
    SetActiveOptions(nullptr);
    Options.reset();
    CurrentDrive = nullptr;
    // Drives refer to their devices: the drives go first.
    DriveList.reset();
    DeviceList.reset();
    // The pump is removed last, once nothing is left that could call it.
    SetMessagePump({});
}

// Notebook1 holds the browser page and an empty page. The browser page splits into a tree pane
// (status bar over the tree) and a list pane (status bar, filter bar, and a second splitter
// holding the list and the preview).
void TMainForm::CreatePages() {
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setAccessibleName(QStringLiteral("Pages"));

    DummyPage = new QWidget(Notebook1);
    DummyPage->setObjectName(QStringLiteral("DummyPage"));
    DummyPage->setAccessibleName(QStringLiteral("Empty page"));

    BrowserPage = new QWidget(Notebook1);
    BrowserPage->setObjectName(QStringLiteral("BrowserPage"));
    BrowserPage->setAccessibleName(QStringLiteral("Browser"));

    Splitter1 = new QSplitter(Qt::Horizontal, BrowserPage);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(Scaled(this, 4));
    // Neither pane can be dragged down to zero width.
    Splitter1->setChildrenCollapsible(false);

    auto* TreePane = new QWidget(Splitter1);
    TreePane->setObjectName(QStringLiteral("PanelTree"));
    auto* TreeLayout = new QVBoxLayout(TreePane);
    TreeLayout->setContentsMargins(0, 0, 0, 0);
    TreeLayout->setSpacing(0);
    StatusBar3 = new PanelStatusBar(QStringLiteral("StatusBar3"), {900}, TreePane);
    StatusBar3->setAccessibleName(QStringLiteral("Tree status"));
    TreeView = new BrowserTree(TreePane);
    TreeLayout->addWidget(StatusBar3);
    TreeLayout->addWidget(TreeView);

    auto* ListPane = new QWidget(Splitter1);
    ListPane->setObjectName(QStringLiteral("PanelList"));
    auto* ListLayout = new QVBoxLayout(ListPane);
    ListLayout->setContentsMargins(0, 0, 0, 0);
    ListLayout->setSpacing(0);
    StatusBar2 = new PanelStatusBar(QStringLiteral("StatusBar2"), {900}, ListPane);
    StatusBar2->setAccessibleName(QStringLiteral("Folder status"));
    // The filter bar spans the list and the preview pane beside it.
    Splitter2 = new QSplitter(Qt::Horizontal, ListPane);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setHandleWidth(Scaled(this, 4));
    Splitter2->setChildrenCollapsible(false);
    ListView1 = new FileListView(Splitter2);
    FilterBar1 = new FilterBar(ListPane);
    // The list reads the filter through this pointer, so a change in the bar needs no copying; the
    // Changed handler below refills the list with it.
    ListView1->ShownFilter = &FilterBar1->Filter();
    ListLayout->addWidget(StatusBar2);
    ListLayout->addWidget(FilterBar1);
    // Stretch 1 gives the list-and-preview splitter all the spare height below the two bars.
    ListLayout->addWidget(Splitter2, 1);
    // A changed filter fills the list again (the selection goes with the rows it held).
    connect(FilterBar1, &FilterBar::Changed, this, [this] {
        RefreshList();
        UpdateCommandStates();
    });

    Preview = new PreviewPane(Splitter2);
    // Hidden until the View menu or the saved ShowPreview option shows it.
    Preview->hide();
    // Reading waits while a save, a scan or a search has the sector layer.
    Preview->MayRead = [this] { return !LongLoopRunning() && ContentsEnabled(); };
    Thumbnails = new ThumbnailLoader(*ListView1, this);
    // Thumbnails are held back by the same condition as the preview.
    Thumbnails->MayRead = Preview->MayRead;
    // Rows that are not a file with a drive get choice 0. FAT files on FAT drives use the FAT
    // overload and all others the generic one; both are told whether the current node lies under
    // the deleted category.
    Thumbnails->ChoiceOf = [this](const FileListRow& Row) -> uint8_t {
        auto* File = dynamic_cast<const TCustomFile*>(Row.Data());
        if (!File || !File->Drive)
            return 0;
        auto* FATFile = dynamic_cast<const TFATFile*>(File);
        auto* FATDrive = dynamic_cast<const TFATdrive*>(File->Drive);
        return FATFile && FATDrive ? PreviewRead::ViewChoice(*FATDrive, *FATFile, DeletedMode(CurrentNode))
                                   : PreviewRead::ViewChoice(*File->Drive, *File, DeletedMode(CurrentNode));
    };

    Splitter2->addWidget(ListView1);
    Splitter2->addWidget(Preview);
    // As the window grows, list and preview share the extra width 3 to 2.
    Splitter2->setStretchFactor(0, 3);
    Splitter2->setStretchFactor(1, 2);
    Splitter1->addWidget(TreePane);
    Splitter1->addWidget(ListPane);
    // The tree keeps its width on resize and the list pane takes all the growth, starting from 180
    // and 509 scaled pixels.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({Scaled(this, 180), Scaled(this, 509)});

    auto* PageLayout = new QVBoxLayout(BrowserPage);
    PageLayout->setContentsMargins(0, 0, 0, 0);
    PageLayout->addWidget(Splitter1);

    Notebook1->addWidget(BrowserPage);
    Notebook1->addWidget(DummyPage);
    setCentralWidget(Notebook1);

    // In-place renaming: in the list with the same-name rule, in the tree without it.
    ListView1->Model()->OnRename = [this](FileListRow& Row, const QString& Text) {
        // The rename's answer tells the model whether the edit is kept.
        return BrowserCommands::RenameItem(Row.Data(), Text.toStdString());
    };
    // Nodes without a directory refuse the rename; any other node reports success.
    TreeView->OnRename = [](BrowserTreeNode* Node, const std::string& Text) {
        if (!Node || !Node->Data)
            return false;
        Node->Data->Rename(Text);
        return true;
    };

    // The tree.
    TreeView->OnCategoryNodes = [this](BrowserTreeNode* A, BrowserTreeNode* D, BrowserTreeNode* L,
                                       BrowserTreeNode* S) {
        AllFilesNode = A;
        DeletedFilesNode = D;
        LostFilesNode = L;
        SearchedFilesNode = S;
    };
    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* Item, QTreeWidgetItem*) { TreeViewChange(BrowserTree::NodeOf(Item)); });
    // A click on the item that is already current sends no change signal; TreeViewClick catches a
    // click on a node the list does not show yet.
    connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });
    connect(TreeView, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* Item) { TreeViewExpanded(BrowserTree::NodeOf(Item)); });
    connect(TreeView, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* Item) { TreeViewCollapsed(BrowserTree::NodeOf(Item)); });
    // Focus coming into the tree clears the list's selection (see eventFilter).
    TreeView->installEventFilter(this);

    // The preview follows the selection, once the events of one change are through; a list
    // filled anew (its rows gone) empties it.
    connect(ListView1->ReportView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { UpdatePreview(); }); });
    connect(ListView1->Model(), &QAbstractItemModel::modelReset, this, [this] { UpdatePreview(); });

    // The list.
    ListView1->OnBeginListUpdate = [this] { BeginListUpdate(); };
    ListView1->OnEndListUpdate = [this] { EndListUpdate(); };
    ListView1->OnCompare = [this](const ListItem& A, const ListItem& B) { return ListView1Compare(A, B); };
    ListView1->OnColumnClick = [this](int Column) { ListView1ColumnClick(Column); };
    // Each view reports clicks, and sends its keys (the view) and mouse presses (the viewport)
    // through eventFilter.
    for (QAbstractItemView* View : {static_cast<QAbstractItemView*>(ListView1->ReportView()),
                                    static_cast<QAbstractItemView*>(ListView1->IconView())}) {
        connect(View, &QAbstractItemView::clicked, this, [this] { ListView1Click(); });
        connect(View, &QAbstractItemView::doubleClicked, this, [this] { ListView1DblClick(); });
        View->installEventFilter(this);
        View->viewport()->installEventFilter(this);
    }
}

// Builds one action. An empty hint sets neither a status tip nor a tool tip, a null icon leaves
// the action without one, and an empty shortcut sets none. The status tip is what the StatusTip
// handler in event() shows in the first panel.
QAction* NewItem(QObject* Owner, const char* Name, const char* Caption, const char* Hint = "",
                 const char* Icon = nullptr, const QKeySequence& Shortcut = {}) {
    auto* Action = new QAction(QString::fromUtf8(Caption), Owner);
    Action->setObjectName(QLatin1String(Name));
    if (*Hint) {
        Action->setStatusTip(QString::fromUtf8(Hint));
        Action->setToolTip(QString::fromUtf8(Hint));
    }
    if (Icon)
        Action->setIcon(AppIcon(QLatin1String(Icon)));
    if (!Shortcut.isEmpty())
        Action->setShortcut(Shortcut);
    return Action;
}

void TMainForm::CreateMenus() {
    QMenuBar* Bar = menuBar();
    Bar->setObjectName(QStringLiteral("MainMenu1"));
    Bar->setAccessibleName(QStringLiteral("Main menu"));

    // Puts the menu under Parent, or on the bar when Parent is null. Its menu action is handed
    // back through MenuAction under the same object name, which is how SetPageState reaches the
    // Help, View and Sort menus.
    auto AddMenu = [&](QMenu* Parent, const char* Name, const char* Title, QAction*& MenuAction) {
        QMenu* Menu = Parent ? Parent->addMenu(Text(Title)) : Bar->addMenu(Text(Title));
        Menu->setObjectName(QLatin1String(Name));
        Menu->setAccessibleName(QString(QLatin1String(Name)));
        MenuAction = Menu->menuAction();
        MenuAction->setObjectName(QLatin1String(Name));
        return Menu;
    };
    auto Add = [&](QMenu* Menu, QAction* Action) {
        Menu->addAction(Action);
        return Action;
    };

    // File
    QMenu* File = AddMenu(nullptr, "MenuObject", "&File", MenuObject);
    MenuDrive = Add(File, NewItem(this, "MenuDrive", "Open Drive", "Select a drive", "drive", QKeySequence(Qt::CTRL | Qt::Key_O)));
    MenuOpenImage = Add(File, NewItem(this, "MenuOpenImage", "Open Image...", "Open a disk image file", "drive"));
    MenuSaveTo = Add(File, NewItem(this, "MenuSaveTo", "Save", "Save the selected files", "save", QKeySequence(Qt::CTRL | Qt::Key_S)));
    // The doubled ampersand shows as a literal "&" in the caption, not as a mnemonic.
    MenuFindLostData = Add(File, NewItem(this, "MenuFindLostData", "Scan&&Save Lost Data", "Scan for data lost by formatting or other damage", "scan"));
    File->addSeparator();
    MenuFind = Add(File, NewItem(this, "MenuFind", "Find...", "Find files", "find"));
    File->addSeparator();
    MenuRename = Add(File, NewItem(this, "MenuRename", "&Rename", "Rename the selected file"));
    MenuProperties = Add(File, NewItem(this, "MenuProperties", "A&ttributes", "File attributes"));
    File->addSeparator();
    QMenu* ViewAs = AddMenu(File, "MenuViewAs", "View", MenuViewAs);
    MenuViewAsText = Add(ViewAs, NewItem(this, "MenuViewAsText", "Hex", "View the file"));
    // The viewer is offered: "View" > "hex" here and "View hex.." in the popup menu.
    File->addSeparator();
    MenuOptions = Add(File, NewItem(this, "MenuOptions", "O&ptions", "Options", "options"));
    File->addSeparator();
    MenuExit = Add(File, NewItem(this, "MenuExit", "E&xit", "Exit", "exit"));

    // Edit
    QMenu* Edit = AddMenu(nullptr, "MenuEdit", "&Edit", MenuEdit);
    MenuSelectAll = Add(Edit, NewItem(this, "MenuSelectAll", "Select All", "Select All", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)));
    MenuInvertselection = Add(Edit, NewItem(this, "MenuInvertselection", "Invert Selection", "Invert the selection", nullptr,
                                            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)));

    // View
    QMenu* View = AddMenu(nullptr, "MenuView", "&View", MenuView);
    MenuToolbar = Add(View, NewItem(this, "MenuToolbar", "Toolbar", "Show or hide the toolbar"));
    MenuStatusbar = Add(View, NewItem(this, "MenuStatusbar", "Status Bar", "Show or hide the status bar"));
    // The tool bar and status bar start visible, so their items start checked.
    MenuToolbar->setCheckable(true);
    MenuToolbar->setChecked(true);
    MenuStatusbar->setCheckable(true);
    MenuStatusbar->setChecked(true);
    View->addSeparator();
    MenuPreview = Add(View, NewItem(this, "MenuPreview", "Preview", "Show or hide the preview of the selected file",
                                    nullptr, QKeySequence(Qt::Key_F3)));
    MenuPreview->setCheckable(true);
    View->addSeparator();
    MenuLargeIcons = Add(View, NewItem(this, "MenuLargeIcons", "Big Icon", "Show the list with big icons", "view-icons"));
    MenuSmallIcons = Add(View, NewItem(this, "MenuSmallIcons", "Small Icon", "Show the list with small icons", "view-small-icons"));
    MenuList = Add(View, NewItem(this, "MenuList", "List", "Show the list as a list", "view-list"));
    MenuDetails = Add(View, NewItem(this, "MenuDetails", "Detailed", "Show the list with details", "view-report"));
    // Exclusive: checking one style unchecks the others, and Detailed starts checked.
    ViewStyleGroup = new QActionGroup(this);
    ViewStyleGroup->setExclusive(true);
    for (QAction* A : {MenuLargeIcons, MenuSmallIcons, MenuList, MenuDetails}) {
        A->setCheckable(true);
        ViewStyleGroup->addAction(A);
    }
    MenuDetails->setChecked(true);
    View->addSeparator();
    QMenu* Sort = AddMenu(View, "MenuArrangeItems", "Sort", MenuArrangeItems);
    MenuSortByName = Add(Sort, NewItem(this, "MenuSortByName", "Sort by Name", "Sort by name"));
    MenuSortByDate = Add(Sort, NewItem(this, "MenuSortByDate", "Sort by Date", "Sort by date"));
    MenuSortBySize = Add(Sort, NewItem(this, "MenuSortBySize", "Sort by Size", "Sort by size"));
    MenuSortByType = Add(Sort, NewItem(this, "MenuSortByType", "Sort by Type", "Sort by type"));
    Sort->addSeparator();
    MenuSortDescending = Add(Sort, NewItem(this, "MenuSortDescending", "Sort Descending", "Sort in descending order"));
    MenuSortAscending = Add(Sort, NewItem(this, "MenuSortAscending", "Sort Ascending", "Sort in ascending order"));

    // Tool
    QMenu* Tool = AddMenu(nullptr, "ool1", "&Tools", ool1);
    Stickcopy1 = Add(Tool, NewItem(this, "Stickcopy1", "Stickcopy", "", "stickcopy"));
    CheckandFix = Add(Tool, NewItem(this, "CheckandFix", "Check and Fix"));
    CheckandFix->setVisible(false);

    // Help
    QMenu* Help = AddMenu(nullptr, "MenuHelp", "&Help", MenuHelp);
    MenuHelpTopic = Add(Help, NewItem(this, "MenuHelpTopic", "Help", "Help", "help", QKeySequence(Qt::Key_F1)));
    Help->addSeparator();
    MenuWebSite = Add(Help, NewItem(this, "MenuWebSite", "Website", "Open the website"));
    MenuAbout = Add(Help, NewItem(this, "MenuAbout", "About", "About", "about"));

    // The popup menu of the list.
    PopupMenuBrowseFile = new QMenu(this);
    PopupMenuBrowseFile->setObjectName(QStringLiteral("PopupMenuBrowseFile"));
    PopupMenuBrowseFile->setAccessibleName(QStringLiteral("File menu"));
    PopupSave = Add(PopupMenuBrowseFile, NewItem(this, "PopupSave", "Save...", "Save", "save"));
    PopupMenuBrowseFile->addSeparator();
    PopupAttribute = Add(PopupMenuBrowseFile, NewItem(this, "PopupAttribute", "Attributes...", "File attributes"));
    PopupRename = Add(PopupMenuBrowseFile, NewItem(this, "PopupRename", "Rename...", "Rename the file"));
    PopupMenuBrowseFile->addSeparator();
    PopupViewHex = Add(PopupMenuBrowseFile, NewItem(this, "PopupViewHex", "View Hex...", "View the file in hex"));

    connect(MenuDrive, &QAction::triggered, this, [this] { MenuDriveClick(); });
    connect(MenuOpenImage, &QAction::triggered, this, [this] { MenuOpenImageClick(); });
    connect(MenuOptions, &QAction::triggered, this, [this] { MenuOptionsClick(); });
    // Exit goes through close(), so closeEvent's long-loop and confirmation checks apply.
    connect(MenuExit, &QAction::triggered, this, [this] { close(); });
    connect(MenuSelectAll, &QAction::triggered, this, [this] { MenuSelectAllClick(); });
    connect(MenuInvertselection, &QAction::triggered, this, [this] { MenuInvertselectionClick(); });
    connect(MenuToolbar, &QAction::triggered, this, [this](bool Checked) { ToolBar1->setVisible(Checked); });
    connect(MenuStatusbar, &QAction::triggered, this, [this](bool Checked) { StatusBar1->setVisible(Checked); });
    connect(MenuPreview, &QAction::triggered, this, [this](bool Checked) { SetPreviewShown(Checked); });
    connect(MenuLargeIcons, &QAction::triggered, this, [this] { SetListStyle(0); });
    connect(MenuSmallIcons, &QAction::triggered, this, [this] { SetListStyle(1); });
    connect(MenuList, &QAction::triggered, this, [this] { SetListStyle(2); });
    connect(MenuDetails, &QAction::triggered, this, [this] { SetListStyle(3); });
    // The numbers are the columns CompareItems receives as SortColumn: name 0, size 1, date 2,
    // type 4.
    connect(MenuSortByName, &QAction::triggered, this, [this] { SortBy(0); });
    connect(MenuSortBySize, &QAction::triggered, this, [this] { SortBy(1); });
    connect(MenuSortByDate, &QAction::triggered, this, [this] { SortBy(2); });
    connect(MenuSortByType, &QAction::triggered, this, [this] { SortBy(4); });
    connect(MenuSortDescending, &QAction::triggered, this, [this] { SortDirection(false); });
    connect(MenuSortAscending, &QAction::triggered, this, [this] { SortDirection(true); });
    connect(Stickcopy1, &QAction::triggered, this, [this] { Stickcopy1Click(); });
    connect(MenuHelpTopic, &QAction::triggered, this, [this] { MenuHelpTopicClick(); });
    connect(MenuWebSite, &QAction::triggered, this, [this] { MenuWebSiteClick(); });
    connect(MenuAbout, &QAction::triggered, this, [this] { MenuAboutClick(); });
    connect(MenuSaveTo, &QAction::triggered, this, [this] { SaveSelection(); });
    connect(PopupSave, &QAction::triggered, this, [this] { SaveSelection(); });
    connect(MenuFindLostData, &QAction::triggered, this, [this] { MenuFindLostDataClick(); });
    connect(MenuFind, &QAction::triggered, this, [this] { MenuFindClick(); });
    connect(MenuRename, &QAction::triggered, this, [this] { MenuRenameClick(); });
    connect(PopupRename, &QAction::triggered, this, [this] { MenuRenameClick(); });
    connect(MenuProperties, &QAction::triggered, this, [this] { MenuPropertiesClick(); });
    connect(PopupAttribute, &QAction::triggered, this, [this] { MenuPropertiesClick(); });
    // The View > Hex item and the popup's View Hex both open the viewer on page 1.
    connect(MenuViewAsText, &QAction::triggered, this, [this] { MenuViewAsHexClick(); });
    connect(PopupViewHex, &QAction::triggered, this, [this] { MenuViewAsHexClick(); });
}

void TMainForm::CreateToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setAccessibleName(QStringLiteral("Tool bar"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(Scaled(this, 24), Scaled(this, 24)));
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    auto Button = [&](const char* Name, const char* Caption, const char* Hint, const char* Icon) {
        QAction* A = NewItem(this, Name, Caption, Hint, Icon);
        ToolBar1->addAction(A);
        if (QWidget* W = ToolBar1->widgetForAction(A)) {
            W->setObjectName(QLatin1String(Name));
            W->setAccessibleName(QString::fromUtf8(Caption));
            // 53 x 52 buttons; a caption wider than that widens its button rather than being cut.
            W->setMinimumSize(Scaled(this, 53), Scaled(this, 52));
        }
        // Every button starts disabled; SetPageState turns on the ones that apply.
        A->setEnabled(false);
        return A;
    };
    ButtonOpenDrive = Button("ButtonOpenDrive", "Drive", "Select a drive", "drive");
    ToolBar1->addSeparator();
    ButtonSaveTo = Button("ButtonSaveTo", "Save", "Save", "save");
    ButtonFind = Button("ButtonFind", "Find", "Find", "find");
    ButtonFindLostData = Button("ButtonFindLostData", "Scan", "Scan for data lost by formatting or other damage", "scan");
    ToolBar1->addSeparator();
    ButtonParentDir = Button("ButtonParentDir", "Dir", "Up", "up");
    // The up button and the separator after it stay hidden, while UpdateStatusTexts still enables
    // or disables the button.
    ButtonParentDir->setVisible(false);
    ToolBar1->addSeparator()->setVisible(false);
    ButtonViewIcon = Button("ButtonViewIcon", "Icon", "Big Icon", "view-icons");
    ButtonViewSmallIcon = Button("ButtonViewSmallIcon", "Small Icon", "Small Icon", "view-small-icons");
    ButtonViewList = Button("ButtonViewList", "List", "List", "view-list");
    ButtonViewReport = Button("ButtonViewReport", "Report", "Report", "view-report");
    ToolBar1->addSeparator();
    ButtonHelp = Button("ButtonHelp", "Help", "Help", "help");

    connect(ButtonOpenDrive, &QAction::triggered, this, [this] { MenuDriveClick(); });
    connect(ButtonParentDir, &QAction::triggered, this, [this] { ButtonParentDirClick(); });
    // The view buttons set the style without touching the View menu's check marks.
    connect(ButtonViewIcon, &QAction::triggered, this, [this] { ListView1->SetViewStyle(FileListView::Style::Icon); });
    connect(ButtonViewSmallIcon, &QAction::triggered, this,
            [this] { ListView1->SetViewStyle(FileListView::Style::SmallIcon); });
    connect(ButtonViewList, &QAction::triggered, this, [this] { ListView1->SetViewStyle(FileListView::Style::List); });
    connect(ButtonViewReport, &QAction::triggered, this, [this] { ListView1->SetViewStyle(FileListView::Style::Report); });
    connect(ButtonHelp, &QAction::triggered, this, [this] { MenuHelpTopicClick(); });
    connect(ButtonSaveTo, &QAction::triggered, this, [this] { SaveSelection(); });
    connect(ButtonFind, &QAction::triggered, this, [this] { MenuFindClick(); });
    connect(ButtonFindLostData, &QAction::triggered, this, [this] { MenuFindLostDataClick(); });
}

// ---------------------------------------------------------------- page state and commands

void TMainForm::SetPageState(int State) {
    // State 1 is the empty page with no drive; any other value shows the browser.
    PageState = State;
    // Every item of the menus off, except the top-level ones and those directly inside
    // "&Help", "&View" and "Sort".
    const QList<QMenu*> Exempt = {MenuHelp->menu(), MenuView->menu(), MenuArrangeItems->menu()};
    std::function<void(QMenu*)> DisableIn = [&](QMenu* Menu) {
        for (QAction* A : Menu->actions()) {
            if (A->isSeparator())
                continue;
            // A submenu is walked separately, so an exemption covers only the exempt menu's own
            // items, not the items of a non-exempt submenu.
            if (!Exempt.contains(Menu))
                A->setEnabled(false);
            if (A->menu())
                DisableIn(A->menu());
        }
    };
    for (QAction* Top : menuBar()->actions())
        if (Top->menu())
            DisableIn(Top->menu());
    // The list's popup menu is disabled in the same way.
    DisableIn(PopupMenuBrowseFile);

    // Then the commands that always work are enabled again.
    for (QAction* A : {Stickcopy1, MenuExit, MenuDrive, MenuOpenImage, MenuViewAs, MenuOptions, ButtonOpenDrive,
                       ButtonHelp, ButtonViewList, ButtonViewIcon, ButtonViewSmallIcon, ButtonViewReport})
        A->setEnabled(true);

    if (State == 1) {
        Notebook1->setCurrentWidget(DummyPage);
    } else {
        Notebook1->setCurrentWidget(BrowserPage);
        // With a drive open, selection, search and scan commands come on; save, rename, attributes
        // and view wait for UpdateCommandStates.
        for (QAction* A : {MenuSelectAll, MenuInvertselection, MenuFindLostData, MenuFind, ButtonFind, ButtonFindLostData})
            A->setEnabled(true);
    }
}

bool TMainForm::ScanDevices() {
    // A close during the scan only cancels; the window closes once this returns.
    LongLoop Loop(*this);
    // Clearing the lists frees every drive: the browser lets go of the open one first.
    ForgetDrive();
    DeviceList->Clear();
    DriveList->Clear();
    // The volume table is made afresh, so a stick inserted since the last scan is seen.
    LoadSystemTables(ImagePaths);

    // The status dialog is set up and hidden before detection; DetectDevices receives it to report
    // progress and to check for cancellation.
    StatusDialog().Setup("s", "", "p...", "", "", false, false);
    StatusDialog().Hide();
    PumpMessages();
    DeviceList->DetectDevices(&StatusDialog());
    // After a cancel during device detection, no drive is looked for on any device.
    if (!StatusDialog().Cancelled) {
        StatusDialog().Setup("Scan", "", "Please wait...", "", "", false, false);
        for (int I = 0; I < DeviceList->Count(); ++I) {
            TDevice* Device = DeviceList->Items(I);
            StatusDialog().UpdateTexts("Scan", "on: " + Device->Description, "Please wait...", "", "");
            PumpMessages();
            // The pump lets a Cancel be handled between devices; a cancel stops before the next
            // device is read.
            if (StatusDialog().Cancelled)
                break;
            DriveList->DetectDrives(*Device);
        }
    }
    StatusDialog().Hide();
    // Devices that exist but are not readable are named, not silently left out.
    UnreadableNotice.clear();
    // Sources are joined with newlines, and an empty list leaves UnreadableNotice empty.
    for (const std::string& Line : UnreadableSources())
        UnreadableNotice += (UnreadableNotice.isEmpty() ? QString() : QStringLiteral("\n")) +
                            QString::fromStdString(Line);
    return !StatusDialog().Cancelled;
}

void TMainForm::MenuDriveClick() {
    // The flag drops before scanning, so a cancelled scan is not retried until DevicesChanged or a
    // new image sets it again.
    if (DevicesScanPending) {
        DevicesScanPending = false;
        if (!ScanDevices())
            return;
    }
    // A close asked for during the scan stops here, as does a missing drive dialog.
    if (CloseWanted || !RunDriveDialog)
        return;
    DriveChoice Choice;
    if (!RunDriveDialog(Choice))
        return;
    CurrentDrive = DriveList->Items(Choice.SelectedDrive);
    DriveGone = false;
    // No drive for the chosen index: nothing else changes. DriveGone has already been reset.
    if (!CurrentDrive)
        return;
    // The chosen FAT copy and the bad-cluster setting go on the drive before ResetBrowser builds
    // the tree from it.
    CurrentDrive->FATCopy = Choice.SelectedFATCopy;
    CurrentDrive->SkipBadClusters = Choice.SkipBadClusters;
    StatusBar3->SetPanelText(0, QStringLiteral("Please select a folder"));
    ShowDriveInStatusBar();
    std::string Name = CurrentDrive->Device ? CurrentDrive->Device->Description : std::string();
    Log("Select Drives: " + Name, 1);
    // State 2 switches to the browser page and enables its commands before the tree is built.
    SetPageState(2);
    ResetBrowser();
    // A volume mounted from its FAT32 backup boot sector says so until a folder is chosen.
    if (CurrentDrive->BootFromBackup())
        StatusBar2->SetPanelText(0, QStringLiteral("boot sector: backup at sector %1").arg(CurrentDrive->BootRecordSector));
    // Columns come from the drive type. The indicator shows column 0 ascending, as ResetBrowser
    // just set.
    ListView1->ClearColumns();
    CurrentDrive->SetupColumns(*ListView1);
    ShowSortIndicator();
}

void TMainForm::MenuOpenImageClick() {
    const QString Path = ChooseImageFile ? ChooseImageFile() : QString();
    if (Path.isEmpty())
        return;
    // Stored as an absolute path and added only once, so opening the same image twice lists it
    // once.
    const std::string File = QFileInfo(Path).absoluteFilePath().toStdString();
    if (std::find(ImagePaths.begin(), ImagePaths.end(), File) == ImagePaths.end())
        ImagePaths.push_back(File);
    // The image joins the volume table: detect again, then choose as Open Drive does.
    DevicesScanPending = true;
    MenuDriveClick();
}

void TMainForm::ForgetDrive() {
    // A new generation tells a search whose dialog is still waiting that its drive is gone.
    ++DriveGeneration;
    DriveGone = false;
    Preview->Clear();
    Thumbnails->Forget();
    // The list lets go of the drive's entries before anything of it is freed.
    ListView1->Clear();
    // With nothing open and no tree, the page state is left alone.
    if (!CurrentDrive && TreeView->topLevelItemCount() == 0)
        return;
    {
        QSignalBlocker Block(TreeView);
        TreeView->clear();
    }
    ListView1->Clear();
    CurrentNode = nullptr;
    AllFilesNode = DeletedFilesNode = LostFilesNode = SearchedFilesNode = nullptr;
    CurrentDrive = nullptr;
    StatusBar2->SetPanelText(0, QString());
    StatusBar3->SetPanelText(0, QString());
    ShowDriveInStatusBar();
    SetPageState(1);
}

// Marks the next Open Drive to scan again, then checks whether the open drive's source still
// exists. The drive panel is redrawn only when that answer changes.
void TMainForm::DevicesChanged() {
    DevicesScanPending = true;
    // -1 when no drive is open or its device is not listed; nothing more is done then.
    const int DeviceIndex = CurrentDrive && DeviceList ? DeviceList->IndexOf(CurrentDrive->Device) : -1;
    if (DeviceIndex < 0)
        return;
    const bool Gone = DriveSourceGone(DeviceList->Describe(DeviceIndex));
    if (Gone != DriveGone) {
        DriveGone = Gone;
        ShowDriveInStatusBar();
    }
}

void TMainForm::ShowDriveInStatusBar() {
    const int DeviceIndex =
        CurrentDrive && DeviceList ? DeviceList->IndexOf(CurrentDrive->Device) : -1;
    // Listeners learn whether a drive is shown in the panel.
    emit DriveShown(DeviceIndex >= 0);
    if (DeviceIndex < 0) {
        StatusBar1->SetPanelText(3, QString());
        StatusBar1->SetPanelToolTip(3, QString());
        return;
    }
    const DriveDescription& About = DeviceList->Describe(DeviceIndex);
    // A letter text L and a line T give "L  T"; an empty letter text gives T alone.
    std::string Line = About.LetterText();
    if (!Line.empty())
        Line += "  ";
    Line += About.Line();
    if (DriveGone) {
        StatusBar1->SetPanelText(3, QStringLiteral("Removed: %1").arg(EngineText(Line)));
        StatusBar1->SetPanelToolTip(3, QStringLiteral("The device was removed; its sectors can no longer be read.") +
                                           QStringLiteral("\n") + EngineText(About.Details()));
        return;
    }
    StatusBar1->SetPanelText(3, EngineText(Line));
    StatusBar1->SetPanelToolTip(3, EngineText(About.Details()));
}

void TMainForm::ResetBrowser() {
    // Bumps the generation as ForgetDrive does, so a search started against the old tree notices.
    ++DriveGeneration;
    Preview->Clear();
    Thumbnails->Forget();
    ListView1->Clear();
    // Each newly opened drive sorts by column 0, ascending.
    SortColumn = 0;
    SortAscending = true;
    {
        // Signals are blocked so that clearing and rebuilding fire no TreeViewChange on half-built
        // nodes.
        QSignalBlocker Block(TreeView);
        TreeView->clearSelection();
        TreeView->clear();
    }
    CurrentNode = nullptr;
    AllFilesNode = DeletedFilesNode = LostFilesNode = SearchedFilesNode = nullptr;
    TreeView->setToolTip(QString());
    if (CurrentDrive) {
        QSignalBlocker Block(TreeView);
        CurrentDrive->BuildTree(*TreeView);
        // No item is current, so the list stays empty until a folder is picked.
        TreeView->setCurrentItem(nullptr);
    }
    StatusBar2->SetPanelText(0, QString());
}

// The file-list font goes to the tree and both list views; the free function of the same name
// applies the rest of the options.
void TMainForm::ApplySettings() {
    ApplyFontRecord(TreeView, Options->FileListFont);
    ApplyFontRecord(ListView1->ReportView(), Options->FileListFont);
    ApplyFontRecord(ListView1->IconView(), Options->FileListFont);
    stickmend::ApplySettings(*Options);
}

void TMainForm::MenuOptionsClick() {
    // Only a confirmed dialog applies the options again and refills the list with them.
    if (RunSettingsDialog && RunSettingsDialog(*Options)) {
        ApplySettings();
        RefreshList();
    }
}

// Looks for HelpFileName in three folders relative to the executable, in this order. Returns the
// canonical path of the first regular file found, or an empty string.
QString TMainForm::HelpFilePath() {
    const QString Dir = QCoreApplication::applicationDirPath();
    for (const QString& Candidate : {Dir + QStringLiteral("/help/"), Dir + QStringLiteral("/../share/stickmend/help/"),
                                     Dir + QStringLiteral("/../../docs/help/")}) {
        QFileInfo Info(Candidate + QLatin1String(HelpFileName));
        if (Info.isFile())
            return Info.canonicalFilePath();
    }
    return {};
}

void TMainForm::MenuHelpTopicClick() {
    const QString Path = HelpFilePath();
    if (Path.isEmpty()) {
        ShowMessage("Help", std::string("The help file ") + HelpFileName + " was not found.", MessageIcon::Information);
        return;
    }
    // In a window of the program: no web browser is needed for the help.
    if (!HelpViewer) {
        HelpViewer = new HelpWindow(this);
        // Links in the help window use the same opener and fail when none is set.
        HelpViewer->OpenUrl = [this](const QUrl& Address) { return OpenUrl && OpenUrl(Address); };
    }
    HelpViewer->ShowPage(QUrl::fromLocalFile(Path));
    HelpViewer->show();
    HelpViewer->raise();
    HelpViewer->activateWindow();
}

void TMainForm::MenuWebSiteClick() {
    // The web site needs the desktop's browser; without one, the address is shown.
    const QUrl Site(Text(WebSite));
    if (!OpenUrl || !OpenUrl(Site))
        ShowMessage("WebSite",
                    "No web browser is set up on this desktop to open " + Site.toString().toStdString() +
                        ".\nCopy the address into a browser on another machine.",
                    MessageIcon::Information);
}

void TMainForm::MenuAboutClick() {
    if (ShowAbout)
        ShowAbout();
}

void TMainForm::Stickcopy1Click() {
    if (ShowStickcopy)
        ShowStickcopy();
}

// Indexes 0 to 3 map to Icon, SmallIcon, List and Report; callers pass only those four.
void TMainForm::SetListStyle(int Style) {
    static const FileListView::Style Styles[] = {FileListView::Style::Icon, FileListView::Style::SmallIcon,
                                                 FileListView::Style::List, FileListView::Style::Report};
    ListView1->SetViewStyle(Styles[Style]);
}

// ---------------------------------------------------------------- tree and list

void TMainForm::BeginListUpdate() { ++ListUpdateDepth; }

// Nested begin and end pairs from the list view hold UpdateStatusTexts back while the list fills.
// An unmatched end is ignored, so the depth never drops below 0.
void TMainForm::EndListUpdate() {
    if (ListUpdateDepth > 0)
        --ListUpdateDepth;
}

// True when Node is the deleted category or lies below it, walking up the parents. False for a
// null Node or while no deleted category exists.
bool TMainForm::DeletedMode(const BrowserTreeNode* Node) const {
    for (const BrowserTreeNode* N = Node; N && DeletedFilesNode; N = N->ParentNode())
        if (N == DeletedFilesNode)
            return true;
    return false;
}

void TMainForm::TreeViewChange(BrowserTreeNode*) {
    LongLoop Loop(*this);
    // Each call takes a ticket; a newer call raises TreeChangeCount while this one pumps.
    const int32_t Ticket = ++TreeChangeCount;
    const uint32_t Start = GetTickCount();
    // Superseded changes are swallowed: only the newest one, 100 ms after the last, fills.
    while (uint32_t(GetTickCount() - Start) <= 100 && TreeChangeCount <= Ticket && !CloseWanted)
        PumpMessages();
    if (TreeChangeCount != Ticket)
        return;
    // A close asked for during the wait skips the fill.
    if (!CloseWanted && TreeView->isVisible()) {
        if (BrowserTreeNode* Selected = TreeView->Selected()) {
            // A node without a directory empties the list.
            if (!Selected->Data) {
                ListView1->Clear();
            } else {
                Selected->Data->FillListView(*ListView1, DeletedMode(Selected));
                CurrentNode = Selected;
                UpdateStatusTexts();
            }
        }
    }
    // Reset once the newest change is done, so the next ticket starts again from 1.
    TreeChangeCount = 0;
}

void TMainForm::TreeViewClick() {
    BrowserTreeNode* Selected = TreeView->Selected();
    if (Selected && Selected != CurrentNode)
        TreeViewChange(Selected);
}

void TMainForm::TreeViewExpanded(BrowserTreeNode* Node) {
    if (!Node || !Node->Data)
        return;
    // The directory reads its subfolders into the tree now, told whether it lies under the deleted
    // category.
    Node->Data->ExpandNode(*TreeView, Node, DeletedMode(Node));
    if (!Node->Data->Expanded) {
        // The folder could not be read: the node stays collapsed; the next try reads again.
        QSignalBlocker Block(TreeView);
        TreeView->collapseItem(Node);
        return;
    }
    // Ordinary folders show image 1 while open. The deleted, lost and searched categories keep
    // their own images.
    if (Node != DeletedFilesNode && Node != LostFilesNode && Node != SearchedFilesNode)
        Node->SetImageIndex(1);
}

void TMainForm::TreeViewCollapsed(BrowserTreeNode* Node) {
    if (Node && Node->Data && Node != DeletedFilesNode && Node != LostFilesNode && Node != SearchedFilesNode)
        Node->SetImageIndex(0);
}

// Expands the current node, which reads its children, then moves CurrentNode to the child holding
// Directory. If none matches, CurrentNode stays.
void TMainForm::EnterChildFolder(TCustomDirectory* Directory) {
    if (!CurrentNode)
        return;
    TreeView->expandItem(CurrentNode);
    for (int I = 0; I < CurrentNode->childCount(); ++I) {
        auto* Child = BrowserTree::NodeOf(CurrentNode->child(I));
        if (Child && Child->Data == Directory) {
            CurrentNode = Child;
            return;
        }
    }
}

// Only the first selected item counts, and only when it is a directory; a file does nothing.
void TMainForm::OpenSelectedFolder() {
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    if (Selected.empty())
        return;
    auto* Directory = dynamic_cast<TCustomDirectory*>(Selected.front()->Data());
    if (!Directory)
        return;
    EnterChildFolder(Directory);
    // The list is filled from the directory even when no tree child matched, with the deleted flag
    // of CurrentNode as it now stands.
    Directory->FillListView(*ListView1, DeletedMode(CurrentNode));
    ListView1->ActiveView()->setFocus();
    UpdateStatusTexts();
}

void TMainForm::ListView1Click() {
    UpdateCommandStates();
    UpdateStatusTexts();
}

void TMainForm::ListView1DblClick() { OpenSelectedFolder(); }

void TMainForm::ButtonParentDirClick() {
    if (!CurrentNode)
        return;
    BrowserTreeNode* Parent = CurrentNode->ParentNode();
    if (!Parent)
        return;
    // A selection change: the tree change runs as well.
    TreeView->setCurrentItem(Parent);
    // A parent with a directory is listed and becomes CurrentNode; one without only gets the tree
    // selection.
    if (Parent->Data) {
        Parent->Data->FillListView(*ListView1, DeletedMode(Parent));
        ListView1->ActiveView()->setFocus();
        CurrentNode = Parent;
        UpdateStatusTexts();
    }
}

// Backspace goes up and Return or Enter opens the selected folder; any key then refreshes the
// command states and counts.
void TMainForm::ListKeyPressed(int Key) {
    if (Key == Qt::Key_Backspace)
        ButtonParentDirClick();
    else if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        OpenSelectedFolder();
    UpdateCommandStates();
    UpdateStatusTexts();
}

// Runs after the view has handled the press, so the popup opens with command states for the new
// selection.
void TMainForm::ListMousePressed(Qt::MouseButton Button, const QPoint& GlobalPos) {
    UpdateCommandStates();
    UpdateStatusTexts();
    if (Button == Qt::RightButton)
        PopupMenuBrowseFile->popup(GlobalPos);
}

// Items without nodes, or whose first item has no parent directory, compare equal. Otherwise that
// parent compares them by SortColumn, and the sign flips for descending: a result of -1 becomes 1.
int TMainForm::ListView1Compare(const ListItem& Item1, const ListItem& Item2) const {
    if (!Item1.Data() || !Item2.Data())
        return 0;
    TCustomDirectory* Parent = ParentOf(Item1.Data());
    if (!Parent)
        return 0;
    const int Result = Parent->CompareItems(Item1, Item2, SortColumn);
    return SortAscending ? Result : -Result;
}

void TMainForm::ShowSortIndicator() {
    QHeaderView* Header = ListView1->ReportView()->header();
    Header->setSortIndicatorShown(true);
    Header->setSortIndicator(SortColumn, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Clicking the sorted column again reverses the direction; a new column starts ascending.
void TMainForm::ListView1ColumnClick(int Column) {
    if (Column == SortColumn)
        SortAscending = !SortAscending;
    else
        SortAscending = true;
    SortColumn = Column;
    ListView1->SortItems();
    ShowSortIndicator();
}

// Keeps the current direction. SortDirection, below, keeps the current column.
void TMainForm::SortBy(int Column) {
    SortColumn = Column;
    ListView1->SortItems();
    ShowSortIndicator();
}

void TMainForm::SortDirection(bool Ascending) {
    SortAscending = Ascending;
    ListView1->SortItems();
    ShowSortIndicator();
}

void TMainForm::MenuSelectAllClick() {
    ListView1->SelectAll();
    UpdateCommandStates();
    UpdateStatusTexts();
}

void TMainForm::MenuInvertselectionClick() { ListView1->InvertSelection(); }

void TMainForm::SetPreviewShown(bool Shown) {
    MenuPreview->setChecked(Shown);
    if (Shown && Preview->isHidden()) {
        // The pane takes two fifths of the list's room.
        const int Room = Splitter2->width();
        Preview->show();
        // For example, Room 500 gives 300 to the list and 200 to the pane.
        Splitter2->setSizes({Room * 3 / 5, Room - Room * 3 / 5});
    } else if (!Shown) {
        Preview->hide();
    }
    // The option is saved only when it changes.
    if (Options && Options->ShowPreview != Shown) {
        Options->ShowPreview = Shown;
        Options->SaveViewValues();
    }
    UpdatePreview();
}

void TMainForm::UpdatePreview() {
    // A hidden pane is emptied once, so it holds no file while out of view.
    if (!Preview || !Preview->isVisible()) {
        if (Preview && Preview->Showing() != PreviewPane::Page::Nothing)
            Preview->Clear();
        return;
    }
    // Only a single selected file with a drive is previewed; no selection or several items clear
    // the pane.
    TCustomFile* File = SelectedFile();
    if (!File || !File->Drive) {
        Preview->Clear();
        return;
    }
    // FAT files by the FAT choice of their view, other volume types' by the choice the viewer
    // and the save preselect (fat/PreviewRead.h).
    auto* FATFile = dynamic_cast<TFATFile*>(File);
    auto* FATDrive = dynamic_cast<TFATdrive*>(File->Drive);
    const uint8_t Choice = FATFile && FATDrive ? PreviewRead::ViewChoice(*FATDrive, *FATFile, DeletedMode(CurrentNode))
                                               : PreviewRead::ViewChoice(*File->Drive, *File, DeletedMode(CurrentNode));
    // The size limit comes from the options, or the default when there are none.
    Preview->ShowFile(File, Choice, Options ? Options->PreviewLimit : TOptions::DefaultPreviewLimit);
}

void TMainForm::UpdateCommandStates() {
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    if (Selected.empty()) {
        for (QAction* A : {MenuSaveTo, PopupSave, ButtonSaveTo, MenuRename, MenuProperties, PopupRename,
                           PopupAttribute, MenuViewAsText, PopupViewHex})
            A->setEnabled(false);
        return;
    }
    for (QAction* A : {MenuSaveTo, PopupSave, ButtonSaveTo})
        A->setEnabled(true);
    // Rename and attributes need exactly one item; viewing also needs that item not to be a
    // directory.
    if (Selected.size() == 1) {
        for (QAction* A : {MenuRename, MenuProperties, PopupAttribute, PopupRename})
            A->setEnabled(true);
        TNode* Node = Selected.front()->Data();
        if (Node && !Node->IsDirectory()) {
            MenuViewAsText->setEnabled(true);
            PopupViewHex->setEnabled(true);
        }
    } else {
        for (QAction* A : {PopupAttribute, PopupRename, PopupViewHex, MenuRename, MenuProperties, MenuViewAsText})
            A->setEnabled(false);
    }
}

// ---------------------------------------------------------------- the drive's commands

bool TMainForm::ContentsEnabled() const { return centralWidget()->isEnabled() && menuBar()->isEnabled(); }

void TMainForm::SetContentsEnabled(bool Enabled) {
    // Not the window itself: its dialogs (folder chooser, questions, progress) are its
    // children and would be disabled with it.
    menuBar()->setEnabled(Enabled);
    ToolBar1->setEnabled(Enabled);
    centralWidget()->setEnabled(Enabled);
}

void TMainForm::WithContentsDisabled(const std::function<void()>& Work) {
    // Disabling the contents takes the keyboard focus from them; it goes back where it was, so
    // that the list keeps its selection (the tree, focused instead, would clear it).
    struct Enable {
        TMainForm& Form;
        QPointer<QWidget> Focused;
        ~Enable() {
            Form.SetContentsEnabled(true);
            // QPointer is null if the focused widget was deleted during the work.
            if (Focused && Focused->isEnabled() && Focused->isVisible())
                Focused->setFocus(Qt::OtherFocusReason);
        }
    } Guard{*this, QApplication::focusWidget()};
    LongLoop Loop(*this);
    SetContentsEnabled(false);
    // Exceptions from the work are shown, not passed on; both guards still run.
    try {
        Work();
    } catch (const std::exception& Error) {
        ShowMessage("Error", std::string("error: ") + Error.what(), MessageIcon::Error);
    }
}

namespace {

// Hands the engine's use of the folder chooser on to the real one, noting whether the user
// confirmed it: a save that wrote nothing (every question answered No) is still told.
class NotedChooser : public FolderChooser {
public:
    // Starts from the real chooser's path, folder and FAT choice, so the engine reads the same
    // values.
    explicit NotedChooser(FolderChooser& Real) : Real(Real) {
        SourcePath = Real.SourcePath;
        Folder = Real.Folder;
        FatChoice = Real.FatChoice;
    }
    // Copies the inputs to the real chooser, runs it and copies back what it chose; Confirmed
    // records its answer.
    bool Execute() override {
        Real.ComboBoxFAT = ComboBoxFAT;
        Real.SourcePath = SourcePath;
        Confirmed = Real.Execute();
        ComboBoxFAT = Real.ComboBoxFAT;
        FatChoice = Real.FatChoice;
        Folder = Real.Folder;
        return Confirmed;
    }
    bool Confirmed = false;

private:
    FolderChooser& Real;
};

} // namespace

void TMainForm::SaveSelection() {
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    // Does nothing without a selection, without a node on the first item, or without a chooser.
    if (Selected.empty() || !Selected.front()->Data() || !SaveChooser)
        return;
    TNode* First = Selected.front()->Data();
    TCustomDrive* Drive = nullptr;
    // The first selected item's node alone decides the drive used for the save.
    if (auto* File = dynamic_cast<TCustomFile*>(First))
        Drive = File->Drive;
    else if (auto* Dir = dynamic_cast<TCustomDirectory*>(First))
        Drive = Dir->Drive;
    if (!Drive)
        return;
    StatusDialog().Cancelled = false;
    // The chooser refuses a folder on the drive being recovered.
    const int DeviceIndex = DeviceList ? DeviceList->IndexOf(Drive->Device) : -1;
    SaveChooser->SourcePath = DeviceIndex >= 0 ? DeviceList->Describe(DeviceIndex).Path : std::string();
    // What was written, and where, is told once the save is over.
    SaveSummary Summary;
    // The summary is the drive's report only for this save; the previous report is put back
    // afterwards.
    SaveReport* Before = Drive->Report;
    Drive->Report = &Summary;
    NotedChooser Chooser(*SaveChooser);
    WithContentsDisabled([&] { Drive->SaveSelected(*ListView1, Chooser, StatusDialog()); });
    Drive->Report = Before;
    if (!Chooser.Confirmed) {
        // The folder chooser was cancelled: the first panel shows the counts again, not the
        // hint of the command that started the save.
        UpdateStatusTexts();
        return;
    }
    const std::string& Folder = SaveChooser->Folder;
    StatusBar1->SetPanelText(0, EngineText(Summary.StatusLine(Folder)));
    ShowSaveSummary(EngineText(Summary.MessageText(Folder)), EngineText(Folder));
}

void TMainForm::ShowSaveSummary(const QString& Text, const QString& Folder) {
    // Not modal: the list, its selection and Save stay at hand while the message is shown.
    if (!SaveSummaryBox) {
        SaveSummaryBox = new QMessageBox(this);
        SaveSummaryBox->setObjectName(QStringLiteral("SaveSummary"));
        SaveSummaryBox->setAccessibleName(QStringLiteral("Files saved"));
        SaveSummaryBox->setWindowTitle(QStringLiteral("Save"));
        SaveSummaryBox->setIcon(QMessageBox::Information);
        SaveSummaryBox->setTextFormat(Qt::PlainText);
        SaveSummaryBox->setWindowModality(Qt::NonModal);
        QPushButton* Open = SaveSummaryBox->addButton(QStringLiteral("Open folder"), QMessageBox::ActionRole);
        Open->setObjectName(QStringLiteral("ButtonOpenFolder"));
        Open->setAccessibleName(QStringLiteral("Open folder"));
        QPushButton* Ok = SaveSummaryBox->addButton(QMessageBox::Ok);
        Ok->setObjectName(QStringLiteral("ButtonOK"));
        Ok->setAccessibleName(QStringLiteral("OK"));
        SaveSummaryBox->setDefaultButton(Ok);
        SaveSummaryBox->setEscapeButton(Ok);
        // An action button would not close the box by itself.
        disconnect(Open, nullptr, SaveSummaryBox, nullptr);
        connect(Open, &QPushButton::clicked, this, [this] {
            SaveSummaryBox->hide();
            const QString Where = SaveSummaryBox->property("folder").toString();
            if (!OpenUrl || !OpenUrl(QUrl::fromLocalFile(Where)))
                ShowMessage("Save",
                            "No program to show folders is set up on this desktop.\nThe files are in " +
                                Where.toStdString() + ".",
                            MessageIcon::Information);
        });
    }
    // The folder rides on a property, so the Open handler, connected once, always opens the latest
    // save's folder.
    SaveSummaryBox->setProperty("folder", Folder);
    SaveSummaryBox->setText(Text);
    SaveSummaryBox->show();
    SaveSummaryBox->raise();
}

// True when the current node's directory, or the folder of the first list row with a node, is
// Directory or lies below it.
bool TMainForm::ListShowsPartOf(const TCustomDirectory* Directory) const {
    if (!Directory)
        return false;
    auto Within = [Directory](const TCustomDirectory* D) {
        for (; D; D = D->Parent)
            if (D == Directory)
                return true;
        return false;
    };
    if (CurrentNode && Within(CurrentNode->Data))
        return true;
    // The rows of one fill share their folder; a row's node is alive until the list lets go.
    for (int I = 0; I < ListView1->ItemCount(); ++I)
        if (TNode* Node = ListView1->Item(I)->Data())
            return Within(ParentOf(Node));
    return false;
}

// Empties the list only if it shows something in or under Directory, so the engine can free those
// entries; returns whether it did.
bool TMainForm::LetGoOfList(const TCustomDirectory* Directory) {
    if (!ListShowsPartOf(Directory))
        return false;
    ListView1->Clear();
    UpdateCommandStates();
    return true;
}

void TMainForm::ClearCategory(BrowserTreeNode* Node) {
    if (!Node)
        return;
    // The folder nodes below go: whatever pointed at one of them points at the category.
    auto Below = [Node](const QTreeWidgetItem* Item) {
        for (const QTreeWidgetItem* I = Item ? Item->parent() : nullptr; I; I = I->parent())
            if (I == Node)
                return true;
        return false;
    };
    QSignalBlocker Block(TreeView);
    // If the tree's current item is among the children being removed, the category becomes
    // current, with signals blocked so no list fill runs.
    if (Below(TreeView->currentItem()))
        TreeView->setCurrentItem(Node);
    if (Below(CurrentNode)) {
        // The list showed a folder whose node goes: it shows nothing until the category is
        // listed again.
        CurrentNode = Node;
        ListView1->Clear();
    }
    TreeView->collapseItem(Node);
    // The children are taken out and deleted. Resetting Expanded makes the next expand read the
    // directory again.
    qDeleteAll(Node->takeChildren());
    if (Node->Data)
        Node->Data->Expanded = 0;
}

// Marks whether the category can expand and collapses it quietly, then makes it current and
// expanded so that the list shows the fresh results.
void TMainForm::ShowCategory(BrowserTreeNode* Node, TCustomDirectory* Directory) {
    if (!Node)
        return;
    TreeView->SetHasChildren(Node, Directory && Directory->HasSubdirectories());
    {
        QSignalBlocker Block(TreeView);
        TreeView->collapseItem(Node);
    }
    TreeView->setFocus();
    if (TreeView->currentItem() == Node) {
        // Already selected: no selection change comes, so the list is refreshed here.
        TreeView->expandItem(Node);
        TreeViewChange(Node);
    } else {
        TreeView->setCurrentItem(Node); // the tree change lists the category
        TreeView->expandItem(Node);
    }
}

void TMainForm::MenuFindLostDataClick() {
    // Needs an open drive, its lost-files category and a cluster range.
    if (!CurrentDrive || !LostFilesNode || !ClusterRange)
        return;
    // The scan frees the category's entries: the list lets go of them first.
    LetGoOfList(CurrentDrive->LostFiles.get());
    ClearCategory(LostFilesNode);
    StatusDialog().Cancelled = false;
    WithContentsDisabled([&] { CurrentDrive->ScanLostData(StatusDialog(), *ClusterRange); });
    // Checked again after the scan, before the category is listed.
    if (CurrentDrive && LostFilesNode)
        ShowCategory(LostFilesNode, CurrentDrive->LostFiles.get());
}

void TMainForm::MenuFindClick() {
    if (!CurrentDrive || !SearchedFilesNode || !Finder)
        return;
    ClearCategory(SearchedFilesNode);
    TCustomDrive* Drive = CurrentDrive;
    // Captured so that a new device detection during the wait is noticed.
    const uint32_t Generation = DriveGeneration;
    bool Searched = false;
    bool Started = false;
    {
        // On leaving the block, the contents are enabled again only if the search started and so
        // disabled them.
        struct Enable {
            TMainForm& Form;
            bool& Disabled;
            ~Enable() {
                if (Disabled)
                    Form.SetContentsEnabled(true);
            }
        } Guard{*this, Started};
        // Declared after Guard, so the loop ends, and may queue a close, before the contents are
        // enabled.
        LongLoop Loop(*this);
        // While the dialog waits for a pattern the window stays usable. Once the search starts,
        // the old hits are freed and the walk reads and frees folders: the list lets go of the
        // hits and the window takes no input until the walk ends.
        SearchStart Dialog(*Finder, [&] {
            // The drives were detected again while the dialog waited: this one is gone.
            if (DriveGeneration != Generation)
                return false;
            Started = true;
            LetGoOfList(Drive->SearchedFiles.get());
            SetContentsEnabled(false);
            return true;
        });
        // FindFiles runs the dialog, the walk and the hits; it returns true when a search ran.
        Searched = Drive->FindFiles(Dialog);
    }
    // If the drive or its tree changed meanwhile, nothing here is shown.
    if (DriveGeneration != Generation || !CurrentDrive || !SearchedFilesNode)
        return;
    if (Searched) {
        ShowCategory(SearchedFilesNode, CurrentDrive->SearchedFiles.get());
    } else if (TreeView->currentItem() == SearchedFilesNode) {
        // No search: the earlier hits are still there, and the category lists them.
        TreeViewChange(SearchedFilesNode);
    }
}

// Acts only while the list itself has focus and the first selected item has a node. A confirmed
// attributes dialog refills that row from its node.
void TMainForm::MenuPropertiesClick() {
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    if (!ListView1->ActiveView()->hasFocus() || Selected.empty() || !Selected.front()->Data() || !RunAttributes)
        return;
    ListItem* Item = Selected.front();
    TNode* Node = Item->Data();
    if (!RunAttributes(*Node))
        return;
    if (auto* File = dynamic_cast<TCustomFile*>(Node))
        File->FillListItem(*Item);
    else if (auto* Dir = dynamic_cast<TCustomDirectory*>(Node))
        Dir->FillListItem(*Item);
    UpdateStatusTexts();
}

// The node of the single selected item when it is a file, otherwise null.
TCustomFile* TMainForm::SelectedFile() const {
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    if (Selected.size() != 1)
        return nullptr;
    return dynamic_cast<TCustomFile*>(Selected.front()->Data());
}

// The number is the page index handed to RunViewer.
void TMainForm::MenuViewAsTextClick() { ViewSelected(0); }

void TMainForm::MenuViewAsHexClick() { ViewSelected(1); }

void TMainForm::ViewSelected(int Page) {
    TCustomFile* File = SelectedFile();
    if (!File || !RunViewer)
        return;
    // The deleted flag comes from the tree's selected node, not from CurrentNode.
    RunViewer(*File, DeletedMode(TreeView->Selected()), Page);
    // A found picture that the scan left "not decoded" is decoded once it has been viewed:
    // its row says good or bad from then on.
    TCustomDrive* Drive = File->Drive;
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    // The row is refilled only if the same file is still the single selection after the viewer
    // returns.
    if (Drive && Drive->DecodeFoundPicture(*File) && Selected.size() == 1 && Selected.front()->Data() == File) {
        File->FillListItem(*Selected.front());
        UpdateStatusTexts();
    }
}

// Edits in the list when it has focus and an item could be edited; otherwise, if the tree has
// focus, its selected node is edited.
void TMainForm::MenuRenameClick() {
    if (ListView1->ActiveView()->hasFocus() && ListView1->EditFirstSelected())
        return;
    if (TreeView->hasFocus())
        TreeView->EditSelected();
}

void TMainForm::UpdateStatusTexts() {
    // Skipped while the list is being filled (ListUpdateDepth above 0).
    if (ListUpdateDepth > 0)
        return;
    TCustomDirectory* Directory = CurrentNode ? CurrentNode->Data : nullptr;
    if (Directory) {
        const std::string Path = ShortenPath(Directory->GetPath(nullptr), 15);
        QString Line = QStringLiteral("Directory: %1").arg(QString::fromStdString(BytesToDisplayText(Path)));
        // A filtered list says so, with the filter in words.
        if (FilterBar1->Filter().Active())
            Line += QStringLiteral("  (filter: %1)").arg(QString::fromStdString(FilterBar1->Filter().Describe()));
        StatusBar2->SetPanelText(0, Line);
    }
    const std::vector<ListItem*> Selected = ListView1->SelectedItems();
    // Only FAT file sizes are summed, into a 32-bit value; other node types add nothing.
    uint32_t Sum = 0;
    if (Selected.empty()) {
        const int Count = ListView1->ItemCount();
        for (int I = 0; I < Count; ++I)
            if (auto* File = dynamic_cast<TFATFile*>(ListView1->Item(I)->Data()))
                Sum += File->Size;
        StatusBar1->SetPanelText(0, Format("%d File(s)", Count));
    } else {
        for (ListItem* Item : Selected)
            if (auto* File = dynamic_cast<TFATFile*>(Item->Data()))
                Sum += File->Size;
        StatusBar1->SetPanelText(0, Format("%d Selected File(s)", static_cast<long long>(Selected.size())));
    }
    // For example, files of 1000, 2000 and 3000 bytes sum to 6000, shown as "5 KB" by integer
    // division.
    StatusBar1->SetPanelText(1, Format("%d KB", Sum / 1024));
    // The up button follows whether the shown directory has a parent.
    ParentDirEnabled = Directory && Directory->Parent;
    ButtonParentDir->setEnabled(ParentDirEnabled);
}

// Refills from the current node's directory and updates the counts; does nothing without one.
void TMainForm::RefreshList() {
    if (CurrentNode && CurrentNode->Data) {
        CurrentNode->Data->FillListView(*ListView1, DeletedMode(CurrentNode));
        UpdateStatusTexts();
    }
}

// ---------------------------------------------------------------- window events

void TMainForm::closeEvent(QCloseEvent* Event) {
    if (LongLoopRunning()) {
        // Never free what a running loop uses: cancel it; the window closes when it returned.
        CloseWanted = true;
        // Setting Cancelled asks the running work to stop at its next check.
        StatusDialog().Cancelled = true;
        Event->ignore();
        return;
    }
    // Declining the confirmation keeps the window open.
    if (ConfirmQuit && !ConfirmQuit()) {
        Event->ignore();
        return;
    }
    Log("application closed", 1);
    Event->accept();
    QCoreApplication::quit();
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    // The first panel takes two fifths of what the two fixed ones leave; the drive's panel
    // takes the rest of the bar.
    if (StatusBar1) {
        // For example, a width of 1000 at scale 1 leaves Free at 600, and the first panel gets
        // 240.
        const int Free = width() - Scaled(this, 400);
        StatusBar1->SetPanelWidth(0, Free * 2 / 5);
        StatusBar1->SetPanelWidth(3, width());
    }
}

bool TMainForm::event(QEvent* Event) {
    switch (Event->type()) {
    case QEvent::StatusTip: {
        // The hint of the command under the pointer goes to the first panel (the part after
        // a "|" when there is one); leaving a command keeps the text until the next count.
        QString Tip = static_cast<QStatusTipEvent*>(Event)->tip();
        if (!Tip.isEmpty()) {
            // For example, "Open|Select a drive" shows "Select a drive".
            const qsizetype Bar = Tip.indexOf(QLatin1Char('|'));
            StatusBar1->SetPanelText(0, Bar < 0 ? Tip : Tip.mid(Bar + 1));
        }
        return true;
    }
    // Only the first activation gives the window the focus.
    case QEvent::WindowActivate:
        if (!Activated) {
            Activated = true;
            setFocus();
        }
        break;
    default:
        break;
    }
    return QMainWindow::event(Event);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == TreeView) {
        // The event still goes on to the tree after the list's selection is cleared.
        if (Event->type() == QEvent::FocusIn)
            ListView1->ClearSelection();
        return false;
    }
    auto* Report = ListView1->ReportView();
    auto* Icons = ListView1->IconView();
    if (Watched == Report || Watched == Icons) {
        if (Event->type() == QEvent::KeyPress) {
            auto* Key = static_cast<QKeyEvent*>(Event);
            const int Code = Key->key();
            // These keys are taken over, so the views never see them.
            if (Code == Qt::Key_Backspace || Code == Qt::Key_Return || Code == Qt::Key_Enter) {
                ListKeyPressed(Code);
                return true;
            }
            // The view moves its selection first; the counts follow.
            QTimer::singleShot(0, this, [this, Code] { ListKeyPressed(Code); });
        }
        return false;
    }
    if (Watched == Report->viewport() || Watched == Icons->viewport()) {
        if (Event->type() == QEvent::MouseButtonPress) {
            auto* Mouse = static_cast<QMouseEvent*>(Event);
            const Qt::MouseButton Button = Mouse->button();
            const QPoint Global = Mouse->globalPosition().toPoint();
            // After the view has taken the press (and changed its selection).
            QTimer::singleShot(0, this, [this, Button, Global] { ListMousePressed(Button, Global); });
        }
        return false;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

} // namespace stickmend
