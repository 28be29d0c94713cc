#pragma once
#include "ui/FolderChooser.h"

#include <QDialog>
#include <QElapsedTimer>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace stickmend {

// "Select a Folder to Save Files": the folder that recovered files are saved into. A
// folder tree (the file system from "/") with an editable combo box above it that holds the
// chosen folder and the folders above it, and a label with the chosen path. A path typed
// into the combo is followed by the tree as soon as it names a folder; typing in the tree
// finds a folder among those of the folder shown. OK refuses, with the reason, a folder that
// does not exist, one inside a system folder, and one on a file system mounted from the
// source (TargetFolderRefusal). The FAT list is filled by the caller through
// FolderChooser::ComboBoxFAT and stays hidden. Created once; it reopens on the folder chosen
// last (the home folder before the first use).
class TDirSelectDialog : public QDialog, public FolderChooser {
    Q_OBJECT
public:
    explicit TDirSelectDialog(QWidget* Parent = nullptr);

    // Modal. OK: FatChoice := the FAT list's index, Folder := the chosen folder, true.
    // Cancel or the close box: false, both unchanged.
    bool Execute() override;

    // Makes Path the chosen folder: selected in the tree, shown in the combo and the label.
    void SetFolder(const QString& Path);
    // The folder chosen now (absolute, without a trailing "/" except for "/" itself).
    QString CurrentFolder() const { return Current; }

    QComboBox* ComboFolder;
    QTreeView* ShellTree;
    QLabel* Label1;
    QLabel* LabelPath;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLabel* LabelFormat;
    QComboBox* ComboBoxFATList;

protected:
    void showEvent(QShowEvent* Event) override;
    void accept() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The combo's text was typed: the tree follows when it names a folder.
    void FolderTyped(const QString& Text);
    // Type-to-find in the tree: the next folder whose name starts with what was typed, among
    // the subfolders of the current folder when it is expanded, else among its siblings.
    bool FindTyped(const QString& Text);
    void ScrollToCurrent();
    void TreeSelectionChanged();
    void ComboFolderActivated(int Index);
    void FillFolderCombo();
    void UpdatePathLabel();

    QFileSystemModel* Model;
    QString Current;
    QElapsedTimer Settling;
    bool Typing = false;      // the tree follows the combo's text; the text stays as typed
    QString Typed;            // type-to-find so far
    QElapsedTimer TypedAt;
};

} // namespace stickmend
