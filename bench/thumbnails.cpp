// Thumbnails of a folder of 1,000 photos (or BENCH_PHOTOS) in the main window's big-icon view
// (offscreen): the time from listing the folder until every item in sight shows its
// thumbnail, and the longest pause of the window's event loop meanwhile, measured by a timer
// probe that should fire every 2 ms. Then the same after scrolling to the middle of the
// folder. Half of the photos carry an EXIF thumbnail as cameras write them, half do not
// (decoded at icon size). Goal: no pause of the event loop over 50 ms.
// A run whose items in sight did not all get a thumbnail fails (exit status 1).
#include "browser/BrowserTree.h"
#include "browser/BrowserTreeNode.h"
#include "browser/FileListModel.h"
#include "browser/FileListRow.h"
#include "browser/FileListView.h"
#include "browser/QtFileTypes.h"
#include "browser/ThumbnailLoader.h"
#include "browser/main.h"
#include "devices/TDriveList.h"
#include "volume/TCustomDirectory.h"
#include "volume/TCustomDrive.h"
#include "sector/TDevice.h"
#include "tests/fixtures/ExifPictures.h"
#include "tests/fixtures/FatImageBuilder.h"
#include "tests/fixtures/RealPictures.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace stickmend;

namespace {

struct Probe {
    QElapsedTimer Clock;
    qint64 Last = 0;
    qint64 Longest = 0;
    QTimer Timer;
    Probe() {
        Timer.setInterval(2);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            const qint64 Now = Clock.elapsed();
            Longest = std::max(Longest, Now - Last);
            Last = Now;
        });
    }
    void Start() {
        Clock.start();
        Last = 0;
        Longest = 0;
        Timer.start();
    }
};

int InSight(TMainForm& Form, int& WithThumb) {
    QListView* Icons = Form.ListView1->IconView();
    FileListModel* M = Form.ListView1->Model();
    int Seen = 0;
    WithThumb = 0;
    for (int R = 0; R < M->RowCount(); ++R)
        if (Icons->visualRect(M->index(R, 0)).intersects(Icons->viewport()->rect())) {
            ++Seen;
            WithThumb += M->Row(R)->HasThumbnail();
        }
    return Seen;
}

// Waits until every item in sight has its thumbnail (or 60 s); the milliseconds taken.
qint64 UntilShown(TMainForm& Form, int& Seen, int& Shown) {
    QElapsedTimer Clock;
    Clock.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        Seen = InSight(Form, Shown);
    } while ((Seen == 0 || Shown < Seen || Form.Thumbnails->Busy()) && Clock.elapsed() < 60000);
    return Clock.elapsed();
}

} // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    const int Photos = std::getenv("BENCH_PHOTOS") ? std::atoi(std::getenv("BENCH_PHOTOS")) : 1000;
    if (Photos < 1)
        return 2;
    char Dir[] = "/tmp/stickmend-thumbbench-XXXXXX";
    if (!mkdtemp(Dir))
        return 2;
    const std::string Image = std::string(Dir) + "/photos.img";
    uint64_t Bytes = 0;
    {
        // 1024 x 768 photos of about 150 KB on FAT32 with 4 KiB clusters.
        test::PictureShape Shape;
        Shape.Width = 1024;
        Shape.Height = 768;
        Shape.Quality = 85;
        test::PictureShape Small;
        Small.Width = 160;
        Small.Height = 120;
        std::vector<std::string> Files;
        for (int I = 0; I < Photos; ++I) {
            std::string Jpeg = test::EncodedJpeg(Shape, 1000 + I % 50);
            if (I % 2 == 0) {
                test::ExifFields Exif;
                Exif.DateTimeOriginal = "2024:07:01 10:00:00";
                Exif.Thumbnail = test::EncodedJpeg(Small, 5000 + I % 50);
                Jpeg = test::WithExif(Jpeg, Exif);
            }
            Bytes += Jpeg.size();
            Files.push_back(std::move(Jpeg));
        }
        const uint32_t Clusters = uint32_t(Bytes / 4096 + Photos * 2 + 70000);
        test::FatImageBuilder B(32, Clusters, 8);
        const uint32_t Folder = B.AddDirectory(B.RootDir(), "DCIM", false, "", uint32_t(Photos) / 128 + 2);
        for (int I = 0; I < Photos; ++I) {
            char Name[16];
            std::snprintf(Name, sizeof Name, "P%07d.JPG", I);
            B.AddFile(Folder, Name, Files[size_t(I)]);
        }
        B.WriteFile(Image);
    }

    QtFileTypes Types;
    SetFileTypes(&Types);
    int Failures = 0;
    {
        TMainForm Form;
        Form.ImagePaths = {Image};
        Form.RunDriveDialog = [&Form](TMainForm::DriveChoice& Choice) {
            for (int I = 0; I < Form.DriveList->Count(); ++I)
                if (Form.DriveList->Items(I)->Device->Kind == 1) {
                    Choice.SelectedDrive = uint8_t(I);
                    Choice.SelectedFATCopy = 1;
                    return true;
                }
            return false;
        };
        Form.resize(1024, 700);
        Form.show();
        Form.MenuDriveClick();
        if (!Form.CurrentDrive) {
            std::fprintf(stderr, "thumbnails: the bench volume did not open\n");
            return 1;
        }
        Form.findChild<QAction*>(QStringLiteral("MenuLargeIcons"))->trigger();
        Form.TreeView->setCurrentItem(Form.AllFilesNode);
        QApplication::processEvents();
        Form.TreeView->expandItem(Form.AllFilesNode);
        auto* Node = Form.AllFilesNode->child(0);

        Probe P;
        P.Start();
        Form.TreeView->setCurrentItem(Node); // the tree change lists the folder after 100 ms
        int Seen = 0, Shown = 0;
        const qint64 First = UntilShown(Form, Seen, Shown);
        const qint64 FirstPause = P.Longest;
        std::printf("photos in the folder        %d (%.1f MB)\n", Form.ListView1->ItemCount(), Bytes / 1e6);
        std::printf("items in sight              %d\n", Seen);
        std::printf("first thumbnails shown      %lld ms (from the click, with the 100 ms tree delay)\n",
                    static_cast<long long>(First));
        std::printf("longest event-loop pause    %lld ms\n", static_cast<long long>(FirstPause));
        if (Shown < Seen || Seen == 0) {
            std::fprintf(stderr, "thumbnails: FAILED: %d of %d items in sight have a thumbnail\n", Shown, Seen);
            ++Failures;
        }

        QScrollBar* Bar = Form.ListView1->IconView()->verticalScrollBar();
        P.Start();
        Bar->setValue(Bar->maximum() / 2);
        const qint64 Scrolled = UntilShown(Form, Seen, Shown);
        std::printf("after a scroll to the middle %lld ms, longest pause %lld ms\n", static_cast<long long>(Scrolled),
                    static_cast<long long>(P.Longest));
        std::printf("reads started in all        %llu\n", static_cast<unsigned long long>(Form.Thumbnails->ReadsStarted()));
        if (Shown < Seen) {
            std::fprintf(stderr, "thumbnails: FAILED: %d of %d items in sight after the scroll\n", Shown, Seen);
            ++Failures;
        }
        if (std::max(FirstPause, P.Longest) > 50)
            std::printf("NOTE: a pause over the 50 ms goal\n");
    }
    SetFileTypes(nullptr);
    ::unlink(Image.c_str());
    ::rmdir(Dir);
    return Failures ? 1 : 0;
}
