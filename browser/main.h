#pragma once
#include "sector/TStatusDialog.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMessageBox;
class QStackedWidget;
class QSplitter;
class QTimer;
class QToolBar;

namespace stickmend {

class BrowserTree;
class HelpWindow;
class BrowserTreeNode;
class FileListView;
class FilterBar;
class PreviewPane;
class ThumbnailLoader;
class ListItem;
class PanelStatusBar;
class TCustomDirectory;
class TCustomDrive;
class TDeviceList;
class TDriveList;
class TOptions;
class TNode;
class TFATFile;
class TCustomFile;
class FolderChooser;
class ClusterDialog;
class FindDialog;

// The main window: the settings, the device and drive lists, and one opened drive shown as a
// folder tree beside a file list, with the menus, the tool bar and the three status bars.
// Every command becomes a call on the drive, a dialog or a view operation.
//
// The dialogs are reached through the Run... members, which the program fills with the real
// windows (stickmend.cpp) and the tests with scripts.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* Caption = "Stickmend 1.3.15";
    static constexpr const char* WebSite = "https://stickmend.example.org/";
    static constexpr const char* HelpFileName = "Stickmendhelp.html";

    explicit TMainForm(QWidget* Parent = nullptr);
    ~TMainForm() override;

    // ---- fields of the window
    bool DevicesScanPending = true;
    BrowserTreeNode* CurrentNode = nullptr;
    bool Activated = false;
    int32_t TreeChangeCount = 0;
    int32_t ListUpdateDepth = 0;
    int32_t SortColumn = 0;
    bool SortAscending = false;
    std::unique_ptr<TDeviceList> DeviceList;
    std::unique_ptr<TDriveList> DriveList;
    TCustomDrive* CurrentDrive = nullptr; // belongs to DriveList
    BrowserTreeNode* AllFilesNode = nullptr;
    BrowserTreeNode* DeletedFilesNode = nullptr;
    BrowserTreeNode* LostFilesNode = nullptr;
    BrowserTreeNode* SearchedFilesNode = nullptr;
    std::unique_ptr<TOptions> Options;
    int32_t PageState = 0;
    // The progress model that every long operation shares: the progress window's, once
    // SetStatusDialog gave it; until then one of the window's own that nobody shows.
    TStatusDialog& StatusDialog() { return *Progress; }
    void SetStatusDialog(TStatusDialog* Model) { Progress = Model ? Model : &OwnProgress; }
    // Sources that exist but could not be read at the last device scan, one per line
    // (empty when there are none), for the drive dialog to show.
    QString UnreadableNotice;
    // Image files and block devices that join the volume table at every device scan
    // (the command line's arguments and "Open Image...").
    std::vector<std::string> ImagePaths;
    // Whether "Up" would work: the state of the (hidden) "Dir" button, which a hidden action
    // cannot report itself.
    bool ParentDirEnabled = false;

    // ---- what the window holds
    QToolBar* ToolBar1 = nullptr;
    PanelStatusBar* StatusBar1 = nullptr; // bottom: hint or counts, size, web site
    // The message after a save (created by the first save), for the tests.
    QMessageBox* SaveSummaryBox = nullptr;
    // The help page's window (created by the first Help), for the tests.
    HelpWindow* HelpViewer = nullptr;
    PanelStatusBar* StatusBar2 = nullptr; // above the list: the folder
    PanelStatusBar* StatusBar3 = nullptr; // above the tree
    QStackedWidget* Notebook1 = nullptr;
    QWidget* BrowserPage = nullptr;
    QWidget* DummyPage = nullptr;
    QSplitter* Splitter1 = nullptr;
    QSplitter* Splitter2 = nullptr; // the list and the preview pane
    BrowserTree* TreeView = nullptr;
    FileListView* ListView1 = nullptr;
    // Above the list: which files it shows (and Select All and a save of a folder see).
    FilterBar* FilterBar1 = nullptr;
    // Beside the list (View > Preview): the selected file as a save would write it.
    PreviewPane* Preview = nullptr;
    // The pictures' thumbnails in the icon views.
    ThumbnailLoader* Thumbnails = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenuBrowseFile = nullptr;

    QAction *ButtonOpenDrive, *ButtonSaveTo, *ButtonFind, *ButtonFindLostData, *ButtonParentDir,
        *ButtonViewIcon, *ButtonViewSmallIcon, *ButtonViewList, *ButtonViewReport, *ButtonHelp;
    QAction *MenuObject, *MenuDrive, *MenuOpenImage, *MenuSaveTo, *MenuFindLostData, *MenuFind,
        *MenuRename, *MenuProperties, *MenuViewAs, *MenuViewAsText, *MenuOptions, *MenuExit;
    QAction *MenuEdit, *MenuSelectAll, *MenuInvertselection;
    QAction* MenuPreview = nullptr;
    QAction *MenuView, *MenuToolbar, *MenuStatusbar, *MenuLargeIcons, *MenuSmallIcons, *MenuList,
        *MenuDetails, *MenuArrangeItems, *MenuSortByName, *MenuSortByDate, *MenuSortBySize,
        *MenuSortByType, *MenuSortDescending, *MenuSortAscending;
    QAction *ool1, *Stickcopy1, *CheckandFix;
    QAction *MenuHelp, *MenuHelpTopic, *MenuWebSite, *MenuAbout;
    QAction *PopupSave, *PopupAttribute, *PopupRename, *PopupViewHex;

    // ---- the dialogs, as Open Drive and the other commands call them
    struct DriveChoice {
        uint8_t SelectedDrive = 0;
        uint8_t SelectedFATCopy = 0;
        bool SkipBadClusters = true;
    };
    // The drive dialog: true with the choice filled when the user confirmed.
    std::function<bool(DriveChoice& Choice)> RunDriveDialog;
    // The settings dialog (EditSettings): true when closed with OK and copied into Options.
    std::function<bool(TOptions& Settings)> RunSettingsDialog;
    // The file chooser of "Open Image..."; an empty path cancels.
    std::function<QString()> ChooseImageFile;
    // Opens an address with the desktop (help file, web site); false when it could not.
    std::function<bool(const QUrl& Address)> OpenUrl;
    // The about box and the imaging tool window.
    std::function<void()> ShowAbout;
    std::function<void()> ShowStickcopy;
    // Asked before the program quits (an image still being made); false keeps it running.
    std::function<bool()> ConfirmQuit;
    // The dialogs of the drive's commands: Save's folder chooser, the scan's cluster range
    // and the find dialog (none: the command does nothing).
    FolderChooser* SaveChooser = nullptr;
    ClusterDialog* ClusterRange = nullptr;
    FindDialog* Finder = nullptr;
    // "Attribute" on a list item's node: true when the node changed (its row is rewritten).
    std::function<bool(TNode& Object)> RunAttributes;
    // The viewer over one file: the FAT choice, then the file on the text (0) or hex (1) page.
    std::function<void(const TCustomFile& File, bool UnderDeletedFiles, int Page)> RunViewer;

    // ---- operations
    void SetPageState(int State);
    // Detects the devices and the drives on them again, with the image files of ImagePaths
    // in the volume table. False when cancelled.
    bool ScanDevices();
    // Devices were plugged in or pulled out: the next Open Drive detects again, and the open
    // drive, when its source is gone, is marked so in the status bar (its reads end with the
    // read-error prompt).
    void DevicesChanged();
    // The open drive's source was pulled out.
    bool DriveGone = false;
    void ApplySettings();
    void BeginListUpdate();
    void EndListUpdate();
    void UpdateStatusTexts();
    void UpdateCommandStates();
    void RefreshList();
    bool DeletedMode(const BrowserTreeNode* Node) const;
    void EnterChildFolder(TCustomDirectory* Directory);
    // The path of the help file shipped with the program; empty when it is not found.
    static QString HelpFilePath();

    // ---- commands and handlers
    void MenuDriveClick();
    void MenuOpenImageClick();
    void MenuOptionsClick();
    void MenuHelpTopicClick();
    void MenuWebSiteClick();
    void MenuAboutClick();
    void Stickcopy1Click();
    void TreeViewChange(BrowserTreeNode* Node);
    void TreeViewClick();
    void ListView1Click();
    void ListView1DblClick();
    void ButtonParentDirClick();
    void ListView1ColumnClick(int Column);
    void SortBy(int Column);
    void SortDirection(bool Ascending);
    int ListView1Compare(const ListItem& Item1, const ListItem& Item2) const;
    void MenuSelectAllClick();
    // The drive's commands.
    void SaveSelection();
    void MenuFindLostDataClick();
    void MenuFindClick();
    void MenuPropertiesClick();
    void MenuRenameClick();
    void MenuViewAsTextClick();
    void MenuViewAsHexClick();
    // Shows the selected file on the viewer's page Page (0 text, 1 hex).
    void ViewSelected(int Page);
    // Whether the window's contents (menus, tool bar, tree and list) take input; off while
    // a save or a scan runs, so only its progress window and its questions can be used.
    bool ContentsEnabled() const;
    void MenuInvertselectionClick();
    // View > Preview: shows or hides the preview pane and remembers the choice.
    void SetPreviewShown(bool Shown);
    // The preview follows the list's selection (one file: shown; else empty).
    void UpdatePreview();

    // True while a long loop (device detection, a tree change's wait, ...) runs inside a
    // command; a close during it cancels the loop and takes effect when the loop returned.
    bool LongLoopRunning() const { return LongLoopDepth > 0; }
    bool CloseRequested() const { return CloseWanted; }

    // Marks a long loop for its lifetime.
    class LongLoop {
    public:
        explicit LongLoop(TMainForm& Form);
        ~LongLoop();
        LongLoop(const LongLoop&) = delete;
        LongLoop& operator=(const LongLoop&) = delete;

    private:
        TMainForm& Owner;
    };

signals:
    // A drive is shown in the main window (Open true), or none any more: while one is, the
    // device service watches for its source going away.
    void DriveShown(bool Open);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateMenus();
    void CreateToolBar();
    void CreatePages();
    void ResetBrowser();
    // Empties tree and list and forgets the drive (its object is about to be freed).
    void ForgetDrive();
    // The open drive (letter, source, size, file system, label) in the status bar's last
    // panel, whole in its tooltip; empty without a drive.
    void ShowDriveInStatusBar();
    // After a save: what was written and where, with "Open folder"; one box, reused.
    void ShowSaveSummary(const QString& Text, const QString& Folder);
    void OpenSelectedFolder();
    void TreeViewExpanded(BrowserTreeNode* Node);
    void TreeViewCollapsed(BrowserTreeNode* Node);
    void ListKeyPressed(int Key);
    void ListMousePressed(Qt::MouseButton Button, const QPoint& GlobalPos);
    void SetListStyle(int Style);
    void ShowSortIndicator();
    // Empties a category node (the engine's flag follows: the next expand adds the folders
    // again), gives it an expand button when its folder has subfolders, selects it, expands
    // it one level and lists it.
    void ShowCategory(BrowserTreeNode* Node, TCustomDirectory* Directory);
    // Nodes below a category node go; the tree's current item and CurrentNode move to the
    // category node when they were among them (the list, which showed that folder, is emptied).
    void ClearCategory(BrowserTreeNode* Node);
    // Whether the list shows Directory or a folder below it.
    bool ListShowsPartOf(const TCustomDirectory* Directory) const;
    // Empties the list when it shows Directory or a folder below it (whose entries are about
    // to be freed); true when it did.
    bool LetGoOfList(const TCustomDirectory* Directory);
    void SetContentsEnabled(bool Enabled);
    // Runs Work with the window's contents disabled and enables them again however it ends.
    void WithContentsDisabled(const std::function<void()>& Work);
    // The file of the only selected list item, or none.
    TCustomFile* SelectedFile() const;

    TStatusDialog OwnProgress;
    TStatusDialog* Progress = &OwnProgress;
    int LongLoopDepth = 0;
    // Counts the drives opened and let go, so a command that waited in a dialog can tell that
    // its drive is no longer the one shown.
    uint32_t DriveGeneration = 0;
    bool CloseWanted = false;
    QActionGroup* ViewStyleGroup = nullptr;
};

} // namespace stickmend
