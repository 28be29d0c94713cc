#pragma once
#include <string>
#include <string_view>

namespace stickmend {

// The find dialog's matching rule. "*" matches any run of characters, "?" any one character;
// the ASCII letters a to z equal A to Z, every other byte (including the bytes of multi-byte
// characters) must be equal. A "*" that is not the last pattern character needs at least one
// character of the name left where it stands: "*x" does not match "", "a**" does not match "a",
// while "a*" matches "a". Runs in time proportional to the pattern length times the name
// length, so a pattern full of stars cannot stall a search.
bool MatchesWildcard(std::string_view Name, std::string_view Pattern);

// The pattern that pressing "Search" derives from the typed text: an empty text becomes "*";
// a pattern without a "." is then wrapped in "*" (so "abc" finds every name containing abc,
// and the empty text becomes "***", which matches every name).
std::string PrepareFindPattern(std::string_view Typed);

} // namespace stickmend
