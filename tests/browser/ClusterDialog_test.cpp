/*
 * Drives the cluster range dialog through its sliders, edit boxes and buttons, and checks the
 * numbers it shows and hands back. Each test fills ClusterCount and BytesPerCluster. It then
 * either runs the dialog modally through RunModal, acting from inside its event loop, or calls
 * FormActivate and moves the sliders directly. A slider position maps to a cluster as position/50
 * × (ClusterCount − 2), rounded half to even, plus 2 for the start box and plus 3 for the end box.
 * Sliders keep their positions between showings, and typed values reach StartCluster and
 * EndCluster only when the dialog is accepted.
 */
#include "browser/clusdlg.h"
#include "tests/browser/DialogDriver.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

class ClusterDialogTest : public ::testing::Test {
protected:
    // Sets a whole-volume range: cluster numbers start at 2, so 1000 clusters span 2 to 1001.
    void Preset(int32_t Count, uint16_t BytesPerCluster) {
        Dlg.ClusterCount = Count;
        Dlg.StartCluster = 2;
        Dlg.EndCluster = Count + 1;
        Dlg.BytesPerCluster = BytesPerCluster;
    }
    bool Execute(const std::function<void()>& Inside) {
        // Inside runs once Execute's modal loop is going; if Inside leaves the dialog open it is
        // cancelled, so Execute returns false instead of hanging.
        return RunModal<bool>(Dlg, [this] { return Dlg.Execute(); }, Inside);
    }
    // Replaces the whole text with keystrokes, so the edit box sees typing rather than a setText.
    static void Type(QLineEdit* Edit, const QString& Text) {
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_Delete);
        QTest::keyClicks(Edit, Text);
    }
    TClusterDialog Dlg;
};

TEST_F(ClusterDialogTest, FirstShowingCoversTheWholeVolume) {
    Preset(1000, 4096);
    EXPECT_TRUE(Execute([&] {
        EXPECT_EQ("Select range", Dlg.windowTitle());
        EXPECT_EQ("Begin cluster (Min: 2)", Dlg.GroupBox1->title());
        EXPECT_EQ("End cluster (Max: 1001)", Dlg.GroupBox2->title());
        EXPECT_EQ("2", Dlg.EditStartClus->text());
        EXPECT_EQ("1001", Dlg.EditEndClus->text());
        EXPECT_EQ("Scan Size:", Dlg.Label1->text());
        EXPECT_EQ("4 MB", Dlg.LabelSize->text()); // 1000 x 4096 bytes = 3.906 MB
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(2, Dlg.StartCluster);
    EXPECT_EQ(1001, Dlg.EndCluster);
}

TEST_F(ClusterDialogTest, SliderPositionsToClusterNumbers) {
    struct Case {
        int32_t Count;
        int Start, End;
        const char* StartText;
        const char* EndText;
        const char* Size;
    };
    const Case Cases[] = {
        {1000, 25, 25, "501", "502", "0 MB"},
        {1000, 1, 49, "22", "981", "4 MB"},
        {1000, 0, 0, "2", "3", "0 MB"},
        // Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
        {7, 5, 5, "2", "3", "0 MB"},
        {7, 15, 25, "4", "5", "0 MB"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Count) + "/" + std::to_string(C.Start) + "/" +
                     std::to_string(C.End));
        Preset(C.Count, 4096);
        // Puts the sliders back to the whole range, because they keep the previous case's
        // positions and FormActivate starts from them.
        Dlg.TrackBarStartClus->setValue(0);
        Dlg.TrackBarEndClus->setValue(TClusterDialog::SliderMax);
        Dlg.FormActivate();
        Dlg.TrackBarEndClus->setValue(C.End);
        // For 1000, 1, 49: start 1/50 × 998 = 19.96 → 20, +2 = 22; end 49/50 × 998 = 978.04 → 978,
        // +3 = 981.
        Dlg.TrackBarStartClus->setValue(C.Start);
        EXPECT_EQ(C.StartText, Dlg.EditStartClus->text());
        EXPECT_EQ(C.EndText, Dlg.EditEndClus->text());
        EXPECT_EQ(C.Size, Dlg.LabelSize->text());
    }
}

TEST_F(ClusterDialogTest, StartSliderBeyondEndLeavesTheBox) {
    Preset(1000, 4096);
    Dlg.FormActivate();
    Dlg.TrackBarEndClus->setValue(10);   // 10/50 x 998 = 199.6 -> 200, +3
    Dlg.TrackBarStartClus->setValue(5);  // 99.8 -> 100, +2
    EXPECT_EQ("102", Dlg.EditStartClus->text());
    EXPECT_EQ("203", Dlg.EditEndClus->text());
    Dlg.TrackBarStartClus->setValue(20);
    // The slider itself moves to 20, past the end slider at 10, but the start box keeps 102.
    EXPECT_EQ(20, Dlg.TrackBarStartClus->value());
    EXPECT_EQ("102", Dlg.EditStartClus->text());
    Dlg.TrackBarEndClus->setValue(3); // below the start slider: the end box stays
    EXPECT_EQ("203", Dlg.EditEndClus->text());
}

TEST_F(ClusterDialogTest, TypedNumbersPassThroughLettersKeepThePreset) {
    Preset(1000, 4096);
    EXPECT_TRUE(Execute([&] {
        // Text that is not a number leaves StartCluster at its preset 2, while 5000 passes through
        // although the maximum is 1001.
        Type(Dlg.EditStartClus, "abc");
        Type(Dlg.EditEndClus, "5000");
        // Typing does not change the size shown.
        EXPECT_EQ("4 MB", Dlg.LabelSize->text());
        QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(2, Dlg.StartCluster);
    EXPECT_EQ(5000, Dlg.EndCluster);
}

TEST_F(ClusterDialogTest, CancelLeavesTheFieldsAndTheSlidersAreKept) {
    Preset(1000, 512);
    // Values that differ from the preset, so a Cancel that wrote anything back would show.
    Dlg.StartCluster = 77;
    Dlg.EndCluster = 88;
    EXPECT_FALSE(Execute([&] {
        Dlg.TrackBarStartClus->setValue(25);
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(77, Dlg.StartCluster);
    EXPECT_EQ(88, Dlg.EndCluster);
    EXPECT_EQ(1000, Dlg.ClusterCount);
    EXPECT_EQ(512, Dlg.BytesPerCluster);
    // The next showing starts from the sliders where they were left.
    Preset(1000, 512);
    EXPECT_TRUE(Execute([&] {
        // Slider 25 from the cancelled showing: 25/50 × 998 = 499, +2 = 501, although Preset set
        // StartCluster back to 2.
        EXPECT_EQ("501", Dlg.EditStartClus->text());
        // Return in an edit box accepts the dialog, as OK does; the end slider is still at its
        // maximum, giving 1001.
        QTest::keyClick(Dlg.EditEndClus, Qt::Key_Return);
    }));
    EXPECT_EQ(501, Dlg.StartCluster);
    EXPECT_EQ(1001, Dlg.EndCluster);
}

} // namespace
