#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// One way of reading a volume's files that a front end offers: the drive's FATCopy value and
// its text in the drive dialog's list of reading choices.
struct ReadingChoice {
    uint8_t Value = 0;
    std::string Text;
    bool operator==(const ReadingChoice&) const = default;
};

} // namespace stickmend
