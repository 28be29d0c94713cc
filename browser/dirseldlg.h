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
// folder tree (the file system from "/") with a combo box above it that holds the chosen
// folder and the folders above it, and a label with the chosen path. The FAT list is filled by
// the caller through FolderChooser::ComboBoxFAT and stays hidden. Created once; it reopens on
// the folder chosen last (the home folder before the first use).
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

private:
    void ScrollToCurrent();
    void TreeSelectionChanged();
    void ComboFolderActivated(int Index);
    void FillFolderCombo();
    void UpdatePathLabel();

    QFileSystemModel* Model;
    QString Current;
    QElapsedTimer Settling;
};

} // namespace stickmend
