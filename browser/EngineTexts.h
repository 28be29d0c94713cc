#pragma once
#include <QString>

#include <string>

namespace stickmend {

// The engine's texts as the program shows them: in the user's language where the program's
// translations know them, else as they are (names and paths in them read as UTF-8, other
// bytes as code page 437). The read-error prompt is put together again from its parts
// (ReadErrorPrompt), so a translation may order them as its language needs.
class EngineTexts {
public:
    static QString Caption(const std::string& Text);
    static QString Message(const std::string& Text);
    // The caption of a message-box button ("OK", "Abort", ...).
    static QString Button(const char* Text);
};

} // namespace stickmend
