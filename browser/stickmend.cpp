#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    App.setApplicationName(QStringLiteral("Stickmend"));
    return 0;
}
