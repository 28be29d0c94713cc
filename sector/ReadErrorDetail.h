#pragma once
#include <string>

namespace stickmend {

// The line that names a read error in a report, from a read-error prompt's text (see
// ReadErrorPrompt): "cannot read sector 2048 (or one of the 7 after it) of 'PATH':
// Input/output error". Empty when Text is not such a prompt. The path is given as its bytes.
std::string ReadErrorDetail(const std::string& Text);

} // namespace stickmend
