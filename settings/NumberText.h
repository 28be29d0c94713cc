#pragma once
#include <cstdint>
#include <string_view>

namespace stickmend {

// The number typed into a size or cluster edit: leading blanks are skipped, an optional sign
// is taken, a leading "$" or "0x" reads hexadecimal, otherwise decimal; reading stops at the
// first character that is not a digit and the value so far is used (no digits: 0). The result
// is the value truncated to 32 bits ("-1" gives 0xFFFFFFFF). "abc" 0, "12k" 12, "$100" 256.
uint32_t TextToUInt32(std::string_view Text);

// The same number read strictly, for a field that must hold one: blanks around it, an
// optional "+", decimal digits or "$" / "0x" and hexadecimal digits, nothing else, and a
// value of at most 4294967295. False (Value untouched) for anything else: "", "abc", "12k",
// "-1", "4294967296".
bool ParseUInt32(std::string_view Text, uint32_t& Value);

} // namespace stickmend
