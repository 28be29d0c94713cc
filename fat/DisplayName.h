#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stickmend {

// The name as shown, compared and saved: the first 0xE5 byte of Name that is not part of a
// valid UTF-8 multi-byte character is replaced by the deleted-marker setting
// (DeletedCharMultibyte when DeletedUseMultiByte, else DeletedCharAnsi), read at every call.
// So a deleted 8.3 name (0xE5 then ASCII) shows the marker, while a live long name such as
// 字.txt (E5 AD 97 ...) stays as it is. A leading 0x05 (how a short name stores a first byte
// 0xE5, which would mark it deleted) shows as the byte 0xE5, and that byte is not the marker.
std::string DisplayName(std::string_view Name);
// The same with the marker text given.
std::string DisplayName(std::string_view Name, std::string_view Marker);

// The deleted-marker text of the active settings.
std::string DeletedMarkerText();

// Length (2 to 4) of the valid UTF-8 multi-byte character at Text[Pos], or 0 when the bytes
// there are not one (ASCII, a stray byte, an overlong form, a surrogate, a truncated one).
size_t Utf8MultiByteLength(std::string_view Text, size_t Pos);

// UTF-16 (Count units) to UTF-8, stopping at the first U+0000; an unpaired surrogate becomes
// U+FFFD; at most MaxBytes bytes of output, cut before the character that would not fit.
std::string Utf16ToUtf8(const uint16_t* Units, size_t Count, size_t MaxBytes);

// Bytes as display text in UTF-8: valid UTF-8 characters as they are, every other byte read
// as code page 437.
std::string BytesToDisplayText(std::string_view Bytes);

} // namespace stickmend
