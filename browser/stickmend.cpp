// The program `stickmend`: the application, the main window and the windows it uses, then
// the event loop until the main window is closed. Image files and block devices named on the
// command line join the volume table before the first device scan.
#include "browser/ProgramLanguage.h"
#include "browser/QtFileTypes.h"
#include "browser/ScreenshotTour.h"
#include "browser/ProgramWindows.h"
#include "browser/main.h"
#include "devices/udisks/UDisksService.h"
#include "sector/DeviceOpen.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    App.setApplicationName(QStringLiteral("Stickmend"));
    App.setApplicationVersion(QStringLiteral("1.3.15"));
    // The windows speak the language of the user's locale where a translation exists.
    stickmend::ProgramLanguage::Install(QLocale());

    QStringList Arguments = App.arguments().mid(1);
    // --screenshots FOLDER IMAGE: pictures of the windows on IMAGE (scripts/screenshots.sh).
    QString ShotFolder;
    if (Arguments.size() >= 2 && Arguments[0] == QLatin1String("--screenshots")) {
        ShotFolder = Arguments[1];
        Arguments = Arguments.mid(2);
    }
    if (Arguments.contains(QStringLiteral("--version"))) {
        std::printf("Stickmend 1.3.15\n");
        return 0;
    }
    if (Arguments.contains(QStringLiteral("--help")) || Arguments.contains(QStringLiteral("-h"))) {
        std::printf("usage: stickmend [IMAGE|DEVICE]...\n"
                    "Opens the Stickmend window. Image files and block devices given here are\n"
                    "offered by Open Drive beside the removable drives.\n");
        return 0;
    }

    stickmend::QtFileTypes FileTypes;
    stickmend::SetFileTypes(&FileTypes);

    // Devices the user may not open directly are listed by and opened through udisks2 where
    // the system has it.
    stickmend::UDisksService Devices;
    stickmend::SetDeviceService(&Devices);

    stickmend::TMainForm Form;
    for (const QString& Path : Arguments) {
        Form.ImagePaths.push_back(QFileInfo(Path).absoluteFilePath().toStdString());
        // A device named here may be opened through udisks2 also when it is an internal disk.
        if (Path.startsWith(QLatin1String("/dev/")))
            stickmend::NameDevice(Path.toStdString());
    }

    stickmend::ProgramWindows Windows(Form, &Devices);

    if (!ShotFolder.isEmpty()) {
        const bool Ok = stickmend::TakeScreenshots(Form, Windows, ShotFolder);
        stickmend::SetFileTypes(nullptr);
        stickmend::SetDeviceService(nullptr);
        return Ok ? 0 : 1;
    }

    Form.show();
    // Sources named on the command line are what the user wants to open: the drive dialog
    // comes up at once, with them in its list.
    if (!Form.ImagePaths.empty())
        QTimer::singleShot(0, &Form, [&Form] { Form.MenuDriveClick(); });
    const int Result = App.exec();
    stickmend::SetFileTypes(nullptr);
    stickmend::SetDeviceService(nullptr);
    return Result;
}
