// The Stickcopy window driven offscreen: runs on image-backed volumes of the volume table
// (a partition of a disk image made with sfdisk and mkfs.fat), refusals, Stop and closing.
#include "imaging/window/TStickcopy.h"
#include "sector/VolumeTable.h"
#include "tests/fixtures/EngineHooks.h"
#include "tests/fixtures/TempDir.h"
#include "tests/imaging/ImagingFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

using P = PartitionedImage;

// Splits the log pane into its lines and drops empty ones, so a test can compare whole lines or
// take the first or last.
QStringList LogLines(const TStickcopy& W) {
    return W.mmo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The drive roots of the list's items ("C:\\"), which the log and the messages name.
constexpr int RootRole = Qt::UserRole + 1;

// Reads RootRole of each item, in list order, rather than its text, because the text also carries
// the source, size and file system (see EachDriveNamesItsSourceSizeFileSystemAndLabel).
QStringList DriveCaptions(const TStickcopy& W) {
    QStringList Out;
    for (int I = 0; I < W.lv1->count(); ++I)
        Out << W.lv1->item(I)->data(RootRole).toString();
    return Out;
}

// Answers the file dialog with Path once it is up.
void ChooseFile(QFileDialog* Dialog, const std::string& Path) {
    // The zero-delay timer fires once the event loop runs, which happens inside the dialog's modal
    // loop when the following click opens it; the visibility check makes the timer do nothing if
    // no dialog is up, and the direct accept takes the choice before the lambda returns.
    QTimer::singleShot(0, Dialog, [Dialog, Path] {
        if (!Dialog->isVisible())
            return;
        Dialog->selectFile(QString::fromStdString(Path));
        QMetaObject::invokeMethod(Dialog, "accept", Qt::DirectConnection);
    });
}

// Clicks Button and waits until the run it starts has shown its result (a run of a few MiB;
// the wait is only a guard against a hang).
bool ClickAndWait(TStickcopy& W, QToolButton* Button) {
    // The spy exists before the click, so a RunFinished emitted during the click itself is
    // counted; the count check covers a run that ended before wait could start.
    QSignalSpy Finished(&W, &TStickcopy::RunFinished);
    Button->click();
    // wait gives false after 120 seconds without the signal, and each caller turns that into an
    // assertion failure.
    return Finished.count() > 0 || Finished.wait(120000);
}

void SelectDrive(TStickcopy& W, const char* Caption) {
    QList<QListWidgetItem*> Items;
    for (int I = 0; I < W.lv1->count(); ++I)
        if (W.lv1->item(I)->data(RootRole).toString() == QLatin1String(Caption))
            Items << W.lv1->item(I);
    // Exactly one item must carry the root, so a missing or repeated drive fails with its caption;
    // an ASSERT here returns only from this helper, and the caller goes on with nothing selected.
    ASSERT_EQ(Items.size(), 1) << Caption;
    Items.first()->setSelected(true);
}

// The erase question for the FAT partition of the test disk (C:).
std::string EraseQuestion(const std::string& Disk) {
    // The numbers follow from the fixture: byte 2097152 is P::FatStart (sector 4096 of 512 bytes,
    // as the tooltip test shows) and 1.00 MB is P::PartBytes, 1048576 bytes.
    return "Warning|This will erase all data on drive C: (image file " + Disk +
           " from byte 2097152, 1.00 MB, FAT12).\nThe data cannot be recovered. Do you want to "
           "continue?";
}

// Resting state: Image, Restore, LLFormat and Refresh (btn4) enabled, Stop (btn5) disabled; the
// tests check it after each run or refusal.
bool Idle(const TStickcopy& W) {
    return W.btn1->isEnabled() && W.btn2->isEnabled() && W.btn3->isEnabled() &&
           W.btn4->isEnabled() && !W.btn5->isEnabled();
}

// Sparse file of Bytes, entered as a removable volume; returns its path.
std::string SparseVolume(const TempDir& Dir, const std::string& Name, uint64_t Bytes) {
    std::string Path = Dir.File(Name);
    // ftruncate gives the file its length without allocating blocks, so a 256 MiB volume costs
    // almost no disk, and AllocatedBytes later shows how much a run filled in.
    int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    // EXPECT rather than ASSERT because the helper returns a value; a failed open is reported and
    // the rest goes on with Fd -1.
    EXPECT_GE(Fd, 0);
    EXPECT_EQ(::ftruncate(Fd, static_cast<off_t>(Bytes)), 0);
    ::close(Fd);
    // Entered with no type, as the removable volume the helper's comment names; after SetUp's C:
    // it becomes D:.
    VolumeTable::Instance().AddWindow(Path, 0, Bytes);
    return Path;
}

uint64_t AllocatedBytes(const std::string& Path) {
    struct stat St {};
    // st_blocks counts 512-byte units on Linux whatever the file system's block size, so the
    // product is the bytes really allocated; a failed stat gives 0.
    return ::stat(Path.c_str(), &St) == 0 ? static_cast<uint64_t>(St.st_blocks) * 512 : 0;
}

class StickcopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // VolumeTable is one shared instance, so tables are reset before and after each test to
        // keep one test's drives out of the next.
        ResetSectorTables();
        Disk = Dir.File("disk.img");
        ASSERT_TRUE(P::Make(Disk, 7)) << "sfdisk, mkfs.fat and mcopy are needed";
        // The whole image as made: the reference for checking that a run changed nothing outside
        // the volume, or nothing at all.
        Original = ReadBytes(Disk);
        // C: is the FAT partition of the disk image, a removable volume.
        ASSERT_EQ(VolumeTable::Instance().AddWindow(Disk, P::FatStart, P::PartBytes), 3);
    }
    void TearDown() override { ResetSectorTables(); }

    // The disk outside the volume is as it was.
    void ExpectNeighboursUnchanged(const std::vector<uint8_t>& Now) {
        // Checks the bytes before FatStart and after the partition's end; what lies inside the
        // partition is left to each test.
        ASSERT_EQ(Now.size(), Original.size());
        EXPECT_TRUE(std::equal(Original.begin(), Original.begin() + P::FatStart, Now.begin()));
        EXPECT_TRUE(std::equal(Original.begin() + P::FatStart + P::PartBytes, Original.end(),
                               Now.begin() + P::FatStart + P::PartBytes));
    }

    TempDir Dir;
    std::string Disk;
    std::vector<uint8_t> Original;
    // Records every message as "Title|Text" and answers from Answers; with Answers empty the runs
    // in these tests still go ahead past their warning.
    ScriptedMessageBox Boxes;
};

// Only removable volumes other than A: are listed, in letter order, and the list is taken once: a
// volume added later appears only after Refresh.
TEST_F(StickcopyTest, ListsRemovableVolumesButNeverAUntilRefresh) {
    auto& Table = VolumeTable::Instance();
    std::string Other = Dir.File("other.img");
    WriteBytes(Other, Noise(64 * 1024, 3));
    Table.AddWindow(Other, 0, 64 * 1024, DriveType::Fixed);     // D:, fixed: not listed
    Table.AddWindow(Other, 0, 64 * 1024, DriveType::Removable); // E:
    VolumeEntry Floppy;
    Floppy.Path = Other;
    Floppy.Length = 64 * 1024;
    Floppy.Type = DriveType::Removable;
    ASSERT_EQ(Table.Add(Floppy, true), 1); // A:, a removable floppy: never listed

    TStickcopy W;
    // C: from SetUp and E:, with fixed D: and floppy A: left out.
    EXPECT_EQ(DriveCaptions(W), (QStringList{"C:\\", "E:\\"}));
    for (int I = 0; I < W.lv1->count(); ++I)
        EXPECT_FALSE(W.lv1->item(I)->icon().isNull());
    EXPECT_EQ(W.windowTitle(), QStringLiteral("Stickcopy"));
    EXPECT_TRUE(W.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Idle(W));

    Table.AddWindow(Other, 0, 64 * 1024, DriveType::Removable); // F:, inserted later
    // Still two items: the list does not follow the table by itself.
    EXPECT_EQ(W.lv1->count(), 2);
    W.btn4->click();
    // Refresh (btn4) rebuilds the list from the table, now with F:.
    EXPECT_EQ(DriveCaptions(W), (QStringList{"C:\\", "E:\\", "F:\\"}));
}

TEST_F(StickcopyTest, EveryOperationAsksForADriveWhenNoneIsSelected) {
    TStickcopy W;
    W.Boxes = &Boxes;
    // With no selection, each of the three buttons only shows the same message.
    for (QToolButton* B : {W.btn1, W.btn2, W.btn3})
        B->click();
    // Only A: removable: an empty list says the same.
    ResetSectorTables();
    VolumeEntry Floppy;
    Floppy.Path = Disk;
    Floppy.Length = P::PartBytes;
    VolumeTable::Instance().Add(Floppy, true);
    W.btn4->click();
    EXPECT_EQ(W.lv1->count(), 0);
    for (QToolButton* B : {W.btn1, W.btn2, W.btn3})
        B->click();
    // Six messages, three per round, and no run started, as the empty log and CopyMode 0 confirm.
    EXPECT_EQ(Boxes.Shown, std::vector<std::string>(6, "Stickcopy|Please select a drive"));
    EXPECT_TRUE(W.mmo1->toPlainText().isEmpty());
    EXPECT_EQ(W.CopyMode, 0);
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, PleaseSelectADriveInARealMessageBox) {
    TStickcopy W;
    QString Text;
    // Without Boxes set, the window shows a real QMessageBox; this timer runs inside its modal
    // loop, reads its text and presses OK so the click can return.
    QTimer::singleShot(0, &W, [&Text] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box)
            return;
        Text = Box->text();
        // OK is found by its object name; if there is none the box is left open.
        if (auto* Ok = Box->findChild<QPushButton*>(QStringLiteral("ButtonOK")))
            Ok->click();
    });
    W.btn1->click();
    EXPECT_EQ(Text, QStringLiteral("Please select a drive"));
}

TEST_F(StickcopyTest, ImageCopiesTheVolumeByteForByte) {
    TStickcopy W;
    W.Boxes = &Boxes;
    SelectDrive(W, "C:\\");
    const std::string File = Dir.File("stick.img");
    // Armed before the click, so the save dialog that btn1 opens is answered with File.
    ChooseFile(W.dlgSave1, File);
    ASSERT_TRUE(ClickAndWait(W, W.btn1));

    // The only message is the warning shown before an image run.
    EXPECT_EQ(Boxes.Shown, std::vector<std::string>{"Warning|While this runs, do not use the source "
                                                    "drive or the target file!"});
    // DrivePath keeps the Windows device form of C:, even though the volume is an image file.
    EXPECT_EQ(W.DrivePath, "\\\\.\\C:");
    // As these tests see it, CopyMode is 1 for Image, 2 for Restore, 3 for LLFormat and 0 before
    // any run.
    EXPECT_EQ(W.CopyMode, 1);
    EXPECT_EQ(W.ImageFileName, File);
    auto Image = ReadBytes(File);
    ASSERT_EQ(Image.size(), P::PartBytes);
    // The image must be exactly PartBytes long and equal the partition's bytes at FatStart.
    EXPECT_TRUE(std::equal(Image.begin(), Image.end(), Original.begin() + P::FatStart));
    EXPECT_EQ(ReadBytes(Disk), Original); // the source is only read
    // 1 MiB: the thousands separator of the status text.
    EXPECT_EQ(W.StatusText(), QStringLiteral("..1,024KB......complete"));
    // Drive root, target file, then the result, each after two dots; the result line repeats the
    // status text.
    EXPECT_EQ(LogLines(W), (QStringList{"..C:\\", QString::fromStdString(".." + File),
                                        "..1,024KB......complete"}));
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, ImageIsNotWrittenIntoTheFileThatHoldsTheVolume) {
    TStickcopy W;
    W.Boxes = &Boxes;
    // Without this option Qt would ask about overwriting the existing disk image itself, and
    // ChooseFile's accept would not reach the window.
    W.dlgSave1->setOption(QFileDialog::DontConfirmOverwrite);
    SelectDrive(W, "C:\\");
    ChooseFile(W.dlgSave1, Disk);
    W.btn1->click();
    // Two messages: the warning, then the refusal naming the file that holds C: itself.
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_NE(Boxes.Shown[1].find("is the file that holds drive C:\\ itself"), std::string::npos)
        << Boxes.Shown[1];
    EXPECT_EQ(ReadBytes(Disk), Original);
    // The refusal ends the run after a single log line, and the disk image is untouched.
    ASSERT_EQ(LogLines(W).size(), 1);
    EXPECT_TRUE(LogLines(W).first().startsWith(".."));
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, RestoreWritesTheImageAtTheVolumesStartAndNothingElse) {
    const std::string File = Dir.File("in.img");
    // 300000 bytes of noise, less than the 1048576-byte partition, so part of the volume must keep
    // its old bytes.
    auto Data = Noise(300000, 9);
    WriteBytes(File, Data);
    TStickcopy W;
    W.Boxes = &Boxes;
    SelectDrive(W, "C:\\");
    ChooseFile(W.dlgOpen1, File);
    ASSERT_TRUE(ClickAndWait(W, W.btn2));

    // Restore asks only the erase question, as EraseQuestion builds it.
    EXPECT_EQ(Boxes.Shown, std::vector<std::string>{EraseQuestion(Disk)});
    EXPECT_EQ(W.CopyMode, 2);
    EXPECT_EQ(W.SourceFileName, File);
    auto Now = ReadBytes(Disk);
    ExpectNeighboursUnchanged(Now);
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Now.begin() + P::FatStart));
    // The rest of the larger volume keeps its content.
    EXPECT_TRUE(std::equal(Original.begin() + P::FatStart + Data.size(),
                           Original.begin() + P::FatStart + P::PartBytes,
                           Now.begin() + P::FatStart + Data.size()));
    // 300000 bytes is 292.97 KiB, shown as 292KB: the status drops the fraction.
    EXPECT_EQ(LogLines(W), (QStringList{"..C:\\", QString::fromStdString(".." + File),
                                        "..292KB......complete"}));
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, RestoreOfAnImageLargerThanTheVolumeIsRefused) {
    const std::string File = Dir.File("big.img");
    // PartBytes + 512 = 1049088 bytes, one sector more than the 1048576-byte volume holds.
    WriteBytes(File, Noise(P::PartBytes + 512, 10));
    TStickcopy W;
    W.Boxes = &Boxes;
    SelectDrive(W, "C:\\");
    ChooseFile(W.dlgOpen1, File);
    W.btn2->click();
    // The erase question, then the refusal with both sizes in bytes.
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[1], "Stickcopy|The image file " + File +
                                  " holds 1049088 bytes, but "
                                  "drive C:\\ holds only 1048576 bytes.\nNothing was written.");
    // Only the refusal line is logged, not the drive and file lines that a run writes.
    EXPECT_EQ(LogLines(W), QStringList{QString::fromStdString(
                               ".." + File + " does not fit on C:\\: nothing written")});
    EXPECT_EQ(ReadBytes(Disk), Original);
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, LLFormatZeroesExactlyTheVolume) {
    TStickcopy W;
    W.Boxes = &Boxes;
    SelectDrive(W, "C:\\");
    ASSERT_TRUE(ClickAndWait(W, W.btn3));
    EXPECT_EQ(W.CopyMode, 3);
    EXPECT_EQ(W.DrivePath, "\\\\.\\C:");
    auto Now = ReadBytes(Disk);
    ExpectNeighboursUnchanged(Now);
    // Every byte of the partition is zero, and ExpectNeighboursUnchanged has shown the rest of the
    // disk is as before.
    EXPECT_TRUE(std::all_of(Now.begin() + P::FatStart, Now.begin() + P::FatStart + P::PartBytes,
                            [](uint8_t B) { return B == 0; }));
    // The volume's end is the normal end of zero-filling.
    EXPECT_EQ(LogLines(W), (QStringList{"..C:\\", "..LLFormat", "..1,024KB......complete"}));
    EXPECT_EQ(Boxes.Shown.size(), 1u); // the warning, no failure
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, WarningAnsweredNoStartsNothing) {
    TStickcopy W;
    W.Boxes = &Boxes;
    // One No for each of the three warnings.
    Boxes.Answers = {MessageResult::No, MessageResult::No, MessageResult::No};
    SelectDrive(W, "C:\\");
    for (QToolButton* B : {W.btn1, W.btn2, W.btn3})
        B->click();
    // Each No ends its operation with nothing logged and nothing written.
    EXPECT_EQ(Boxes.Shown.size(), 3u);
    EXPECT_TRUE(W.mmo1->toPlainText().isEmpty());
    EXPECT_EQ(ReadBytes(Disk), Original);
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, StopDuringLLFormatEndsWithUserStop) {
    // 256u << 20 = 268435456 bytes, large enough that Stop arrives while the zero-filling is still
    // going.
    const uint64_t Bytes = 256u << 20;
    const std::string Big = SparseVolume(Dir, "big.img", Bytes); // D:
    TStickcopy W;
    W.Boxes = &Boxes;
    SelectDrive(W, "D:\\");
    QSignalSpy Finished(&W, &TStickcopy::RunFinished);
    W.btn3->click();
    // Right after the click the run goes on in the background: the operation buttons are off and
    // Stop is on.
    EXPECT_FALSE(Idle(W));
    EXPECT_TRUE(W.btn5->isEnabled());
    W.btn5->click();
    // The stop is only seen by the run after its current work, so the test waits for RunFinished.
    ASSERT_TRUE(Finished.wait(120000));
    EXPECT_TRUE(LogLines(W).last().endsWith(QStringLiteral("......User stop")))
        << LogLines(W).last().toStdString();
    EXPECT_TRUE(W.StatusText().endsWith(QStringLiteral("......User stop")));
    // Zeroes written to a sparse file allocate blocks, so fewer allocated bytes than the volume
    // size shows the run ended early.
    EXPECT_LT(AllocatedBytes(Big), Bytes);
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, AFailedWriteEndsWithFailedAndSaysWhy) {
    // Writes to /dev/full fail with ENOSPC, so the image run fails on its first write.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    TStickcopy W;
    W.Boxes = &Boxes;
    // /dev/full exists, and Qt's overwrite question would otherwise come up.
    W.dlgSave1->setOption(QFileDialog::DontConfirmOverwrite);
    SelectDrive(W, "C:\\");
    ChooseFile(W.dlgSave1, "/dev/full");
    ASSERT_TRUE(ClickAndWait(W, W.btn1));
    QStringList Lines = LogLines(W);
    ASSERT_GE(Lines.size(), 4) << Lines.join(QLatin1Char('\n')).toStdString();
    // Drive root, file, result, then the error text; 0KB because no byte was written.
    EXPECT_EQ(Lines[2], QStringLiteral("..0KB......failed"));
    EXPECT_TRUE(Lines[3].contains(QStringLiteral("No space left on device")))
        << Lines[3].toStdString();
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_NE(Boxes.Shown[1].find("Writing /dev/full failed after 0 bytes"), std::string::npos)
        << Boxes.Shown[1];
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, ClosingDuringARunOnlyHidesTheWindow) {
    // 32u << 20 bytes, shown at the end as 32,768KB.
    const uint64_t Bytes = 32u << 20;
    SparseVolume(Dir, "mid.img", Bytes); // D:
    TStickcopy W;
    W.Boxes = &Boxes;
    W.show();
    SelectDrive(W, "D:\\");
    QSignalSpy Finished(&W, &TStickcopy::RunFinished);
    W.btn3->click();
    // Closing during a run only hides the window; the run goes on to its end and its result is
    // there when the window is shown again.
    W.close();
    EXPECT_FALSE(W.isVisible());
    ASSERT_TRUE(Finished.wait(120000));
    W.show();
    EXPECT_TRUE(W.isVisible());
    EXPECT_EQ(W.StatusText(), QStringLiteral("..32,768KB......complete"));
    EXPECT_EQ(LogLines(W).last(), QStringLiteral("..32,768KB......complete"));
    EXPECT_TRUE(Idle(W));
}

TEST_F(StickcopyTest, DestroyingTheWindowStopsAndJoinsItsRun) {
    const uint64_t Bytes = 256u << 20;
    const std::string Big = SparseVolume(Dir, "big.img", Bytes); // D:
    // On the heap, so the window can be destroyed while its run is still going.
    auto* W = new TStickcopy;
    W->Boxes = &Boxes;
    SelectDrive(*W, "D:\\");
    W->btn3->click();
    EXPECT_TRUE(W->Running());
    delete W; // stops the run after its current block and waits for it
    // Fewer allocated bytes than 256 MiB show the destructor stopped the run before it filled the
    // volume.
    EXPECT_LT(AllocatedBytes(Big), Bytes);
    // Whatever the run queued for the window went with it.
    QCoreApplication::processEvents();
}

// Another program's exclusive claim on a loop device, as a mount holds it: Restore and
// LLFormat refuse to write, and say so.
TEST_F(StickcopyTest, ABusyDeviceIsRefusedWithNothingWritten) {
    // losetup needs root; without it the test is skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for losetup";
    const uint64_t Bytes = 1u << 20;
    const std::string Backing = Dir.File("loop.img");
    auto Before = Noise(Bytes, 11);
    WriteBytes(Backing, Before);
    std::string Device;
    // losetup --find --show attaches the file to a free loop device and prints that device's path;
    // stderr is dropped, so a failure leaves Device empty.
    if (FILE* Pipe = popen(("losetup --find --show '" + Backing + "' 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> Line{};
        if (fgets(Line.data(), Line.size(), Pipe))
            Device = Line.data();
        pclose(Pipe);
    }
    // Strips the trailing newline and spaces that fgets keeps.
    while (!Device.empty() && (Device.back() == '\n' || Device.back() == ' '))
        Device.pop_back();
    if (Device.empty())
        GTEST_SKIP() << "no loop device could be set up";
    // On Linux, O_EXCL on a block device takes an exclusive claim, so the window's own exclusive
    // open then fails as it would on a mounted device.
    int Holder = ::open(Device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(Holder, 0);
    // The loop device itself is D:, so the question names it as a device and gives its backing
    // file.
    VolumeTable::Instance().AddWindow(Device, 0, Bytes); // D:

    const std::string File = Dir.File("small.img");
    WriteBytes(File, Noise(4096, 12));
    {
        TStickcopy W;
        W.Boxes = &Boxes;
        SelectDrive(W, "D:\\");
        // LLFormat first, then Restore into the same drive; both are refused after their question.
        ASSERT_TRUE(ClickAndWait(W, W.btn3));
        ChooseFile(W.dlgOpen1, File);
        ASSERT_TRUE(ClickAndWait(W, W.btn2));
        const std::string Refusal = "Stickcopy|Drive D:\\ is mounted or in use by another "
                                    "program, so nothing was written to it.\nUnmount it, or "
                                    "close the program that uses it, and try again.";
        const std::string Question = "Warning|This will erase all data on drive D: (device " +
                                     Device + ", loop of " + Backing +
                                     ", 1.00 MB).\nThe data cannot be recovered. Do you want "
                                     "to continue?";
        // Question and refusal for each of the two operations, in that order.
        EXPECT_EQ(Boxes.Shown, (std::vector<std::string>{Question, Refusal, Question, Refusal}));
        EXPECT_EQ(LogLines(W), (QStringList{"..D:\\", "..LLFormat",
                                            "..D:\\ is mounted or in use: nothing written",
                                            "..D:\\", QString::fromStdString(".." + File),
                                            "..D:\\ is mounted or in use: nothing written"}));
        EXPECT_TRUE(Idle(W));
    }
    ::close(Holder);
    // After the claim is released, the device still holds the noise written before, so neither run
    // wrote to it.
    EXPECT_EQ(ReadBytes(Device, 0, Bytes), Before);
    Shell("losetup -d '" + Device + "'");
}

// On Linux a letter tells nothing: each drive says where it comes from, its real size, its
// file system and its label, and its tooltip says it whole.
TEST_F(StickcopyTest, EachDriveNamesItsSourceSizeFileSystemAndLabel) {
    const std::string Camera = Dir.File("camera.img");
    // mkfs.fat -C creates camera.img from 4096 blocks of 1 KiB: a 4 MiB FAT12 volume labelled
    // CANON.
    ASSERT_TRUE(Shell("mkfs.fat -C -F 12 -n CANON '" + Camera + "' 4096 >/dev/null"));
    // 4 is D:, the next drive after SetUp's C:.
    ASSERT_EQ(VolumeTable::Instance().AddWindow(Camera, 0, 4u << 20), 4); // D:
    TStickcopy W;
    ASSERT_EQ(W.lv1->count(), 2);
    // Root, file name, size with two decimals and file system; a label follows in quotes only when
    // the volume has one, as D: shows.
    EXPECT_EQ(W.lv1->item(0)->text(), QStringLiteral("C:\\  disk.img  1.00 MB  FAT12"));
    EXPECT_EQ(W.lv1->item(1)->text(), QStringLiteral("D:\\  camera.img  4.00 MB  FAT12  \"CANON\""));
    const QString Tip = W.lv1->item(0)->toolTip();
    EXPECT_TRUE(Tip.contains(QString::fromStdString("Image file: " + Disk))) << Tip.toStdString();
    // Sector 4096 at 512 bytes is byte 2097152, the same start the erase question names.
    EXPECT_TRUE(Tip.contains(QStringLiteral("Starts at: sector 4096"))) << Tip.toStdString();
    EXPECT_TRUE(Tip.contains(QStringLiteral("Size: 1.00 MB (1048576 bytes)"))) << Tip.toStdString();
    EXPECT_EQ(DriveCaptions(W), (QStringList{"C:\\", "D:\\"}));
}

// The question before Restore and LLFormat names the drive whole, and Enter answers No.
TEST_F(StickcopyTest, EraseQuestionDefaultsToNo) {
    TStickcopy W; // the window's own message boxes
    W.show();
    SelectDrive(W, "C:\\");
    for (QToolButton* B : {W.btn2, W.btn3}) {
        QString Default, Text;
        // Return picks the box's default button, so a default of No leaves the drive alone.
        QTimer::singleShot(0, &W, [&] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box)
                return;
            Text = Box->text();
            Default = Box->defaultButton() ? Box->defaultButton()->text() : QString();
            QTest::keyClick(Box, Qt::Key_Return);
        });
        B->click();
        EXPECT_EQ(Default, QStringLiteral("No"));
        EXPECT_TRUE(Text.startsWith(QStringLiteral("This will erase all data on drive C: (image file ")))
            << Text.toStdString();
    }
    // Both No answers leave the log empty and the disk image unchanged.
    EXPECT_TRUE(W.mmo1->toPlainText().isEmpty());
    EXPECT_EQ(ReadBytes(Disk), Original);
    EXPECT_TRUE(Idle(W));
}

// Stop during an image asks whether the part written so far is kept; No removes it, as
// Ctrl+C does on the command line.
TEST_F(StickcopyTest, StopDuringAnImageAsksWhetherToKeepThePartialFile) {
    SparseVolume(Dir, "big.img", 256u << 20); // D:
    // The same run twice, with No to keeping the partial file, then Yes.
    for (MessageResult Keep : {MessageResult::No, MessageResult::Yes}) {
        SCOPED_TRACE(Keep == MessageResult::Yes ? "kept" : "removed");
        const std::string File = Dir.File(Keep == MessageResult::Yes ? "kept.img" : "removed.img");
        ScriptedMessageBox Answers;
        // Yes goes past the warning before the image; Keep answers the question Stop brings up.
        Answers.Answers = {MessageResult::Yes, Keep};
        TStickcopy W;
        W.Boxes = &Answers;
        SelectDrive(W, "D:\\");
        ChooseFile(W.dlgSave1, File);
        QSignalSpy Finished(&W, &TStickcopy::RunFinished);
        W.btn1->click();
        ASSERT_TRUE(W.Running());
        W.btn5->click();
        ASSERT_TRUE(Finished.wait(120000));
        ASSERT_EQ(Answers.Shown.size(), 2u);
        // rfind at position 0 checks that the message starts with this text; the count after it
        // depends on when Stop took effect.
        EXPECT_EQ(Answers.Shown[1].rfind("Stickcopy|The image of drive D:\\ was stopped after ", 0), 0u)
            << Answers.Shown[1];
        EXPECT_NE(Answers.Shown[1].find("Keep the incomplete image " + File + "? No removes it."),
                  std::string::npos);
        // The file exists afterwards only when the answer was Yes.
        EXPECT_EQ(::access(File.c_str(), F_OK) == 0, Keep == MessageResult::Yes);
        EXPECT_EQ(LogLines(W).last(),
                  QString::fromStdString((Keep == MessageResult::Yes ? "..incomplete image kept: "
                                                                     : "..incomplete image removed: ") +
                                         File));
        EXPECT_TRUE(Idle(W));
    }
}

// Quitting during an image asks the same, with Cancel to go on; the default removes it.
TEST_F(StickcopyTest, QuittingDuringAnImageAsksWhetherToKeepThePartialFile) {
    SparseVolume(Dir, "big.img", 256u << 20); // D:
    const std::string File = Dir.File("partial.img");
    auto* W = new TStickcopy;
    W->Boxes = &Boxes;
    // With nothing running, ConfirmQuit returns true and asks nothing.
    EXPECT_TRUE(W->ConfirmQuit()); // nothing running: nothing asked
    EXPECT_TRUE(Boxes.Shown.empty());
    // Yes for the image warning, then Cancel and No for two quit questions.
    Boxes.Answers = {MessageResult::Yes, MessageResult::Cancel, MessageResult::No};
    SelectDrive(*W, "D:\\");
    ChooseFile(W->dlgSave1, File);
    W->btn1->click();
    ASSERT_TRUE(W->Running());
    // Cancel: ConfirmQuit returns false and the run goes on without a stop request.
    EXPECT_FALSE(W->ConfirmQuit()); // Cancel: the run goes on
    EXPECT_TRUE(W->Running());
    EXPECT_FALSE(W->StopRequested);
    // No: ConfirmQuit returns true, asks the run to stop, and the file goes when the run ends.
    EXPECT_TRUE(W->ConfirmQuit()); // No: stop and remove
    EXPECT_TRUE(W->StopRequested);
    ASSERT_EQ(Boxes.Shown.size(), 3u);
    EXPECT_EQ(Boxes.Shown[1], "Stickcopy|The image of drive D:\\ in " + File +
                                  " is not finished.\nKeep the part written so far? No removes the file.");
    delete W; // waits for the run, then removes its file
    // access fails, so the partial file is gone.
    EXPECT_NE(::access(File.c_str(), F_OK), 0);
    QCoreApplication::processEvents();
}

} // namespace
