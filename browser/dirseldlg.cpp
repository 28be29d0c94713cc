/*
 * Lets the user pick the folder that recovered files are saved into, through a folders-only
 * QFileSystemModel shown in a tree, an editable combo box and a path label. Every route (Execute,
 * a combo pick, typed text, OK) goes through SetFolder, which selects the tree index;
 * TreeSelectionChanged then stores the normalized path in Current and refills the combo and the
 * label. The Typing flag keeps the combo's text as typed while the tree follows it, and the
 * Settling timer opens a short window in which background loads keep the chosen folder centered.
 * accept checks the typed path and TargetFolderRefusal before closing, and Execute then copies
 * Current and the FAT list's index into Folder and FatChoice.
 */
#include "browser/dirseldlg.h"

#include "browser/DialogMetrics.h"
#include "devices/TargetFolderCheck.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace stickmend {

namespace {
// Removes a trailing "/" except from the root, and resolves "." and "..".
QString Normal(const QString& Path) { return QDir::cleanPath(QDir(Path).absolutePath()); }
} // namespace

TDirSelectDialog::TDirSelectDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("DirSelectDialog"));
    setWindowTitle(QStringLiteral("Select a Folder to Save Files"));
    setAccessibleName(QStringLiteral("Select a folder to save files"));
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    FixDesignSize(this, 360, 270);

    ComboFolder = new QComboBox(this);
    ComboFolder->setObjectName(QStringLiteral("ShellComboBox1"));
    ComboFolder->setAccessibleName(QStringLiteral("Folder"));
    ComboFolder->setMaxVisibleItems(8);
    // A path can be typed (or pasted) as well as picked.
    ComboFolder->setEditable(true);
    ComboFolder->setInsertPolicy(QComboBox::NoInsert);
    ComboFolder->lineEdit()->setObjectName(QStringLiteral("ShellComboBox1Edit"));
    ComboFolder->lineEdit()->setAccessibleName(QStringLiteral("Folder path"));
    PlaceDesign(ComboFolder, 8, 8, 257, 23);

    Model = new QFileSystemModel(this);
    // Only directories (and drives) appear, without "." and "..", so the tree never lists files.
    Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    Model->setRootPath(QStringLiteral("/"));
    ShellTree = new QTreeView(this);
    ShellTree->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTree->setAccessibleName(QStringLiteral("Folders"));
    ShellTree->setModel(Model);
    // Column 0 holds the name; the model's other columns are hidden so the tree shows names alone.
    for (int Column = 1; Column < Model->columnCount(); ++Column)
        ShellTree->hideColumn(Column);
    ShellTree->setHeaderHidden(true);
    ShellTree->setIndentation(Scaled(this, 19));
    ShellTree->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlaceDesign(ShellTree, 8, 36, 257, 178);

    Label1 = new QLabel(QStringLiteral("Directory:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(QStringLiteral("Directory:"));
    PlaceDesign(Label1, 8, 220, 257, 15);
    LabelPath = new QLabel(this);
    LabelPath->setObjectName(QStringLiteral("LabelPath"));
    LabelPath->setAccessibleName(QStringLiteral("Chosen folder"));
    LabelPath->setWordWrap(true);
    LabelPath->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelPath->setTextFormat(Qt::PlainText);
    PlaceDesign(LabelPath, 8, 236, 257, 30);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setAccessibleName(QStringLiteral("OK"));
    OKBtn->setDefault(true);
    PlaceDesign(OKBtn, 275, 8, 77, 25);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    PlaceDesign(CancelBtn, 275, 40, 77, 25);
    LabelFormat = new QLabel(QStringLiteral("Save format:"), this);
    LabelFormat->setObjectName(QStringLiteral("Label2"));
    LabelFormat->setAccessibleName(QStringLiteral("Save format:"));
    PlaceDesign(LabelFormat, 275, 120, 77, 15);
    LabelFormat->hide();
    ComboBoxFATList = new QComboBox(this);
    ComboBoxFATList->setObjectName(QStringLiteral("ComboBoxFAT"));
    ComboBoxFATList->setAccessibleName(QStringLiteral("Save format"));
    PlaceDesign(ComboBoxFATList, 275, 138, 77, 23);
    ComboBoxFATList->hide();

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ShellTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TDirSelectDialog::TreeSelectionChanged);
    connect(ComboFolder, &QComboBox::activated, this, &TDirSelectDialog::ComboFolderActivated);
    connect(ComboFolder->lineEdit(), &QLineEdit::textEdited, this, &TDirSelectDialog::FolderTyped);
    // Key presses in the tree reach eventFilter first, which turns typed letters into
    // type-to-find.
    ShellTree->installEventFilter(this);
    // Folders are read and sorted in the background: keep the chosen one in sight while the
    // folders above it fill, for a moment after it was chosen (later the user scrolls).
    auto Follow = [this] {
        // Settling is restarted by showEvent and SetFolder; after 2000 ms a load no longer
        // scrolls, so the user's own scrolling is kept. The zero-delay timer waits until the view
        // has placed the new rows.
        if (Settling.isValid() && Settling.elapsed() < 2000)
            QTimer::singleShot(0, this, &TDirSelectDialog::ScrollToCurrent);
    };
    connect(Model, &QFileSystemModel::directoryLoaded, this, Follow);
    connect(Model, &QFileSystemModel::rowsInserted, this, Follow);
    connect(Model, &QFileSystemModel::layoutChanged, this, Follow);
}

void TDirSelectDialog::ScrollToCurrent() {
    if (ShellTree->currentIndex().isValid())
        ShellTree->scrollTo(ShellTree->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void TDirSelectDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    Settling.start();
    // Deferred so the scroll happens after the dialog has been laid out.
    QTimer::singleShot(0, this, &TDirSelectDialog::ScrollToCurrent);
}

void TDirSelectDialog::SetFolder(const QString& Path) {
    const QModelIndex Index = Model->index(Normal(Path));
    // A path the model cannot resolve leaves the tree, Current, the combo and the label as they
    // were.
    if (!Index.isValid())
        return;
    ShellTree->setCurrentIndex(Index);
    ShellTree->scrollTo(Index);
    // Restarted here so the loads that the expand below starts keep this folder in view.
    Settling.start();
    ShellTree->expand(Index);
    // setCurrentIndex reports nothing when the index was current already.
    if (Current != Normal(Path))
        TreeSelectionChanged();
}

void TDirSelectDialog::TreeSelectionChanged() {
    const QModelIndex Index = ShellTree->currentIndex();
    if (!Index.isValid())
        return;
    Current = Normal(Model->filePath(Index));
    // While Typing, only the label follows; refilling the combo would overwrite the text being
    // typed.
    if (Typing) {
        // "/home/u" shows as "/home/u/", while "/" stays "/"; at most 255 characters are shown.
        LabelPath->setText((Current.endsWith(QLatin1Char('/')) ? Current : Current + QLatin1Char('/')).left(255));
        return;
    }
    FillFolderCombo();
    UpdatePathLabel();
}

void TDirSelectDialog::FolderTyped(const QString& Text) {
    const QString Path = Text.trimmed();
    // A partial path such as "/ho" is ignored until it names an existing folder.
    if (Path.isEmpty() || !QDir::isAbsolutePath(Path) || !QFileInfo(Path).isDir())
        return;
    // The tree does not go into a system folder (OK refuses it anyway; /proc alone holds
    // thousands of entries to read).
    if (!TargetFolderRefusal(Path.toStdString(), std::string()).empty())
        return;
    // Set around SetFolder, which calls TreeSelectionChanged synchronously, so that call sees it.
    Typing = true;
    SetFolder(Path);
    Typing = false;
}

bool TDirSelectDialog::FindTyped(const QString& Text) {
    const QModelIndex Current = ShellTree->currentIndex();
    if (!Current.isValid())
        return false;
    // Keys within the platform's keyboard input interval build one prefix; a longer pause starts a
    // new one.
    if (!TypedAt.isValid() || TypedAt.elapsed() > QApplication::keyboardInputInterval())
        Typed.clear();
    TypedAt.start();
    Typed += Text;
    // The folder shown: the current folder's own subfolders when they are shown under it.
    const bool Into = ShellTree->isExpanded(Current) && Model->rowCount(Current) > 0;
    const QModelIndex Parent = Into ? Current : Current.parent();
    const int Count = Model->rowCount(Parent);
    // The key is still consumed (true) so the tree does not act on it.
    if (Count == 0)
        return true;
    // A repeated first letter steps to the next match; a longer prefix starts at the current.
    const bool Step = Typed.size() == 1 || Typed == QString(Typed.size(), Typed.front());
    const QString Prefix = Step ? Typed.left(1) : Typed;
    // In an expanded folder the search starts at its first subfolder.
    const int From = Into ? 0 : Current.row() + (Step ? 1 : 0);
    for (int I = 0; I < Count; ++I) {
        // The modulo wraps the search: with Count 5 and From 4, I = 2 looks at row 1.
        const QModelIndex Candidate = Model->index((From + I) % Count, 0, Parent);
        if (Model->fileName(Candidate).startsWith(Prefix, Qt::CaseInsensitive)) {
            ShellTree->setCurrentIndex(Candidate);
            ShellTree->scrollTo(Candidate);
            break;
        }
    }
    return true;
}

bool TDirSelectDialog::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ShellTree && Event->type() == QEvent::KeyPress) {
        auto* Key = static_cast<QKeyEvent*>(Event);
        const QString Text = Key->text();
        // Only printable, non-space text without Ctrl, Alt or Meta is taken; arrows, space and
        // shortcuts reach the tree as usual. Returning FindTyped's true swallows the key.
        if (!Text.isEmpty() && Text.at(0).isPrint() && !Text.at(0).isSpace() &&
            !(Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return FindTyped(Text);
    }
    return QDialog::eventFilter(Watched, Event);
}

void TDirSelectDialog::accept() {
    // The typed path counts, whether or not the tree has caught up with it.
    QString Chosen = Current;
    const QString Typed = ComboFolder->currentText().trimmed();
    // Text that normalizes to Current needs no check of its own.
    if (!Typed.isEmpty() && Normal(Typed) != Current) {
        if (!QDir::isAbsolutePath(Typed) || !QFileInfo(Typed).isDir()) {
            ShowMessage("Save", "There is no folder " + Typed.toStdString() +
                                    ".\nType the whole path of an existing folder, or pick one in the tree.",
                        MessageIcon::Warning);
            ComboFolder->setFocus();
            return;
        }
        Chosen = Normal(Typed);
    }
    // Checked before the tree is moved there: a system folder such as /proc is not read.
    const std::string Refusal = TargetFolderRefusal(Chosen.toStdString(), SourcePath);
    if (!Refusal.empty()) {
        ShowMessage("Save", Refusal, MessageIcon::Warning);
        return;
    }
    // Current is set explicitly because SetFolder leaves it unchanged when the model cannot
    // resolve the path.
    if (Chosen != Current) {
        SetFolder(Chosen);
        Current = Chosen;
    }
    QDialog::accept();
}

void TDirSelectDialog::FillFolderCombo() {
    // The chosen folder and every folder above it, root first, then the home folder.
    QStringList Chain;
    // QFileInfo::path climbs one level per pass: "/home/u/x", "/home/u", "/home", "/"; prepending
    // puts the root first. The second test stops on a path that is its own parent.
    for (QString P = Current;; P = QFileInfo(P).path()) {
        Chain.prepend(P);
        if (P == QStringLiteral("/") || QFileInfo(P).path() == P)
            break;
    }
    const QString Home = Normal(QDir::homePath());
    // Home is added last, unless it is already in the chain.
    if (!Chain.contains(Home))
        Chain.append(Home);
    // Blocked so clearing and refilling runs none of the combo's handlers.
    const QSignalBlocker Blocker(ComboFolder);
    ComboFolder->clear();
    for (const QString& P : Chain)
        ComboFolder->addItem(P, P);
    // Current is always in Chain (the loop prepends it first), so this index is valid.
    ComboFolder->setCurrentIndex(Chain.indexOf(Current));
}

void TDirSelectDialog::ComboFolderActivated(int Index) {
    // The item data holds the full path, so SetFolder receives it directly; -1 (no item) is
    // ignored.
    if (Index >= 0)
        SetFolder(ComboFolder->itemData(Index).toString());
}

void TDirSelectDialog::UpdatePathLabel() {
    // The item data is used, not the edit text, which may differ while typing.
    QString Text = ComboFolder->currentData().toString();
    if (!Text.endsWith(QLatin1Char('/')))
        Text += QLatin1Char('/');
    LabelPath->setText(Text.left(255));
}

bool TDirSelectDialog::Execute() {
    {
        // Blocked so filling the hidden list runs no handlers.
        const QSignalBlocker Blocker(ComboBoxFATList);
        ComboBoxFATList->clear();
        for (const std::string& Item : ComboBoxFAT.Items)
            ComboBoxFATList->addItem(EngineText(Item));
        ComboBoxFATList->setCurrentIndex(ComboBoxFAT.ItemIndex);
    }
    const QString Last = QString::fromStdString(Folder);
    // Reopens on the last folder while it still exists, otherwise on the home folder.
    SetFolder(!Last.isEmpty() && QFileInfo(Last).isDir() ? Last : QDir::homePath());
    // An empty Current (no folder ever resolved) is treated as Cancel.
    if (exec() != QDialog::Accepted || Current.isEmpty())
        return false;
    ComboBoxFAT.ItemIndex = ComboBoxFATList->currentIndex();
    FatChoice = static_cast<uint8_t>(ComboBoxFAT.ItemIndex);
    Folder = Current.toStdString();
    return true;
}

} // namespace stickmend
