// Test entry for the window tests: one QApplication for the whole program, offscreen
// unless the caller chose a platform.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    App.setApplicationName(QStringLiteral("Stickmend"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
