/*
 * Checks that the test binary runs under a QApplication whose application name is Stickmend.
 */
#include <QApplication>
#include <gtest/gtest.h>

TEST(BrowserStartup, RunsUnderAnApplication) {
    ASSERT_NE(QApplication::instance(), nullptr);
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Stickmend"));
}
