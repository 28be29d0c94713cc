#include "browser/propdlg.h"
#include "tests/browser/DialogDriver.h"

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

TEST(PropertiesDialog, OkConvertsTheNumbersAsTheSettingsDo) {
    struct Case {
        const char* Cluster;
        const char* Size;
        uint32_t WantCluster;
        uint32_t WantSize;
    };
    const Case Cases[] = {
        {"1234", "56789", 1234, 56789},
        {"  $100", "0x10", 256, 16},  // hexadecimal, blanks skipped
        {"12k", "abc", 12, 0},        // stops at the first non-digit; no digits give 0
        {"-1", "", 0xFFFFFFFFu, 0},   // sign, truncated to 32 bits; empty gives 0
        {"4294967298", "+7", 2, 7},   // beyond 32 bits wraps
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Cluster) + " / " + C.Size);
        TItemPropertiesDialog Dlg;
        EXPECT_TRUE(FillAndPress(Dlg, "NEW.TXT", C.Cluster, C.Size));
        EXPECT_EQ("NEW.TXT", Dlg.ItemName);
        EXPECT_EQ(C.WantCluster, Dlg.ItemCluster);
        EXPECT_EQ(C.WantSize, Dlg.ItemSize);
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
