/*
 * Builds Stickcopy as a top-level window of its own. It holds only a word-wrapped note saying what
 * the tool does and which command-line commands do the same work until the window is ready.
 */
#include "browser/stickcopy.h"

#include "browser/AppIcons.h"
#include "browser/Scaling.h"

#include <QLabel>
#include <QVBoxLayout>

namespace stickmend {

TStickcopy::TStickcopy(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(QStringLiteral("Stickcopy"));
    setAccessibleName(QStringLiteral("Stickcopy"));
    setWindowTitle(QStringLiteral("Stickcopy"));
    setWindowIcon(AppIcon(QStringLiteral("stickcopy")));
    auto* Note = new QLabel(QStringLiteral("Stickcopy images a stick into a file, writes an image back onto a "
                                           "stick, or fills a stick with zeros.\n\nUntil this window is ready, "
                                           "use stickmend-cli image, restore and zero."),
                            this);
    Note->setObjectName(QStringLiteral("LabelPlaceholder"));
    // The accessible name is the whole note, so a screen reader reads the full message.
    Note->setAccessibleName(Note->text());
    Note->setWordWrap(true);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Note);
    // The 420 by 160 size goes through Scaled so it follows the screen's scaling.
    resize(Scaled(this, 420), Scaled(this, 160));
}

} // namespace stickmend
