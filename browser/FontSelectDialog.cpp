#include "browser/FontSelectDialog.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>

namespace stickmend {

namespace {
// The dialog finds a font's style in its list by name; a font made from a face and a size has
// none, and the dialog would then preselect the first style of the list (often an oblique
// one). Name the family's style that matches the weight and slant, an upright width first.
QFont WithStyleName(QFont Font) {
    if (!Font.styleName().isEmpty())
        return Font;
    QString Best;
    for (const QString& Style : QFontDatabase::styles(Font.family())) {
        const QFont Candidate = QFontDatabase::font(Font.family(), Style, Font.pointSize());
        if (Candidate.weight() != Font.weight() || Candidate.italic() != Font.italic())
            continue;
        // Style names are the only reliable sign of a condensed or expanded cut.
        const bool Plain = !Style.contains(QStringLiteral("Condensed"), Qt::CaseInsensitive) &&
                           !Style.contains(QStringLiteral("Narrow"), Qt::CaseInsensitive) &&
                           !Style.contains(QStringLiteral("Expanded"), Qt::CaseInsensitive);
        if (Best.isEmpty() || Plain)
            Best = Style;
        if (Plain)
            break;
    }
    if (!Best.isEmpty())
        Font.setStyleName(Best);
    return Font;
}
} // namespace

TFontSelectDialog::TFontSelectDialog(const QFont& Initial, QWidget* Parent)
    : QFontDialog(Parent) {
    setObjectName(QStringLiteral("FontDialog"));
    setOption(QFontDialog::DontUseNativeDialog);
    setCurrentFont(WithStyleName(Initial));
    // The effects box would offer underline and strike-out; the file list takes neither.
    for (QGroupBox* Box : findChildren<QGroupBox*>())
        if (Box->title().contains(QStringLiteral("Effects"), Qt::CaseInsensitive))
            Box->hide();
    // Beside the effects box the sample took that box's height; alone in its row it would
    // shrink to nothing. Room for the sample text in the chosen font, a few lines high.
    if (auto* Sample = findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit")))
        Sample->setMinimumHeight(Sample->fontMetrics().height() * 4);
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
