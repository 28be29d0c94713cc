// A picture of the Stickcopy window after a completed image run, for the documentation. Runs
// only when STICKMEND_SCREENSHOT_DIR names a folder, best under a real X server:
//   STICKMEND_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=xcb xvfb-run -a
//   build-test/tests/test_browser --gtest_filter='StickcopyScreenshots.*'
#include "imaging/window/TStickcopy.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <QFileDialog>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace stickmend;
using namespace stickmend::test;

namespace {

QString ScreenshotDir() {
    return QString::fromLocal8Bit(std::getenv("STICKMEND_SCREENSHOT_DIR"));
}

TEST(StickcopyScreenshots, AfterAnImageRun) {
    if (ScreenshotDir().isEmpty())
        GTEST_SKIP() << "STICKMEND_SCREENSHOT_DIR not set";
    ResetSectorTables();
    TempDir Dir;
    const std::string Disk = Dir.File("camera-card.img");
    ASSERT_TRUE(PartitionedImage::Make(Disk, 5));
    auto& Table = VolumeTable::Instance();
    Table.AddWindow(Disk, 0, PartitionedImage::DiskBytes);                          // C:
    Table.AddWindow(Disk, PartitionedImage::FatStart, PartitionedImage::PartBytes); // D:
    {
        ScriptedMessageBox Boxes;
        TStickcopy W;
        W.Boxes = &Boxes;
        W.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        W.lv1->item(0)->setSelected(true);
        // A file name as a person would pick it, in the home folder scripts/screenshots.sh
        // sets up for the pictures (STICKMEND_SCREENSHOT_HOME), else in the test's folder.
        const char* Home = std::getenv("STICKMEND_SCREENSHOT_HOME");
        const std::string File = Home && *Home ? std::string(Home) + "/camera-card-backup.img"
                                               : Dir.File("camera-card-backup.img");
        QTimer::singleShot(0, W.dlgSave1, [&W, File] {
            W.dlgSave1->selectFile(QString::fromStdString(File));
            QMetaObject::invokeMethod(W.dlgSave1, "accept", Qt::DirectConnection);
        });
        QSignalSpy Finished(&W, &TStickcopy::RunFinished);
        W.btn1->click();
        ASSERT_TRUE(Finished.count() > 0 || Finished.wait(120000));
        QTest::qWait(200);
        const QString Path = ScreenshotDir() + QStringLiteral("/stickcopy.png");
        EXPECT_TRUE(W.grab().save(Path)) << Path.toStdString();
    }
    ResetSectorTables();
}

} // namespace
