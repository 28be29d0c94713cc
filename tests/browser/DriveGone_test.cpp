// Without udisks2, a stick pulled out while the main window shows it (no dialog open) is
// marked "Removed" in the status bar: the device service watches sysfs while a drive is shown.
// The stick is a loop device, detached while the program still reads from it.
#include "browser/PanelStatusBar.h"
#include "browser/ProgramWindows.h"
#include "devices/udisks/DeviceMonitor.h"
#include "sector/DeviceOpen.h"
#include "sector/DiskTable.h"
#include "sector/TDevice.h"
#include "tests/browser/MainWindowHarness.h"
#include "tests/devices/DetectionImages.h"
#include "tests/fixtures/RealImage.h"
#include "ui/DeviceService.h"
#include "ui/MessageBox.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// A card with an MBR and one FAT16 partition, attached as a loop device; detached again.
class AttachedCard {
public:
    explicit AttachedCard(const std::string& Image) {
        if (!RunShell("truncate -s 16M '" + Image + "' && echo '2048,,e' | sfdisk -q '" + Image + "'") ||
            !FormatVolume(Image, {"GONE", 2048, 30720, 16}))
            return;
        CommandResult R = RunCommand({"losetup", "--find", "--show", Image});
        Device = R.ExitStatus == 0 ? R.Output : std::string();
        while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
            Device.pop_back();
    }
    ~AttachedCard() { Detach(); }
    void Detach() {
        if (!Device.empty())
            RunCommand({"losetup", "-d", Device});
        Detached = Device;
        Device.clear();
    }
    AttachedCard(const AttachedCard&) = delete;
    AttachedCard& operator=(const AttachedCard&) = delete;
    std::string Device, Detached;
};

// Detection reads every disk of the system, those that other tests attach and detach at the
// same time too: whatever it would ask or report about them is answered at once.
struct SilentBoxes : MessageBox {
    SilentBoxes() { SetMessageBox(this); }
    ~SilentBoxes() override {
        if (GetMessageBox() == this)
            SetMessageBox(nullptr);
    }
    SilentBoxes(const SilentBoxes&) = delete;
    SilentBoxes& operator=(const SilentBoxes&) = delete;
    MessageResult Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
        return MessageResult::Abort;
    }
};

} // namespace

TEST(DriveGone, ALoopDeviceDetachedWhileTheMainWindowShowsItIsMarkedRemoved) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    if (!ToolAvailable("sfdisk") || !ToolAvailable("mkfs.fat"))
        GTEST_SKIP() << "sfdisk or mkfs.fat missing";
    SetDeviceService(nullptr);
    ForgetServiceOpens();
    TempDir Dir;
    AttachedCard Card(Dir.File("card.img"));
    if (Card.Device.empty())
        GTEST_SKIP() << "no loop device available";

    MainWindowHarness H;
    ProgramWindows Windows(*H.Form);
    SilentBoxes Boxes;
    Windows.Monitor->PollMilliseconds = 100;
    ASSERT_FALSE(Windows.Monitor->Listen());
    // The drive on the card, as the drive dialog would give it.
    H.Form->RunDriveDialog = [&](TMainForm::DriveChoice& Choice) {
        for (int I = 0; I < H.Form->DriveList->Count(); ++I) {
            const TCustomDrive* Drive = H.Form->DriveList->Items(I);
            const DiskEntry* Disk =
                Drive->Device ? DiskTable::Instance().ForDriveNumber(Drive->Device->DriveNumber) : nullptr;
            if (Drive->Device && Drive->Device->Kind == 0 && Disk && Disk->Path == Card.Device) {
                Choice.SelectedDrive = static_cast<uint8_t>(I);
                Choice.SelectedFATCopy = 1;
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(Windows.Monitor->Polling());
    H.Form->MenuDriveClick();
    ASSERT_NE(H.Form->CurrentDrive, nullptr);
    const QString Before = H.Form->StatusBar1->PanelText(3);
    EXPECT_TRUE(Before.contains(QString::fromStdString(Card.Device))) << Before.toStdString();
    // No dialog is open; the shown drive alone keeps the watch on.
    EXPECT_TRUE(Windows.Monitor->Polling());
    QTest::qWait(300);
    EXPECT_FALSE(H.Form->DriveGone);

    Card.Detach();
    EXPECT_TRUE(QTest::qWaitFor([&] { return H.Form->DriveGone; }, 5000));
    EXPECT_EQ(H.Form->StatusBar1->PanelText(3), QStringLiteral("Removed: ") + Before);

    // Open Drive again detects afresh (the shown drive is let go of); with no drive shown the
    // watch ends.
    H.Form->RunDriveDialog = [](TMainForm::DriveChoice&) { return false; };
    H.Form->MenuDriveClick();
    EXPECT_EQ(H.Form->CurrentDrive, nullptr);
    EXPECT_FALSE(Windows.Monitor->Polling());
}

// A device replaced while its name stays is a change too: a loop device detached (no backing
// file), asked to detach while held (autoclear), or attached again (a new disk sequence number).
TEST(DeviceMonitorSysfs, ADeviceReplacedUnderTheSameNameIsAChange) {
    TempDir Sys;
    const std::filesystem::path Loop = Sys.Path() / "block" / "loop0";
    std::filesystem::create_directories(Loop / "loop");
    auto Put = [](const std::filesystem::path& File, const std::string& Text) { std::ofstream(File) << Text << "\n"; };
    Put(Loop / "diskseq", "5");
    Put(Loop / "loop" / "backing_file", "/tmp/card.img");
    Put(Loop / "loop" / "autoclear", "0");
    DeviceMonitor Monitor(nullptr);
    Monitor.SysRoot = QString::fromStdString(Sys.Path().string());
    Monitor.PollMilliseconds = 50;
    QSignalSpy Changed(&Monitor, &DeviceMonitor::Changed);
    QObject MainWindow;
    Monitor.Start(&MainWindow);
    EXPECT_FALSE(Changed.wait(300));
    Put(Loop / "loop" / "autoclear", "1");
    EXPECT_TRUE(Changed.wait(2000));
    std::filesystem::remove(Loop / "loop" / "backing_file");
    EXPECT_TRUE(Changed.wait(2000));
    Put(Loop / "loop" / "backing_file", "/tmp/other.img");
    Put(Loop / "loop" / "autoclear", "0");
    Put(Loop / "diskseq", "6");
    EXPECT_TRUE(Changed.wait(2000));
    Monitor.Stop(&MainWindow);
    EXPECT_FALSE(Monitor.Polling());
}
