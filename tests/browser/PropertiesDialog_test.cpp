#include "browser/propdlg.h"
#include "tests/browser/DialogDriver.h"
#include "tests/fixtures/EngineHooks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace stickmend;
using namespace stickmend::test;

namespace {

// Fills the edits with the given texts and presses OK (or Cancel).
bool FillAndPress(TItemPropertiesDialog& Dlg, const char* Name, const char* Cluster, const char* Size,
         bool Ok = true) {
    return RunModal<bool>(Dlg, [&] { return Dlg.Execute(); }, [&] {
        Dlg.EditName->setText(QString::fromUtf8(Name));
        Dlg.EditCluster->setText(QString::fromUtf8(Cluster));
        Dlg.EditSize->setText(QString::fromUtf8(Size));
        QTest::mouseClick(Ok ? Dlg.OKBtn : Dlg.CancelBtn, Qt::LeftButton);
    });
}

TEST(PropertiesDialog, ShowsTheFieldsAsUnsignedDecimal) {
    TItemPropertiesDialog Dlg;
    EXPECT_EQ(QStringLiteral("Attribute"), Dlg.windowTitle());
    Dlg.ItemName = "IMG_0001.JPG";
    Dlg.ItemSize = 0xFFFFFFFFu;
    Dlg.ItemCluster = 3;
    RunModal<bool>(Dlg, [&] { return Dlg.Execute(); }, [&] {
        EXPECT_EQ(QStringLiteral("IMG_0001.JPG"), Dlg.EditName->text());
        EXPECT_EQ(QStringLiteral("3"), Dlg.EditCluster->text());
        EXPECT_EQ(QStringLiteral("4294967295"), Dlg.EditSize->text());
    });
}

TEST(PropertiesDialog, OkReadsDecimalAndHexadecimalNumbers) {
    struct Case {
        const char* Cluster;
        const char* Size;
        uint32_t WantCluster;
        uint32_t WantSize;
    };
    const Case Cases[] = {
        {"1234", "56789", 1234, 56789},
        {"  $100 ", "0x10", 256, 16},      // hexadecimal, blanks around skipped
        {"+7", "4294967295", 7, 0xFFFFFFFFu}, // a plus sign; the largest 32-bit value
        {"0", "$fFfF", 0, 0xFFFF},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Cluster) + " / " + C.Size);
        ScriptedMessageBox Boxes;
        TItemPropertiesDialog Dlg;
        EXPECT_TRUE(FillAndPress(Dlg, "NEW.TXT", C.Cluster, C.Size));
        EXPECT_EQ("NEW.TXT", Dlg.ItemName);
        EXPECT_EQ(C.WantCluster, Dlg.ItemCluster);
        EXPECT_EQ(C.WantSize, Dlg.ItemSize);
        EXPECT_TRUE(Boxes.Shown.empty());
    }
}

// What is not a number is refused with a message naming the field, instead of being stored
// as 0 or as the digits before the first letter; the dialog stays open on that field.
TEST(PropertiesDialog, OkRefusesWhatIsNotANumberAndNamesTheField) {
    struct Case {
        const char* Cluster;
        const char* Size;
        const char* Field;
        const char* Typed;
    };
    const Case Cases[] = {
        {"abc", "10", "first cluster", "abc"},
        {"12k", "10", "first cluster", "12k"},
        {"", "10", "first cluster", ""},
        {"-1", "10", "first cluster", "-1"},
        {"5", "4294967296", "size", "4294967296"}, // beyond 32 bits
        {"5", "0x", "size", "0x"},
        {"5", "1 2", "size", "1 2"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Cluster) + " / " + C.Size);
        ScriptedMessageBox Boxes;
        TItemPropertiesDialog Dlg;
        Dlg.ItemName = "OLD.TXT";
        Dlg.ItemCluster = 3;
        Dlg.ItemSize = 4;
        bool StayedOpen = false, FocusOnField = false;
        const bool Accepted = RunModal<bool>(Dlg, [&] { return Dlg.Execute(); }, [&] {
            Dlg.EditCluster->setText(QString::fromUtf8(C.Cluster));
            Dlg.EditSize->setText(QString::fromUtf8(C.Size));
            QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
            StayedOpen = Dlg.isVisible();
            QLineEdit* Field = std::string(C.Field) == "size" ? Dlg.EditSize : Dlg.EditCluster;
            FocusOnField = Dlg.focusWidget() == Field;
            // Corrected, the same OK closes the dialog.
            Field->setText(QStringLiteral("9"));
            QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton);
        });
        EXPECT_TRUE(StayedOpen);
        EXPECT_TRUE(FocusOnField);
        ASSERT_EQ(1u, Boxes.Shown.size());
        EXPECT_EQ(std::string("Attribute|The ") + C.Field + " \"" + C.Typed +
                      "\" is not a number.\nEnter a whole number from 0 to 4294967295, or a "
                      "hexadecimal one after \"$\" or \"0x\".",
                  Boxes.Shown[0]);
        EXPECT_TRUE(Accepted);
        const bool SizeField = std::string(C.Field) == "size";
        EXPECT_EQ(SizeField ? 5u : 9u, Dlg.ItemCluster);
        EXPECT_EQ(SizeField ? 9u : 10u, Dlg.ItemSize);
    }
}

TEST(PropertiesDialog, CancelLeavesTheFieldsAndAnUnchangedNameKeepsItsBytes) {
    TItemPropertiesDialog Dlg;
    Dlg.ItemName = "OLD.TXT";
    Dlg.ItemSize = 10;
    Dlg.ItemCluster = 5;
    EXPECT_FALSE(FillAndPress(Dlg, "NEW.TXT", "7", "8", false));
    EXPECT_EQ("OLD.TXT", Dlg.ItemName);
    EXPECT_EQ(10u, Dlg.ItemSize);
    EXPECT_EQ(5u, Dlg.ItemCluster);

    // A short name with a byte that is not UTF-8 (shown as code page 437) comes back as it
    // was stored when the user left it alone.
    Dlg.ItemName = std::string("\x82T\xE9.TXT");
    EXPECT_TRUE(RunModal<bool>(Dlg, [&] { return Dlg.Execute(); },
                               [&] { QTest::mouseClick(Dlg.OKBtn, Qt::LeftButton); }));
    EXPECT_EQ(std::string("\x82T\xE9.TXT"), Dlg.ItemName);
}

} // namespace

// A bad entry says why below its fields, with the buttons moved down to make room; a good one
// shows no such line.
TEST(PropertiesDialog, ABadEntrySaysWhy) {
    TItemPropertiesDialog Dlg;
    Dlg.ItemName = "IMG_0002.JPG";
    Dlg.ItemStatus = "its chain in FAT 1 ends after 2 of the 6 clusters its size needs";
    RunModal<bool>(Dlg, [&] { return Dlg.Execute(); }, [&] {
        EXPECT_TRUE(Dlg.LabelStatus->isVisible());
        EXPECT_EQ(QStringLiteral("Bad: its chain in FAT 1 ends after 2 of the 6 clusters its size needs"),
                  Dlg.LabelStatus->text());
        EXPECT_EQ(QStringLiteral("LabelStatus"), Dlg.LabelStatus->objectName());
        EXPECT_FALSE(Dlg.LabelStatus->accessibleName().isEmpty());
        EXPECT_GT(Dlg.OKBtn->y(), Dlg.LabelStatus->y() + Dlg.LabelStatus->height() - 1);
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    });
    const int BadHeight = Dlg.height();
    Dlg.ItemStatus.clear();
    RunModal<bool>(Dlg, [&] { return Dlg.Execute(); }, [&] {
        EXPECT_FALSE(Dlg.LabelStatus->isVisible());
        QTest::mouseClick(Dlg.CancelBtn, Qt::LeftButton);
    });
    EXPECT_LT(Dlg.height(), BadHeight);
}
