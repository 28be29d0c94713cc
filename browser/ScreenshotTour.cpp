#include "browser/ScreenshotTour.h"

#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListView.h"
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "fat/TCustomDrive.h"
#include "sector/TDevice.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QEventLoop>
#include <QTimer>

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

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* Node, const QString& Caption) {
    for (int I = 0; Node && I < Node->childCount(); ++I)
        if (Node->child(I)->text(0) == Caption)
            return Node->child(I);
    return nullptr;
}

} // namespace

bool TakeScreenshots(TMainForm& Form, const QString& Folder) {
    QDir().mkpath(Folder);
    Form.show();
    Form.raise();
    Settle();

    // Open the first drive-letter volume without waiting for a choice.
    auto RealDialog = Form.RunDriveDialog;
    Form.RunDriveDialog = [&Form](TMainForm::DriveChoice& Choice) {
        for (int I = 0; I < Form.DriveList->Count(); ++I)
            if (Form.DriveList->Items(I)->Device && Form.DriveList->Items(I)->Device->Kind == 1) {
                Choice.SelectedDrive = static_cast<uint8_t>(I);
                Choice.SelectedFATCopy = 1;
                Choice.SkipBadClusters = true;
                return true;
            }
        return false;
    };
    Form.MenuDriveClick();
    Form.RunDriveDialog = RealDialog;
    if (!Form.CurrentDrive)
        return false;

    bool Ok = true;
    Form.TreeView->expandItem(Form.AllFilesNode);
    if (QTreeWidgetItem* Dcim = ChildNamed(Form.AllFilesNode, QStringLiteral("DCIM")))
        Form.TreeView->expandItem(Dcim);
    Form.TreeView->setCurrentItem(Form.AllFilesNode);
    Form.ListView1->SetSelected(Form.ListView1->ItemCount() - 1, true);
    Form.ListView1Click();
    Ok = Save(Form, Folder, "main-all-files.png") && Ok;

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
    return Ok;
}

} // namespace stickmend
