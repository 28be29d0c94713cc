#include "browser/ScreenshotTour.h"

#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListView.h"
#include "browser/PreviewPane.h"
#include "browser/ThumbnailLoader.h"
#include "browser/ProgramWindows.h"
#include "browser/drvdlg.h"
#include "browser/optdlg.h"
#include "browser/statusdlg.h"
#include "settings/TOptions.h"
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDrive.h"
#include "sector/DiskTable.h"
#include "sector/FileByteSource.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/TickClock.h"
#include "ui/ClusterDialog.h"
#include "ui/FolderChooser.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QPixmap>
#include <QTreeWidget>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

namespace stickmend {

namespace {

// Lets the windows lay out and paint.
void Settle() {
    for (int I = 0; I < 10; ++I) {
        QEventLoop Wait;
        QTimer::singleShot(30, &Wait, &QEventLoop::quit);
        Wait.exec();
    }
}

bool Save(QWidget& Window, const QString& Folder, const char* Name) {
    Settle();
    return Window.grab().save(QDir(Folder).filePath(QLatin1String(Name)), "PNG");
}

// Lets events run until Done answers true (at most 10 s).
template <typename F> void SettleUntil(F Done) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < 10000) {
        QEventLoop Wait;
        QTimer::singleShot(20, &Wait, &QEventLoop::quit);
        Wait.exec();
    }
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* Node, const QString& Caption) {
    for (int I = 0; Node && I < Node->childCount(); ++I)
        if (Node->child(I)->text(0) == Caption)
            return Node->child(I);
    return nullptr;
}

// Answers Save's folder chooser with a folder of the tour's own.
class TourChooser : public FolderChooser {
public:
    explicit TourChooser(std::string Path) : Path(std::move(Path)) {}
    bool Execute() override {
        FatChoice = uint8_t(ComboBoxFAT.ItemIndex);
        Folder = Path;
        return true;
    }

private:
    std::string Path;
};

// Confirms the scan's cluster range as preset: the whole volume.
class TourRange : public ClusterDialog {
public:
    bool Execute() override { return true; }
};

// Opens the first (Last: the last) drive-letter volume through Open Drive, answering the
// drive dialog itself; true when a drive is open then.
bool OpenVolume(TMainForm& Form, bool Last) {
    auto RealDialog = Form.RunDriveDialog;
    Form.RunDriveDialog = [&Form, Last](TMainForm::DriveChoice& Choice) {
        const int Count = Form.DriveList->Count();
        for (int K = 0; K < Count; ++K) {
            const int I = Last ? Count - 1 - K : K;
            if (Form.DriveList->Items(I)->Device && Form.DriveList->Items(I)->Device->Kind == 1) {
                Choice.SelectedDrive = static_cast<uint8_t>(I);
                Choice.SelectedFATCopy = 1;
                Choice.SkipBadClusters = true;
                return true;
            }
        }
        return false;
    };
    Form.MenuDriveClick();
    Form.RunDriveDialog = RealDialog;
    return Form.CurrentDrive != nullptr;
}

// The device name the read-error prompt shows: a card reader's, as on a user's machine, not
// the path of the image the pictures are taken from.
constexpr const char* ExampleDevice = "/dev/sdb";

// The read-error prompt of a read just past the end of the first image given, as the user's
// language shows it; answered Abort once pictured. The image is read through a disk entry
// of its own named ExampleDevice (added after detection, so it never becomes a volume): the
// prompt is the real one of a failed read.
bool ReadErrorPicture(TMainForm& Form, const QString& Folder, const QString& Name) {
    if (Form.ImagePaths.empty())
        return false;
    const std::string Image = Form.ImagePaths.front();
    // (A disk of the machine may have that name too: the entry is always one of its own.)
    DiskEntry Example;
    Example.Path = ExampleDevice;
    Example.Removable = true;
    Example.Open = [Image]() -> std::unique_ptr<ByteSource> { return FileByteSource::Open(Image); };
    const int Index = DiskTable::Instance().Add(std::move(Example));
    if (Index < 0)
        return false;
    const int Drive = 128 + Index;
    bool Saved = false;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box)
            return;
        Settle();
        Saved = Box->grab().save(QDir(Folder).filePath(Name), "PNG");
        Box->reject();
    });
    std::vector<unsigned char> Buffer(8 * 512);
    const auto End = uint32_t(QFileInfo(QString::fromStdString(Image)).size() / 512);
    ReadPhysicalSectors(uint8_t(Drive), End + 8, 8, Buffer.data(), true);
    return Saved;
}

// Whether the program runs in a language of its translations.
bool Translated() {
    return QCoreApplication::translate("stickmend::EngineTexts", "Read error") != QLatin1String("Read error");
}

} // namespace

bool TakeScreenshots(TMainForm& Form, ProgramWindows& Windows, const QString& Folder) {
    QDir().mkpath(Folder);
    Form.show();
    Form.raise();
    Settle();

    // Open the first drive-letter volume without waiting for a choice.
    if (!OpenVolume(Form, false))
        return false;
    // In a language of the translations only the read-error prompt is pictured, named after
    // the locale; the other pictures are the English program's.
    if (Translated())
        return ReadErrorPicture(Form, Folder, QStringLiteral("read-error-%1.png").arg(QLocale().name()));

    bool Ok = true;
    Form.TreeView->expandItem(Form.AllFilesNode);
    if (QTreeWidgetItem* Dcim = ChildNamed(Form.AllFilesNode, QStringLiteral("DCIM")))
        Form.TreeView->expandItem(Dcim);
    Form.TreeView->setCurrentItem(Form.AllFilesNode);
    Form.ListView1->SetSelected(Form.ListView1->ItemCount() - 1, true);
    Form.ListView1Click();
    Ok = Save(Form, Folder, "main-all-files.png") && Ok;

    // The photos' folder with the preview pane beside the list, a photo chosen; then the
    // same folder in big icons with the photos' thumbnails.
    QTreeWidgetItem* Dcim = ChildNamed(Form.AllFilesNode, QStringLiteral("DCIM"));
    if (QTreeWidgetItem* Photos = ChildNamed(Dcim, QStringLiteral("100PHOTO"))) {
        Form.SetPreviewShown(true);
        Form.TreeView->setCurrentItem(Photos);
        Settle();
        for (int I = 0; I < Form.ListView1->ItemCount(); ++I)
            if (Form.ListView1->Model()->data(Form.ListView1->Model()->index(I, 0), Qt::DisplayRole).toString() ==
                QStringLiteral("IMG_0001.JPG"))
                Form.ListView1->SetSelected(I, true);
        Form.ListView1Click();
        SettleUntil([&] { return !Form.Preview->Busy() && Form.Preview->Showing() != PreviewPane::Page::Nothing; });
        Ok = Save(Form, Folder, "main-preview.png") && Ok;
        Form.SetPreviewShown(false);
        if (QAction* Big = Form.findChild<QAction*>(QStringLiteral("MenuLargeIcons")))
            Big->trigger();
        Form.ListView1->ClearSelection();
        Form.ListView1Click();
        Settle();
        SettleUntil([&] { return !Form.Thumbnails->Busy() && Form.Thumbnails->Cached() > 0; });
        Ok = Save(Form, Folder, "main-thumbnails.png") && Ok;
        if (QAction* Details = Form.findChild<QAction*>(QStringLiteral("MenuDetails")))
            Details->trigger();
    }

    Form.TreeView->expandItem(Form.DeletedFilesNode);
    QTreeWidgetItem* Shown = Form.DeletedFilesNode;
    if (QTreeWidgetItem* Dcim = ChildNamed(Form.DeletedFilesNode, QStringLiteral("DCIM"))) {
        Form.TreeView->expandItem(Dcim);
        if (QTreeWidgetItem* Photos = ChildNamed(Dcim, QStringLiteral("100PHOTO")))
            Shown = Photos;
    }
    Form.TreeView->setCurrentItem(Shown);
    Form.ListView1Click();
    Ok = Save(Form, Folder, "main-deleted-files.png") && Ok;
    Ok = ReadErrorPicture(Form, Folder, QStringLiteral("read-error.png")) && Ok;

    // The drive dialog as Open Drive shows it, its first entry chosen.
    TDriveDlg& Drives = *Windows.DriveDlg;
    Drives.SetNotice(Form.UnreadableNotice);
    Drives.FormActivate();
    if (Drives.ListView1->topLevelItemCount() > 0) {
        Drives.ListView1->setCurrentItem(Drives.ListView1->topLevelItem(0));
        Drives.UpdateControls();
    }
    Drives.show();
    Ok = Save(Drives, Folder, "drive-dialog.png") && Ok;
    Drives.hide();

    {
        TOptionsDialog Settings(&Form);
        Settings.Options = Form.Options.get();
        Settings.FillControls();
        Settings.show();
        Ok = Save(Settings, Folder, "settings-dialog.png") && Ok;
    }

    // The progress window in the middle of a save (only its texts: nothing is saved).
    TStatusDialog& Progress = Windows.StatusDialog->Dialog();
    uint32_t Now = 1000;
    Progress.SetClock([&Now] { return Now; });
    Progress.MaxProgress = 100;
    Progress.StepSize = 1;
    Progress.Setup("Save files", "/home/user/Recovered/DCIM/100PHOTO/IMG_0002.JPG", "File: 2 of 5",
                   "Size: 5,511 bytes", "Drive: C:", true, true);
    Progress.Show();
    for (int I = 0; I < 42; ++I) {
        Progress.StepProgress();
        Now += 200;
    }
    Ok = Save(*Windows.StatusDialog, Folder, "progress-window.png") && Ok;
    Progress.Hide();
    Progress.SetClock({});

    // A real save of the deleted files into a temporary folder, pictured half way.
    QTemporaryDir Scratch;
    if (Scratch.isValid()) {
        TourChooser Chooser(Scratch.path().toStdString());
        FolderChooser* RealChooser = Form.SaveChooser;
        Form.SaveChooser = &Chooser;
        Form.TreeView->setCurrentItem(Form.DeletedFilesNode);
        Settle();
        Form.MenuSelectAllClick();
        bool Pictured = false;
        SetMessagePump([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!Pictured && Windows.StatusDialog->isVisible() && Progress.ProgressCount() > Progress.MaxProgress / 3) {
                Pictured = true;
                Ok = Windows.StatusDialog->grab().save(QDir(Folder).filePath(QStringLiteral("save-progress.png")), "PNG") && Ok;
            }
        });
        Form.SaveSelection();
        SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        Form.SaveChooser = RealChooser;
        Ok = Pictured && Ok;
    }

    // The lost-data scan over the whole volume, its result shown under "Lost files": on the
    // last image given (scripts/screenshots.sh gives a copy of the demo formatted again).
    if (!OpenVolume(Form, true))
        return false;
    TourRange Range;
    ClusterDialog* RealRange = Form.ClusterRange;
    Form.ClusterRange = &Range;
    Form.MenuFindLostDataClick();
    Form.ClusterRange = RealRange;
    if (QTreeWidgetItem* First = Form.LostFilesNode ? Form.LostFilesNode->child(0) : nullptr)
        Form.TreeView->expandItem(First);
    if (Form.ListView1->ItemCount() > 0)
        Form.ListView1->SetSelected(0, true);
    Form.ListView1Click();
    Ok = Save(Form, Folder, "main-lost-files.png") && Ok;
    return Ok;
}

} // namespace stickmend
