/*
 * Tests the progress window TStatusDialogForm and the TStatusDialog it owns. The fixture injects a
 * clock that returns Now, so the time estimates depend only on how far each test advances Now.
 * Setup sets the caption, the four lines and whether the bar shows. StepProgress moves the bar and
 * the time line, and UpdateTexts changes single lines. Cancel, Esc or closing only set Cancelled,
 * and the caller then hides the window with Hide.
 */
#include "browser/statusdlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace stickmend;

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    // The clock lambda reads Now on each call, so a test advances time just by adding to Now.
    ProgressWindowTest() { Form.Dialog().SetClock([this] { return Now; }); }
    TStatusDialogForm Form;
    uint32_t Now = 1000;
};

TEST_F(ProgressWindowTest, ShowsTheCaptionFourLinesBarAndTime) {
    TStatusDialog& D = Form.Dialog();
    EXPECT_FALSE(Form.isVisible());
    D.MaxProgress = 8;
    D.StepSize = 1;
    // With a refresh interval of 0, every step updates the display right away.
    D.RefreshInterval = 0;
    D.Setup("Scan lost data", "Scanning cluster 2", "Line two", "Line three", "Line four", true,
            true);
    D.Show();
    EXPECT_TRUE(Form.isVisible());
    EXPECT_FALSE(Form.isModal());
    EXPECT_EQ("Scan lost data", Form.windowTitle());
    EXPECT_EQ("Scanning cluster 2", Form.Label1->text());
    EXPECT_EQ("Line two", Form.Label2->text());
    EXPECT_EQ("Line three", Form.Label3->text());
    EXPECT_EQ("Line four", Form.Label4->text());
    EXPECT_TRUE(Form.ProgressBar1->isVisible());
    EXPECT_EQ(0, Form.ProgressBar1->value());
    EXPECT_EQ("", Form.Label5->text());
    EXPECT_EQ("Cancel", Form.CancelBtn->text());

    D.StepProgress(); // opens the estimate's measuring window
    // One step of 8 is 12.5 percent, which the bar shows as 12.
    EXPECT_EQ(12, Form.ProgressBar1->value());
    Now += 6000;
    D.StepProgress(); // 2 of 8 after 6 s: 24 s in all, 18 left
    EXPECT_EQ(25, Form.ProgressBar1->value());
    EXPECT_EQ("Time: 18 sec(s)", Form.Label5->text());

    // Empty strings keep the earlier caption and lines, and only the given line changes.
    D.UpdateTexts("", "Scanning cluster 3", "", "", "");
    EXPECT_EQ("Scan lost data", Form.windowTitle());
    EXPECT_EQ("Scanning cluster 3", Form.Label1->text());
    EXPECT_EQ("Line two", Form.Label2->text());

    // Without a bar: hidden, the time line kept.
    D.Setup("Detect", "Looking for devices", "", "", "", false, false);
    EXPECT_FALSE(Form.ProgressBar1->isVisible());
    EXPECT_EQ("", Form.Label2->text());
    // A Setup without a bar still keeps the last time line.
    EXPECT_EQ("Time: 18 sec(s)", Form.Label5->text());
    D.Hide();
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(ProgressWindowTest, CancelEscAndCloseBoxSetCancelledAndTheCallerHides) {
    TStatusDialog& D = Form.Dialog();
    // Way 0 clicks Cancel, way 1 presses Esc and way 2 closes the window.
    for (int Way = 0; Way < 3; ++Way) {
        SCOPED_TRACE(Way);
        D.Setup("Save", "a.txt", "", "", "", true, false);
        D.Show();
        EXPECT_FALSE(D.Cancelled);
        if (Way == 0)
            QTest::mouseClick(Form.CancelBtn, Qt::LeftButton);
        else if (Way == 1)
            QTest::keyClick(&Form, Qt::Key_Escape);
        else
            Form.close();
        EXPECT_TRUE(D.Cancelled);
        // The window stays until the caller's loop has stopped and hides it.
        EXPECT_TRUE(Form.isVisible());
        D.Hide();
        EXPECT_FALSE(Form.isVisible());
        EXPECT_TRUE(D.Cancelled);
    }
    // Showing the window again clears Cancelled.
    D.Show();
    EXPECT_FALSE(D.Cancelled);
    D.Hide();
}

TEST(ProgressWindow, CancelStaysUsableWhileTheMainWindowIsDisabled) {
    // The scan and the save disable the main window; Cancel is then the only input.
    QWidget Main;
    // The form is parented to Main so that disabling Main is what puts it to the test.
    TStatusDialogForm Form(&Main);
    Main.show();
    Main.setEnabled(false);
    Form.Dialog().Setup("Scan", "", "", "", "", true, false);
    Form.Dialog().Show();
    EXPECT_TRUE(Form.CancelBtn->isEnabled());
    QTest::mouseClick(Form.CancelBtn, Qt::LeftButton);
    EXPECT_TRUE(Form.Dialog().Cancelled);
    Form.Dialog().Hide();
}

TEST_F(ProgressWindowTest, LongFirstLineWrapsOntoTwoLines) {
    TStatusDialog& D = Form.Dialog();
    D.Setup("Save", std::string(300, 'x'), "", "", "", false, false);
    EXPECT_TRUE(Form.Label1->wordWrap());
    // The first line is cut to 255 characters and wraps.
    EXPECT_EQ(255, Form.Label1->text().size());
    EXPECT_GE(Form.Label1->height(), 2 * Form.Label2->height());
}

} // namespace
