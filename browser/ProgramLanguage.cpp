/*
 * Installs the program's own translation and Qt's for a locale. Each is held at file scope so that
 * it stays alive while installed, and Install first removes both earlier ones.
 */
#include "browser/ProgramLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace stickmend {

namespace {
std::unique_ptr<QTranslator> Program, Qt;
}

bool ProgramLanguage::Install(const QLocale& Locale) {
    Remove();
    auto Own = std::make_unique<QTranslator>();
    const bool Found = Own->load(Locale, QStringLiteral("stickmend"), QStringLiteral("_"), QStringLiteral(":/i18n"));
    if (Found) {
        QCoreApplication::installTranslator(Own.get());
        Program = std::move(Own);
    }
    auto Base = std::make_unique<QTranslator>();
    if (Base->load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(Base.get());
        Qt = std::move(Base);
    }
    // Only the program's own translation decides the answer; Qt's is installed when found but not
    // reported.
    return Found;
}

void ProgramLanguage::Remove() {
    if (Program)
        QCoreApplication::removeTranslator(Program.get());
    if (Qt)
        QCoreApplication::removeTranslator(Qt.get());
    Program.reset();
    Qt.reset();
}

} // namespace stickmend
