#include "browser/EngineTexts.h"

#include "browser/DialogMetrics.h"
#include "sector/ReadErrorPrompt.h"

#include <QCoreApplication>

namespace stickmend {

namespace {

// The translation of an engine text that the catalogue holds as a whole; Shown otherwise.
QString Whole(const std::string& Text, const QString& Shown) {
    const QString Translated = QCoreApplication::translate("stickmend::EngineTexts", Text.c_str());
    return Translated == QString::fromStdString(Text) ? Shown : Translated;
}

// Fills the place markers %1 to %9 of Pattern by number, so that a translation may leave any
// of them out or repeat them (QString::arg would shift the values to the markers present).
QString Fill(QString Pattern, const QStringList& Values) {
    for (qsizetype I = Values.size(); I >= 1; --I)
        Pattern.replace(QLatin1Char('%') + QString::number(I), Values[I - 1]);
    return Pattern;
}

} // namespace

QString EngineTexts::Caption(const std::string& Text) {
    if (Text == ReadErrorPrompt::Caption)
        return QCoreApplication::translate("stickmend::EngineTexts", "Read error");
    return Whole(Text, EngineText(Text));
}

QString EngineTexts::Message(const std::string& Text) {
    ReadErrorPrompt P;
    if (!ReadErrorPrompt::Parse(Text, P))
        return Whole(Text, EngineText(Text));
    // %1 the first sector, %2 the sectors of the request, %3 the source, %4 the reason,
    // %5 the error code, %6 the sectors after the first.
    const QStringList Values{QString::number(P.Sector), QString::number(P.Count), EngineText(P.Source),
                             EngineText(P.Reason), QString::number(P.Error), QString::number(P.Count - 1)};
    const QString Line =
        P.Count > 1 ? QCoreApplication::translate("stickmend::EngineTexts",
                                                  "Cannot read sector %1 (or one of the %6 after it) of %3: %4 (error %5).")
                    : QCoreApplication::translate("stickmend::EngineTexts", "Cannot read sector %1 of %3: %4 (error %5).");
    return Fill(Line, Values) + QStringLiteral("\r\n\r\n") +
           QCoreApplication::translate("stickmend::EngineTexts", "Abort, retry or ignore?");
}

QString EngineTexts::Button(const char* Text) {
    return QCoreApplication::translate("stickmend::EngineTexts", Text);
}

} // namespace stickmend
