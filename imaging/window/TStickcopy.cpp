/*
 * Runs the Stickcopy window: it builds the drive list and log, checks each Image, Restore or
 * LLFormat request on the window's thread, and hands the copy to a DoDDThread that calls back into
 * the window as its host. The button handlers set DrivePath, CopyMode and the file names, then
 * BeginRun and StartRun start the worker. The worker's progress texts, end of run, return to idle
 * and result come back only as queued calls, so every widget is touched on the window's thread. A
 * run number tags each result, so a late result from an older worker never destroys a newer one.
 * StopRequested is the only way back into a running copy.
 */
#include "imaging/window/TStickcopy.h"

#include "devices/DriveDescription.h"
#include "devices/MountedFileSystems.h"
#include "imaging/ImagingChecks.h"
#include "imaging/window/DoDDThread.h"
#include "sector/DeviceOpen.h"
#include "sector/SystemHelpers.h"
#include "sector/VolumeProbe.h"
#include "sector/VolumeTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

// Resources of a static library are registered by hand, outside any namespace.
static void InitStickcopyResources() {
    // The resource name must match the qrc file's base name; the icons under ":/stickcopy/icons/"
    // load only after this has run.
    Q_INIT_RESOURCE(stickcopy);
}

namespace stickmend {

namespace {

constexpr const char* Caption = "Stickcopy";

// Design pixels (a 96-dpi screen) to pixels of the screen the widget is on.
int Dp(const QWidget* W, int Design) {
    // A widget not yet on any screen has no screen; 96 dpi is then assumed, which makes Dp return
    // the design value unchanged.
    const QScreen* S = W->screen();
    const double Dpi = S ? S->logicalDotsPerInchY() : 96.0;
    // Rounds to the nearest pixel: 56 design pixels on a 144-dpi screen give 56 * 144 / 96 + 0.5 =
    // 84.5, truncated to 84.
    return static_cast<int>(Design * Dpi / 96.0 + 0.5);
}

// Texts are bytes: file names are shown as the system decodes them.
QString Shown(const std::string& Bytes) {
    // The length is passed explicitly, so embedded zero bytes are kept rather than ending the
    // text.
    return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}
std::string Bytes(const QString& Text) {
    return Text.toUtf8().toStdString();
}
std::string FileBytes(const QString& Path) {
    // QFile::encodeName gives the bytes the system's file calls expect, which need not be UTF-8,
    // unlike Bytes above.
    return QFile::encodeName(Path).toStdString();
}

std::string ErrorText(int Code) {
    char Buffer[256];
    // The GNU form of strerror_r returns a pointer that may point to a static string rather than
    // into Buffer, so the returned pointer is the one used.
    const char* Text = strerror_r(Code, Buffer, sizeof Buffer);
    return std::string(Text) + " (" + std::to_string(Code) + ")";
}

// The item's drive root ("E:\\"), which names the drive in the log and the messages.
constexpr int RootRole = Qt::UserRole + 1;

bool PermissionError(int Code) {
    return Code == EACCES || Code == EPERM;
}

constexpr const char* PermissionRemedy =
    "Run Stickmend as root, or as a member of the group \"disk\".";

// What udisks2 answered when it was asked to open the device of drive Drive ("E:\\") and
// refused (the password prompt was cancelled); empty when it was not asked or did not refuse.
std::string DeviceRefusal(const std::string& Drive) {
    // "E:\\" gives 'E' - 'A' + 1 = 5; an empty caption gives 0.
    const uint8_t Letter = static_cast<uint8_t>(Drive.empty() ? 0 : Drive[0] - 'A' + 1);
    const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(Letter);
    return Volume ? ServiceRefusal(Volume->Path) : std::string();
}

} // namespace

TStickcopy::TStickcopy(QWidget* Parent) : QWidget(Parent) {
    InitStickcopyResources();
    setObjectName(QStringLiteral("Stickcopy"));
    setAccessibleName(QStringLiteral("Stickcopy"));
    setWindowTitle(QString::fromLatin1(Caption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    // The order of the names fixes the indexes of il1 that AddButton and lv1Change use: 0 the
    // window's icon, 1 Refresh, 2 Image, 3 Restore, 4 LLFormat, 5 drive, 6 Stop.
    for (const char* Name : {"stick", "refresh", "image", "restore", "llformat", "drive", "stop"})
        il1.append(QIcon(QStringLiteral(":/stickcopy/icons/") + QString::fromLatin1(Name) +
                         QStringLiteral(".svg")));
    setWindowIcon(il1[0]);
    // The dialogs' font: the application's at 8 points.
    QFont Font = QApplication::font();
    Font.setPointSize(8);
    setFont(Font);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setAccessibleName(QStringLiteral("Stickcopy tools"));
    ToolBar1->setFixedHeight(Dp(this, 56));
    ToolBar1->setIconSize(QSize(Dp(this, 32), Dp(this, 32)));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    Layout->addWidget(ToolBar1);
    // The numbers are indexes into il1, so the icon list must be filled before any button is
    // added.
    btn1 = AddButton(QStringLiteral("btn1"), QStringLiteral("Image"), 2, &TStickcopy::btn1Click);
    btn1->setToolTip(QStringLiteral("Image"));
    btn2 = AddButton(QStringLiteral("btn2"), QStringLiteral("Restore"), 3, &TStickcopy::btn2Click);
    btn3 = AddButton(QStringLiteral("btn3"), QStringLiteral("LLFormat"), 4, &TStickcopy::btn3Click);
    btn4 = AddButton(QStringLiteral("btn4"), QStringLiteral("Refresh"), 1, &TStickcopy::btn4Click);
    btn5 = AddButton(QStringLiteral("btn5"), QStringLiteral("Stop"), 6, &TStickcopy::btn5Click);
    btn5->setEnabled(false);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setAccessibleName(QStringLiteral("Border between drives and log"));
    Splitter1->setHandleWidth(Dp(this, 3));
    Splitter1->setChildrenCollapsible(false);
    Layout->addWidget(Splitter1, 1);

    lv1 = new QListWidget(Splitter1);
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setAccessibleName(QStringLiteral("Removable drives"));
    // One drive a line, its letter followed by its source, size, file system and label: on
    // Linux the letter alone does not tell one stick from another.
    lv1->setViewMode(QListView::ListMode);
    lv1->setIconSize(QSize(Dp(this, 32), Dp(this, 32)));
    lv1->setMovement(QListView::Static);
    lv1->setResizeMode(QListView::Adjust);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setSpacing(Dp(this, 2));
    lv1->setWordWrap(false);
    lv1->setTextElideMode(Qt::ElideMiddle);

    mmo1 = new QPlainTextEdit(Splitter1);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setAccessibleName(QStringLiteral("Log"));
    mmo1->setReadOnly(true);
    mmo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    stat1 = new QStatusBar(this);
    stat1->setObjectName(QStringLiteral("stat1"));
    stat1->setAccessibleName(QStringLiteral("Status"));
    stat1->setSizeGripEnabled(false);
    // One simple text, kept in a label so that hovering over the tool bar never clears it.
    StatusLabel = new QLabel(stat1);
    StatusLabel->setObjectName(QStringLiteral("stat1Text"));
    StatusLabel->setAccessibleName(QStringLiteral("Progress"));
    stat1->addWidget(StatusLabel, 1);
    Layout->addWidget(stat1);

    dlgSave1 = new QFileDialog(this, QStringLiteral("Save Disk Image"));
    dlgSave1->setObjectName(QStringLiteral("dlgSave1"));
    dlgSave1->setAccessibleName(QStringLiteral("Save Disk Image"));
    dlgSave1->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave1->setFileMode(QFileDialog::AnyFile);
    dlgSave1->setNameFilters(
        {QStringLiteral("Disk images (*.img *.ima *.bin *.dd)"), QStringLiteral("All files (*)")});

    dlgOpen1 = new QFileDialog(this, QStringLiteral("Open the Image File"));
    dlgOpen1->setObjectName(QStringLiteral("dlgOpen1"));
    dlgOpen1->setAccessibleName(QStringLiteral("Open the Image File"));
    dlgOpen1->setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen1->setFileMode(QFileDialog::ExistingFile);
    dlgOpen1->setNameFilters(
        {QStringLiteral("All files (*)"), QStringLiteral("Disk images (*.img *.ima *.bin *.dd)")});

    // Once the splitter sizes below are set, the log gets 434 - 56 - 153 - 3 - 22 = 200 design
    // pixels.
    resize(Dp(this, 420), Dp(this, 434));
    // The list starts 153 pixels high; the log takes the rest.
    Splitter1->setSizes({Dp(this, 153), Dp(this, 434 - 56 - 153 - 3 - 22)});

    // The drive list is filled last, after lv1 and il1 exist.
    FormCreate();
}

TStickcopy::~TStickcopy() {
    // A run still going is stopped after its current block and waited for: it uses this
    // window (its host) until its last call.
    StopRequested = true;
    // Destroying the DoDDThread waits for its thread. Raising StopRequested first keeps that wait
    // to a single block.
    Worker.reset();
    // The file is removed only after the join, once the worker can no longer write to it; a
    // failure to remove it is not reported.
    if (!RemoveWhenStopped.empty())
        ::unlink(RemoveWhenStopped.c_str());
}

bool TStickcopy::ConfirmQuit() {
    // Only an unfinished image leaves a file behind. Restore and LLFormat runs, and an idle
    // window, let the program quit without asking.
    if (!Running() || CopyMode != 1)
        return true;
    const MessageResult Answer =
        Box(Caption,
            "The image of drive " + RunCaption + " in " + ImageFileName +
                " is not finished.\nKeep the part written so far? No removes the file.",
            MessageIcon::Question, MessageButtons::YesNoCancel, MessageResult::No);
    // Cancel leaves the run going and keeps the program running.
    if (Answer == MessageResult::Cancel)
        return false;
    QuitAnswered = true;
    // No, and a box closed without a choice, both mark the file for removal by the destructor.
    if (Answer != MessageResult::Yes)
        RemoveWhenStopped = ImageFileName;
    // QuitAnswered, set just above, makes ShowResult skip AskToKeepPartialImage for this run, so
    // the user is not asked twice.
    StopRequested = true;
    return true;
}

void TStickcopy::AskToKeepPartialImage(const std::string& Drive, const std::string& File,
                                       uint64_t Bytes) {
    if (Box(Caption,
            "The image of drive " + Drive + " was stopped after " + std::to_string(Bytes) +
                " bytes.\nKeep the incomplete image " + File + "? No removes it.",
            MessageIcon::Question, MessageButtons::YesNo, MessageResult::No) == MessageResult::Yes) {
        AddLog("..incomplete image kept: " + File);
        return;
    }
    // A file that is already gone counts as removed.
    if (::unlink(File.c_str()) == 0 || errno == ENOENT)
        AddLog("..incomplete image removed: " + File);
    else
        AddLog("..incomplete image not removed: " + File + ": " + ErrorText(errno));
}

QToolButton* TStickcopy::AddButton(const QString& Name, const QString& Text, int Picture,
                                   void (TStickcopy::*Handler)()) {
    auto* B = new QToolButton(ToolBar1);
    B->setObjectName(Name);
    B->setAccessibleName(Text);
    B->setText(Text);
    B->setIcon(il1[Picture]);
    B->setIconSize(QSize(Dp(this, 32), Dp(this, 32)));
    B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // 51 x 52, wider only where a caption would otherwise be cut.
    B->setFixedHeight(Dp(this, 52));
    B->setMinimumWidth(Dp(this, 51));
    B->setAutoRaise(true);
    ToolBar1->addWidget(B);
    // The button calls the handler with no arguments, so clicked's checked flag is dropped.
    connect(B, &QToolButton::clicked, this, Handler);
    return B;
}

void TStickcopy::FormCreate() {
    FillDriveList();
}

void TStickcopy::FillDriveList() {
    std::vector<std::string> Roots = GetLogicalDriveList();
    // Trims or pads the list to 24 roots. Padded entries are empty and are skipped below.
    Roots.resize(24);
    for (const std::string& Root : Roots) {
        // A: is always left out, even when it is removable.
        if (Root.empty() || Root == "A:\\")
            continue;
        // Same letter numbering as DeviceRefusal: "F:\\" is 6.
        const uint8_t Letter = static_cast<uint8_t>(Root[0] - 'A' + 1);
        if (GetDriveType(Letter) != DriveType::Removable)
            continue;
        DriveDescription About;
        DescribeLetter(Letter, About);
        // The item shows the root plus a description line, and keeps the bare root under RootRole.
        // The handlers read RootRole, never the shown text.
        auto* Item = new QListWidgetItem(Shown(Root + "  " + About.Line()), lv1);
        Item->setData(RootRole, Shown(Root));
        Item->setToolTip(Shown(About.Details()));
        // Used here only to give the new item its drive icon.
        lv1Change(Item);
    }
}

void TStickcopy::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    emit Showing(true);
}

void TStickcopy::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    emit Showing(false);
}

void TStickcopy::lv1Change(QListWidgetItem* Item) {
    if (Item)
        Item->setIcon(il1[5]);
}

QListWidgetItem* TStickcopy::SelectedDrive() const {
    const QList<QListWidgetItem*> Items = lv1->selectedItems();
    return Items.isEmpty() ? nullptr : Items.first();
}

MessageResult TStickcopy::Box(const std::string& Title, const std::string& Text, MessageIcon Icon,
                              MessageButtons Buttons, MessageResult Default) {
    // A MessageBox set in Boxes replaces the Qt box. Default is not passed on to it.
    if (Boxes)
        return Boxes->Show(Title, Text, Icon, Buttons);
    // Over this window, which stays on top of the others.
    QMessageBox M(this);
    M.setObjectName(QStringLiteral("MessageBox"));
    M.setWindowTitle(Shown(Title));
    M.setText(Shown(Text));
    M.setTextFormat(Qt::PlainText);
    M.setIcon(Icon == MessageIcon::Warning       ? QMessageBox::Warning
              : Icon == MessageIcon::Error       ? QMessageBox::Critical
              : Icon == MessageIcon::Information ? QMessageBox::Information
              : Icon == MessageIcon::Question    ? QMessageBox::Question
                                                 : QMessageBox::NoIcon);
    std::vector<std::pair<QAbstractButton*, MessageResult>> Map;
    auto Add = [&](const char* Label, QMessageBox::ButtonRole Role, MessageResult Result) {
        QPushButton* B = M.addButton(QString::fromLatin1(Label), Role);
        B->setObjectName(QStringLiteral("Button") + QString::fromLatin1(Label));
        B->setAccessibleName(QString::fromLatin1(Label));
        Map.emplace_back(B, Result);
        return B;
    };
    // The result returned when no mapped button was clicked, for example when the box is closed
    // from its title bar.
    MessageResult Escape = MessageResult::Ok;
    if (Buttons == MessageButtons::YesNo || Buttons == MessageButtons::YesNoCancel) {
        QPushButton* Yes = Add("Yes", QMessageBox::YesRole, MessageResult::Yes);
        QPushButton* No = Add("No", QMessageBox::NoRole, MessageResult::No);
        // Enter presses No only when No is asked for as the default; otherwise it presses Yes.
        M.setDefaultButton(Default == MessageResult::No ? No : Yes);
        // Escape means No in a Yes/No box. In a Yes/No/Cancel box, Cancel replaces it just below.
        M.setEscapeButton(No);
        Escape = MessageResult::No;
        if (Buttons == MessageButtons::YesNoCancel) {
            M.setEscapeButton(Add("Cancel", QMessageBox::RejectRole, MessageResult::Cancel));
            Escape = MessageResult::Cancel;
        }
    } else {
        QPushButton* Ok = Add("OK", QMessageBox::AcceptRole, MessageResult::Ok);
        M.setDefaultButton(Ok);
        M.setEscapeButton(Ok);
    }
    M.exec();
    // Each Add call recorded its button with its result; the clicked button is looked up among
    // them.
    for (const auto& [Button, Result] : Map)
        if (M.clickedButton() == Button)
            return Result;
    return Escape;
}

void TStickcopy::AddLog(const std::string& Line) {
    mmo1->appendPlainText(Shown(Line));
}

void TStickcopy::SetStatus(const QString& Text) {
    StatusLabel->setText(Text);
}

QString TStickcopy::StatusText() const {
    return StatusLabel->text();
}

bool TStickcopy::Running() const {
    // The Stop button's enabled state is the only record of a run, and SetRunning keeps the other
    // four buttons opposite to it.
    return btn5->isEnabled();
}

void TStickcopy::SetRunning(bool On) {
    // The buttons that start runs or rebuild the list are disabled during a run, so the run's
    // names and the list item cannot change under it.
    btn1->setEnabled(!On);
    btn2->setEnabled(!On);
    btn3->setEnabled(!On);
    btn4->setEnabled(!On);
    btn5->setEnabled(On);
}

void TStickcopy::Refuse(const std::string& LogLine, const std::string& Text) {
    // The log line gets the ".." prefix that every run line uses; the box always shows Information
    // with OK.
    AddLog(".." + LogLine);
    Box(Caption, Text, MessageIcon::Information, MessageButtons::Ok);
}

void TStickcopy::btn1Click() {
    QListWidgetItem* Item = ChosenDrive();
    if (!Item)
        return;
    if (Box("Warning",
            "While this runs, do not use the source drive or the target file!",
            MessageIcon::Warning, MessageButtons::YesNo) != MessageResult::Yes)
        return;
    const std::string ItemCaption = Bytes(Item->data(RootRole).toString());
    // "E:\\" becomes "\\.\E:": the first two characters of the root after the device prefix.
    DrivePath = "\\\\.\\" + ItemCaption.substr(0, 2);
    // Set before the dialog. If the dialog is cancelled, the value stays but no run starts, and
    // ConfirmQuit checks Running before CopyMode.
    CopyMode = 1;
    if (dlgSave1->exec() != QDialog::Accepted || dlgSave1->selectedFiles().isEmpty())
        return;
    const std::string File = FileBytes(dlgSave1->selectedFiles().first());
    // Refuses a target file that is itself where the drive is kept, before anything is opened for
    // writing.
    if (HoldsDrive(File, DrivePath)) {
        Refuse(ItemCaption + " is kept in " + File + ": not imaged into itself",
               File + " is the file that holds drive " + ItemCaption +
                   " itself; imaging the drive into it would destroy the drive.\n"
                   "Choose another file. Nothing was written.");
        return;
    }
    // Stored only after every check has passed, just before the run starts.
    ImageFileName = File;
    BeginRun(ItemCaption, ".." + ImageFileName);
}

void TStickcopy::btn2Click() {
    QListWidgetItem* Item = ChosenDrive();
    if (!Item)
        return;
    const std::string ItemCaption = Bytes(Item->data(RootRole).toString());
    if (!ConfirmErase(ItemCaption))
        return;
    // Set only after the erase warning was accepted.
    DrivePath = "\\\\.\\" + ItemCaption.substr(0, 2);
    CopyMode = 2;
    if (dlgOpen1->exec() != QDialog::Accepted || dlgOpen1->selectedFiles().isEmpty())
        return;
    const std::string File = FileBytes(dlgOpen1->selectedFiles().first());
    // What the copy would refuse only half-way is refused before anything is written.
    if (HoldsDrive(File, DrivePath)) {
        Refuse(File + " holds " + ItemCaption + " itself: not restored",
               File + " is the file that holds drive " + ItemCaption +
                   " itself and cannot be written onto it.\nNothing was written.");
        return;
    }
    uint64_t ImageBytes = 0, Room = 0;
    // Refuses only when both sizes are known. For example, a 2000000000-byte image for a
    // 1000000000-byte drive is refused, while an unknown size lets the run start.
    if (KnownFileBytes(File, ImageBytes) && DriveBytes(DrivePath, Room) && ImageBytes > Room) {
        Refuse(File + " does not fit on " + ItemCaption + ": nothing written",
               "The image file " + File + " holds " + std::to_string(ImageBytes) +
                   " bytes, but drive " + ItemCaption + " holds only " + std::to_string(Room) +
                   " bytes.\nNothing was written.");
        return;
    }
    // Unmounting comes after all refusals, so a refused request leaves the drive's file systems
    // mounted.
    SourceFileName = File;
    if (!UnmountBeforeWrite(ItemCaption))
        return;
    BeginRun(ItemCaption, ".." + SourceFileName);
}

void TStickcopy::btn3Click() {
    QListWidgetItem* Item = ChosenDrive();
    if (!Item)
        return;
    const std::string ItemCaption = Bytes(Item->data(RootRole).toString());
    if (!ConfirmErase(ItemCaption))
        return;
    DrivePath = "\\\\.\\" + ItemCaption.substr(0, 2);
    CopyMode = 3;
    if (!UnmountBeforeWrite(ItemCaption))
        return;
    BeginRun(ItemCaption, "..LLFormat");
}

QListWidgetItem* TStickcopy::ChosenDrive() {
    QListWidgetItem* Item = SelectedDrive();
    if (!Item)
        Box(Caption, "Please select a drive", MessageIcon::Information, MessageButtons::Ok);
    return Item;
}

bool TStickcopy::ConfirmErase(const std::string& ItemCaption) {
    DriveDescription About;
    const uint8_t Letter = static_cast<uint8_t>(ItemCaption.empty() ? 0 : ItemCaption[0] - 'A' + 1);
    const std::string Target = DescribeLetter(Letter, About) ? About.Named() : "drive " + ItemCaption;
    // The file systems mounted from the device are named here and unmounted before the run.
    const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(Letter);
    // Remembered for UnmountBeforeWrite, which must follow this call for the same drive.
    PendingUnmount = Volume ? MountedOn(Volume->Path) : std::vector<MountedFileSystem>{};
    // A non-empty notice has its first character replaced by a line break before it goes into the
    // warning.
    std::string Notice = UnmountNotice(PendingUnmount);
    if (!Notice.empty())
        Notice = "\n" + Notice.substr(1);
    return Box("Warning",
               "This will erase all data on " + Target +
                   ".\nThe data cannot be recovered." + Notice + " Do you want to continue?",
               MessageIcon::Warning, MessageButtons::YesNo, MessageResult::No) == MessageResult::Yes;
}

bool TStickcopy::UnmountBeforeWrite(const std::string& ItemCaption) {
    std::string Error;
    // The list is taken and cleared at once, so a later run never unmounts a stale list.
    const std::vector<MountedFileSystem> Mounted = std::exchange(PendingUnmount, {});
    if (!UnmountAll(Mounted, Error)) {
        Refuse(ItemCaption + ": " + Error, "Drive " + ItemCaption + " stays mounted: " + Error + ".\nNothing was written.");
        return false;
    }
    // Logged only after every file system was unmounted.
    for (const MountedFileSystem& Fs : Mounted)
        AddLog("..unmounted " + Fs.MountPoint + " (" + Fs.Device + ")");
    return true;
}

void TStickcopy::BeginRun(const std::string& ItemCaption, const std::string& SecondLogLine) {
    SetRunning(true);
    // Cleared here, before the worker starts, so a Stop from an earlier run does not end this one
    // at its first block.
    StopRequested = false;
    QuitAnswered = false;
    RunCaption = ItemCaption;
    AddLog(".." + ItemCaption);
    AddLog(SecondLogLine);
    StartRun();
}

void TStickcopy::btn4Click() {
    lv1->clear();
    FillDriveList();
}

void TStickcopy::btn5Click() {
    StopRequested = true;
}

void TStickcopy::StartRun() {
    // The previous worker has made its last call by now, or is about to.
    Worker.reset();
    // Captures the run's number, caption, mode and file by value. Later edits to the window's
    // names do not change what this run's result reports.
    RunInfo Run{++RunNumber, RunCaption, CopyMode, CopyMode == 1 ? ImageFileName : SourceFileName};
    DoDDThread::Names Names{CopyMode, DrivePath, ImageFileName, SourceFileName};
    // Both callbacks run on the worker thread; they only store data and queue calls to the window.
    Worker = std::make_unique<DoDDThread>(
        Names, *this,
        [this](const std::string& Text) {
            {
                std::lock_guard<std::mutex> Guard(ProgressLock);
                PendingText = Text;
            }
            // Queues at most one ShowProgress at a time. Texts that arrive before it runs
            // overwrite PendingText, so only the newest is shown.
            if (!ProgressQueued.exchange(true))
                QMetaObject::invokeMethod(this, &TStickcopy::ShowProgress, Qt::QueuedConnection);
        },
        [this, Run](const BlockCopyResult& Result) {
            QMetaObject::invokeMethod(
                this, [this, Run, Result] { ShowResult(Run, Result); }, Qt::QueuedConnection);
        });
}

void TStickcopy::ShowProgress() {
    // Cleared before PendingText is read, so a text stored after the read queues a fresh call and
    // is not lost.
    ProgressQueued = false;
    std::string Text;
    {
        std::lock_guard<std::mutex> Guard(ProgressLock);
        Text = PendingText;
    }
    SetStatus(Shown(Text));
}

void TStickcopy::EndOfRun(const std::string& Suffix) {
    // Queued after any ShowProgress already queued, so the suffix is added to the latest progress
    // text.
    QMetaObject::invokeMethod(
        this,
        [this, Suffix] {
            // A progress text still queued was queued before this call and has been shown.
            SetStatus(StatusText() + Shown(Suffix));
            // Each run's final status line, suffix included, is appended to the log.
            mmo1->appendPlainText(StatusText());
        },
        Qt::QueuedConnection);
}

void TStickcopy::ReturnToIdle() {
    // Queued like the other calls, so the buttons change on the window's thread and in order after
    // EndOfRun.
    QMetaObject::invokeMethod(
        this, [this] { SetRunning(false); }, Qt::QueuedConnection);
}

void TStickcopy::ShowResult(const RunInfo& Run, const BlockCopyResult& R) {
    // Only the latest run's worker is destroyed here. A late result from an older run leaves the
    // current worker alone.
    if (Run.Number == RunNumber)
        Worker.reset(); // its thread has made its last call
    const std::string& Drive = Run.Caption;
    const bool Image = Run.Mode == 1;
    const std::string& File = Run.File;
    // udisks2's refusal is looked up only for permission errors; it is empty otherwise.
    const std::string Refusal = PermissionError(R.OpenError) ? DeviceRefusal(Drive) : std::string();
    // LLFormat reads "/dev/zero", so a failure to open its source is not reported here.
    if (!R.SourceOpened && Run.Mode != 3) {
        if (Image && !Refusal.empty()) {
            Refuse(Drive + " could not be read: " + Refusal, "Drive " + Drive + " could not be read: " + Refusal + ".");
        } else if (Image) {
            std::string Text =
                "Drive " + Drive + " could not be read: " + ErrorText(R.OpenError) + ".";
            if (PermissionError(R.OpenError))
                Text += std::string("\n") + PermissionRemedy;
            Refuse(Drive + " could not be read: " + ErrorText(R.OpenError), Text);
        } else {
            Refuse(File + " could not be opened: " + ErrorText(R.OpenError),
                   "The image file " + File + " could not be opened: " + ErrorText(R.OpenError) +
                       ".\nNothing was written.");
        }
    } else if (R.SourceOpened && !R.TargetOpened) {
        // In Image mode the file is the target, so the message names the file rather than the
        // drive.
        if (Image) {
            Refuse(File + " could not be written: " + ErrorText(R.OpenError),
                   "The image file " + File + " could not be written: " + ErrorText(R.OpenError) +
                       ".\nNothing was written.");
        } else if (R.OpenError == EBUSY) {
            // EBUSY is treated as the drive still being in use, even though mounted file systems
            // were unmounted before the run.
            Refuse(Drive + " is mounted or in use: nothing written",
                   "Drive " + Drive +
                       " is mounted or in use by another program, so nothing was written to it.\n"
                       "Unmount it, or close the program that uses it, and try again.");
        } else if (!Refusal.empty()) {
            Refuse(Drive + " may not be written: " + Refusal,
                   "Stickmend may not write to drive " + Drive + ": " + Refusal + ".\nNothing was written.");
        } else if (PermissionError(R.OpenError)) {
            Refuse(Drive + " may not be written: " + ErrorText(R.OpenError),
                   "Stickmend may not write to drive " + Drive + ": " + ErrorText(R.OpenError) +
                       ". Nothing was written.\n" + PermissionRemedy);
        } else {
            Refuse(Drive + " could not be opened for writing: " + ErrorText(R.OpenError),
                   "Drive " + Drive + " could not be opened for writing: " +
                       ErrorText(R.OpenError) + ".\nNothing was written.");
        }
    } else if (Image && R.Stopped && R.TargetOpened && !QuitAnswered) {
        // As the command line does on Ctrl+C: an image cut short is removed unless kept.
        AskToKeepPartialImage(Drive, File, R.Total);
    } else if (R.Status == StatusFailed) {
        // Reached only for a failed status that is not an image stopped by the user; a stopped
        // image is handled by the keep-or-remove question instead.
        std::string Text;
        // Checked first: the drive ran out before the end of the file, which is reported as the
        // rest not being written rather than as a read or write error.
        if (R.SourceLeftOver)
            Text = "Drive " + Drive + " ended after " + std::to_string(R.Total) +
                   " bytes, before the end of " + File + ": the rest was not written.";
        else if (R.ReadError)
            Text = "Reading " + (Image ? "drive " + Drive : File) + " failed after " +
                   std::to_string(R.Total) + " bytes: " + ErrorText(R.ReadError) + ".";
        else
            Text = "Writing " + (Image ? File : "drive " + Drive) + " failed after " +
                   std::to_string(R.Total) + " bytes: " + ErrorText(R.WriteError) + ".";
        // The same text goes to the log and, with the incomplete notice, to a warning box.
        AddLog(".." + Text);
        Box(Caption, Text + "\nThe copy is not complete.", MessageIcon::Warning,
            MessageButtons::Ok);
    }
    // Emitted for every result, including refusals and results from older runs.
    emit RunFinished();
}

} // namespace stickmend
