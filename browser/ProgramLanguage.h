#pragma once
#include <QLocale>

namespace stickmend {

// The program's language: the translation of its texts for a locale (built into the program
// from translations/stickmend_LANG.ts), and Qt's own for its standard dialogs where the
// system has them. English needs none. The command-line program stays English.
class ProgramLanguage {
public:
    // Installs the translations for Locale in place of any installed before; true when the
    // program's own translation was found.
    static bool Install(const QLocale& Locale);
    // Removes them again (English).
    static void Remove();
};

} // namespace stickmend
