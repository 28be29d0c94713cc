// svg_to_png SVG SIZE PNG: draws SVG as a SIZE x SIZE picture with a transparent background.
// The build makes the program icon's PNG sizes for the hicolor theme with it.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    const QStringList Args = App.arguments();
    bool SizeOk = false;
    const int Size = Args.size() == 4 ? Args[2].toInt(&SizeOk) : 0;
    if (!SizeOk || Size <= 0) {
        std::fprintf(stderr, "usage: svg_to_png SVG SIZE PNG\n");
        return 2;
    }
    QSvgRenderer Renderer(Args[1]);
    if (!Renderer.isValid()) {
        std::fprintf(stderr, "svg_to_png: cannot read %s\n", qPrintable(Args[1]));
        return 1;
    }
    QImage Picture(Size, Size, QImage::Format_ARGB32_Premultiplied);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Renderer.render(&Painter);
    Painter.end();
    if (!Picture.save(Args[3], "PNG")) {
        std::fprintf(stderr, "svg_to_png: cannot write %s\n", qPrintable(Args[3]));
        return 1;
    }
    return 0;
}
