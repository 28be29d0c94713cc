// Devices through udisks2 in the program's windows: the drive dialog lists the sticks udisks2
// knows (opened through it, since their nodes do not exist here), follows sticks plugged in
// and pulled out while it is open, the main window marks a pulled-out drive, and the Stickcopy
// window names and unmounts the file systems of a drive before it writes it. Without udisks2
// the dialog looks at sysfs every two seconds while it is shown.
#include "browser/PanelStatusBar.h"
#include "browser/ProgramWindows.h"
#include "browser/drvdlg.h"
#include "devices/udisks/DeviceMonitor.h"
#include "devices/udisks/UDisksService.h"
#include "imaging/window/TStickcopy.h"
#include "sector/DeviceOpen.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/fixtures/MockUDisks.h"
#include "tests/fixtures/RealImage.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Each test gets its own mock udisks2 bus, a UDisksService bound to the bus's address, and two 2
// MiB FAT12 image files standing in for sticks labelled FIRST and SECOND.
class DeviceHotPlug : public ::testing::Test {
protected:
    void SetUp() override {
        Bus = std::make_unique<MockUDisks>();
        // Without a usable mock bus the test is skipped, with the reason the bus gives.
        if (!Bus->Ready())
            GTEST_SKIP() << Bus->Why();
        Service = std::make_unique<UDisksService>(nullptr, QString::fromStdString(Bus->Address()));
        // Device opens go through this service from here on; TearDown sets the service back to
        // none.
        SetDeviceService(Service.get());
        // Forgotten at both ends of each test, so the once-per-stick open counts checked below
        // start from nothing.
        ForgetServiceOpens();
        First = Stick("first.img", "FIRST");
        Second = Stick("second.img", "SECOND");
    }
    void TearDown() override {
        SetDeviceService(nullptr);
        ForgetServiceOpens();
    }
    std::string Stick(const std::string& Name, const std::string& Label) {
        MkfsOptions O;
        O.FatType = 12;
        O.SizeKiB = 2048;
        O.Label = Label;
        return RealImage::Create(Dir.File(Name), O).Path();
    }
    // One string per list row, made of column 1 and column 4 joined by a space:
    // "/dev/stickmend-hp1 (SanDisk Cruzer)" and "\"FIRST\"" give "/dev/stickmend-hp1 (SanDisk
    // Cruzer) \"FIRST\"".
    static QStringList Sources(const TDriveDlg& Dlg) {
        QStringList Out;
        for (int I = 0; I < Dlg.ListView1->topLevelItemCount(); ++I)
            Out << Dlg.ListView1->topLevelItem(I)->text(1) + QLatin1Char(' ') + Dlg.ListView1->topLevelItem(I)->text(4);
        return Out;
    }
    // Runs Script once the modal drive dialog is up, inside its event loop.
    void WhenDialogShows(ProgramWindows& Windows, std::function<void(TDriveDlg&)> Script) {
        // Poll is a member, so the lambda can post itself again by name every 20 ms until the
        // dialog is visible, and then run Script once. The dialog is the timers' context, so they
        // are dropped if it goes away. Script has to close the dialog itself, because nothing else
        // here ends the modal loop that MenuDriveClick waits in.
        Poll = [this, &Windows, Script] {
            if (!Windows.DriveDlg->isVisible()) {
                QTimer::singleShot(20, Windows.DriveDlg, Poll);
                return;
            }
            Script(*Windows.DriveDlg);
        };
        QTimer::singleShot(0, Windows.DriveDlg, Poll);
    }

    std::function<void()> Poll;
    TempDir Dir;
    std::unique_ptr<MockUDisks> Bus;
    std::unique_ptr<UDisksService> Service;
    std::string First, Second;
};

TEST_F(DeviceHotPlug, TheDriveDialogFollowsSticksPluggedInAndPulledOut) {
    // The first stick is known before the dialog opens; the second is plugged in while it is
    // shown.
    Bus->AddDisk("stickmend-hp1", First, "SanDisk", "Cruzer", true);
    MainWindowHarness H;
    ProgramWindows Windows(*H.Form, Service.get());
    QStringList AtStart, Plugged, Pulled;
    WhenDialogShows(Windows, [&](TDriveDlg& Dlg) {
        AtStart = Sources(Dlg);
        Bus->AddDisk("stickmend-hp2", Second, "Kingston", "DataTraveler", true);
        // The list follows the bus's announcements; this waits up to five seconds for the second
        // row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Dlg.ListView1->topLevelItemCount() == 2; }, 5000));
        Plugged = Sources(Dlg);
        Bus->RemoveDisk("stickmend-hp1");
        EXPECT_TRUE(QTest::qWaitFor([&] { return Dlg.ListView1->topLevelItemCount() == 1; }, 5000));
        Pulled = Sources(Dlg);
        // Closes the dialog so MenuDriveClick returns and the collected lists can be checked.
        Dlg.Button2->click();
    });
    H.Form->MenuDriveClick();

    EXPECT_EQ(AtStart, QStringList{"/dev/stickmend-hp1 (SanDisk Cruzer) \"FIRST\""});
    EXPECT_EQ(Plugged, (QStringList{"/dev/stickmend-hp1 (SanDisk Cruzer) \"FIRST\"",
                                    "/dev/stickmend-hp2 (Kingston DataTraveler) \"SECOND\""}));
    EXPECT_EQ(Pulled, QStringList{"/dev/stickmend-hp2 (Kingston DataTraveler) \"SECOND\""});
    // Each stick was asked for once, however often detection read it.
    const auto Calls = Bus->Calls();
    // Exactly one read open with flags 0 per stick, counted among every call the mock bus
    // recorded.
    EXPECT_EQ(1, std::count(Calls.begin(), Calls.end(), "OpenDevice /dev/stickmend-hp1 r flags=0"));
    EXPECT_EQ(1, std::count(Calls.begin(), Calls.end(), "OpenDevice /dev/stickmend-hp2 r flags=0"));
}

TEST_F(DeviceHotPlug, ARefusedStickIsNamedWithTheAnswerAndReloadAsksAgain) {
    Bus->AddDisk("stickmend-hp1", First, "SanDisk", "Cruzer", true);
    // Opens fail with this udisks2 error until Refuse is called again; the dialog's notice reports
    // the error.
    Bus->Refuse("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "The authentication dialog was dismissed");
    MainWindowHarness H;
    ProgramWindows Windows(*H.Form, Service.get());
    QString Notice;
    // Starts at -1 so a script that never ran can be told apart from an empty list.
    int Entries = -1;
    WhenDialogShows(Windows, [&](TDriveDlg& Dlg) {
        Notice = Dlg.LabelNotice->text();
        // An empty name and message end the refusal, so the reload by Button3 opens the stick and
        // lists it.
        Bus->Refuse("", "");
        Dlg.Button3->click();
        Entries = Dlg.ListView1->topLevelItemCount();
        Dlg.Button2->click();
    });
    H.Form->MenuDriveClick();
    // The NotAuthorizedDismissed name becomes the password-prompt wording, and udisks2's own
    // message follows in brackets.
    EXPECT_EQ(Notice, QStringLiteral("cannot open '/dev/stickmend-hp1': the password prompt was cancelled "
                                     "(udisks2: The authentication dialog was dismissed)"));
    EXPECT_EQ(Entries, 1);
}

TEST_F(DeviceHotPlug, APulledOutDriveIsMarkedInTheStatusBar) {
    Bus->AddDisk("stickmend-hp1", First, "SanDisk", "Cruzer", true);
    MainWindowHarness H;
    ProgramWindows Windows(*H.Form, Service.get());
    // OK takes the selected first row, which becomes the main window's current drive.
    WhenDialogShows(Windows, [](TDriveDlg& Dlg) { Dlg.ButtonOK->click(); });
    H.Form->MenuDriveClick();
    ASSERT_NE(H.Form->CurrentDrive, nullptr);
    const QString Before = H.Form->StatusBar1->PanelText(3);
    // Panel 3 names the drive by letter, device node, vendor and model.
    EXPECT_TRUE(Before.startsWith(QStringLiteral("C:  /dev/stickmend-hp1 (SanDisk Cruzer)"))) << Before.toStdString();

    Bus->RemoveDisk("stickmend-hp1");
    // The removal reaches the window through the bus; DriveGone is set and the same panel text
    // gets the "Removed: " prefix.
    EXPECT_TRUE(QTest::qWaitFor([&] { return H.Form->DriveGone; }, 5000));
    EXPECT_EQ(H.Form->StatusBar1->PanelText(3), QStringLiteral("Removed: ") + Before);
}

TEST_F(DeviceHotPlug, StickcopyListsNewSticksAndUnmountsBeforeItWrites) {
    // The disk is a copy, so the write lands there while First, which backs the partition, stays
    // unchanged.
    const std::string Disk = Dir.File("disk.img");
    std::filesystem::copy_file(First, Disk);
    MainWindowHarness H;
    ProgramWindows Windows(*H.Form, Service.get());
    TStickcopy& W = *Windows.Stickcopy;
    ScriptedMessageBox Boxes;
    W.Boxes = &Boxes;
    H.Form->ShowStickcopy();
    // No sticks yet: the list fills only from the plug event below.
    EXPECT_EQ(W.lv1->count(), 0);

    Bus->AddDisk("stickmend-hp1", Disk, "SanDisk", "Cruzer", true);
    // A mounted vfat partition on the disk, which Stickcopy has to unmount before it writes.
    Bus->AddPartition("stickmend-hp1p1", "stickmend-hp1", 1, First, "vfat", "FIRST", "/media/ann/FIRST");
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.lv1->count() == 1; }, 5000));
    W.lv1->setCurrentRow(0);
    // Yes answers the confirmation box that names the file system to be unmounted.
    Boxes.Answers = {MessageResult::Yes};
    QSignalSpy Finished(&W, &TStickcopy::RunFinished);
    W.btn3->click();
    ASSERT_TRUE(Finished.wait(10000));
    ASSERT_FALSE(Boxes.Shown.empty());
    EXPECT_NE(Boxes.Shown[0].find("The data cannot be recovered.\nIts file system is unmounted first: "
                                  "/media/ann/FIRST (/dev/stickmend-hp1p1). Do you want to continue?"),
              std::string::npos)
        << Boxes.Shown[0];
    const auto Calls = Bus->Calls();
    auto Unmount = std::find(Calls.begin(), Calls.end(), "Unmount /dev/stickmend-hp1p1");
    // The write open is exclusive, with O_EXCL in its flags, and must come after the unmount.
    auto Open = std::find(Calls.begin(), Calls.end(), "OpenDevice /dev/stickmend-hp1 w flags=" + std::to_string(O_EXCL));
    ASSERT_NE(Unmount, Calls.end());
    ASSERT_NE(Open, Calls.end());
    EXPECT_LT(Unmount, Open);
    std::ifstream In(Disk, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), {});
    // The run left every byte of the disk image zero.
    EXPECT_EQ(Bytes, std::string(Bytes.size(), '\0'));
    W.hide();
}

TEST_F(DeviceHotPlug, StickcopyNamesAWriteThatUDisksRefused) {
    const std::string Disk = Dir.File("disk.img");
    std::filesystem::copy_file(First, Disk);
    Bus->AddDisk("stickmend-hp1", Disk, "SanDisk", "Cruzer", true);
    MainWindowHarness H;
    ProgramWindows Windows(*H.Form, Service.get());
    TStickcopy& W = *Windows.Stickcopy;
    ScriptedMessageBox Boxes;
    W.Boxes = &Boxes;
    H.Form->ShowStickcopy();
    ASSERT_EQ(W.lv1->count(), 1);
    W.lv1->setCurrentRow(0);
    // Reading was allowed; writing is not.
    Bus->Refuse("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "The authentication dialog was dismissed",
                "Open");
    // Yes confirms the write; Ok dismisses the error box that follows.
    Boxes.Answers = {MessageResult::Yes, MessageResult::Ok};
    QSignalSpy Finished(&W, &TStickcopy::RunFinished);
    W.btn3->click();
    ASSERT_TRUE(Finished.wait(10000));
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    // Shown holds title and text joined by "|"; the drive is named by its letter C:\.
    EXPECT_EQ(Boxes.Shown[1], "Stickcopy|Stickmend may not write to drive C:\\: the password prompt was cancelled "
                              "(udisks2: The authentication dialog was dismissed).\nNothing was written.");
    std::ifstream In(Disk, std::ios::binary);
    std::ifstream Was(First, std::ios::binary);
    // Nothing was written: the disk still equals the image it was copied from.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), {}),
              std::string((std::istreambuf_iterator<char>(Was)), {}));
    W.hide();
}

} // namespace

// Without udisks2 the dialog looks at sysfs every two seconds, and only while it is shown.
TEST(DeviceMonitorSysfs, PollsTheBlockDevicesWhileAWindowIsShown) {
    // A fake sysfs root with one block device, sda.
    TempDir Sys;
    std::filesystem::create_directories(Sys.Path() / "block" / "sda");
    DeviceMonitor Monitor(nullptr);
    Monitor.SysRoot = QString::fromStdString(Sys.Path().string());
    // A short period, so the test does not wait the two seconds the dialog uses.
    Monitor.PollMilliseconds = 50;
    // With no bus, listening fails and the monitor has to poll.
    EXPECT_FALSE(Monitor.Listen());
    QSignalSpy Changed(&Monitor, &DeviceMonitor::Changed);
    QObject DriveDialog, Stickcopy;
    // Each window starts the watch for itself; polling goes on while at least one of them has not
    // stopped it.
    Monitor.Start(&DriveDialog);
    Monitor.Start(&Stickcopy);
    EXPECT_TRUE(Monitor.Polling());
    // A new directory under block is a new device, reported by one Changed signal.
    std::filesystem::create_directories(Sys.Path() / "block" / "sdb");
    EXPECT_TRUE(Changed.wait(2000));
    EXPECT_EQ(Changed.count(), 1);
    std::filesystem::remove(Sys.Path() / "block" / "sdb");
    EXPECT_TRUE(Changed.wait(2000));
    Monitor.Stop(&DriveDialog);
    EXPECT_TRUE(Monitor.Polling());
    Monitor.Stop(&Stickcopy);
    EXPECT_FALSE(Monitor.Polling());
}

// The drive dialog's showing starts and ends the watch.
TEST(DeviceMonitorSysfs, TheDriveDialogWatchesWhileItIsShown) {
    MainWindowHarness H;
    // No service is given, so the monitor can only poll sysfs.
    ProgramWindows Windows(*H.Form);
    EXPECT_FALSE(Windows.Monitor->Polling());
    bool PollingWhileShown = false;
    // Answer posts itself again every 20 ms until the dialog shows; it then records whether
    // polling is on and closes the dialog.
    std::function<void()> Answer = [&] {
        if (!Windows.DriveDlg->isVisible()) {
            QTimer::singleShot(20, Windows.DriveDlg, Answer);
            return;
        }
        PollingWhileShown = Windows.Monitor->Polling();
        Windows.DriveDlg->Button2->click();
    };
    QTimer::singleShot(0, Windows.DriveDlg, Answer);
    H.Form->MenuDriveClick();
    EXPECT_TRUE(PollingWhileShown);
    EXPECT_FALSE(Windows.Monitor->Polling());
}
