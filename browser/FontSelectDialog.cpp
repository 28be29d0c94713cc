#include "browser/FontSelectDialog.h"

#include <QGroupBox>
#include <QMessageBox>

namespace stickmend {

TFontSelectDialog::TFontSelectDialog(const QFont& Initial, QWidget* Parent)
    : QFontDialog(Parent) {
    setObjectName(QStringLiteral("FontDialog"));
    setOption(QFontDialog::DontUseNativeDialog);
    setCurrentFont(Initial);
    // The effects box would offer underline and strike-out; the file list takes neither.
    for (QGroupBox* Box : findChildren<QGroupBox*>())
        if (Box->title().contains(QStringLiteral("Effects"), Qt::CaseInsensitive))
            Box->hide();
}

void TFontSelectDialog::done(int Result) {
    if (Result == QDialog::Accepted) {
        const int Size = currentFont().pointSize();
        if (Size < MinSize || Size > MaxSize) {
            QMessageBox::information(this, windowTitle(), QString::fromLatin1(SizeMessage));
            return;
        }
        QFont Chosen = currentFont();
        Chosen.setUnderline(false);
        Chosen.setStrikeOut(false);
        setCurrentFont(Chosen);
    }
    QFontDialog::done(Result);
}

} // namespace stickmend
