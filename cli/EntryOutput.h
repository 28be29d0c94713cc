#pragma once
// The entry lines of ls and find: one JSON object per entry, or a text line; and the JSON
// string literals the commands print.
#include <string>

namespace stickmend {
class TNode;
class TCustomDirectory;
}

namespace stickmend::cli {

// The display path of the folder holding Node (such as "All Files\DCIM").
std::string FolderPathOf(const TNode& Node);
// One JSON object: path, name, dir, kind, status, size, first_cluster, attributes, date,
// volume_type ("FAT12", "FAT16", "FAT32", "exFAT"), and date_from_file (true) when the date
// was read from inside the file.
std::string EntryJson(const std::string& Path, const TNode& Node);
// One text line: type (d or -), size, date (with "*" when read from inside the file), status,
// first cluster, then Name (bytes shown as text, control characters escaped).
std::string EntryText(const TNode& Node, const std::string& Name);
// The column headers of EntryText lines; LastColumn names the last one ("NAME", "PATH").
std::string EntryHeader(const std::string& LastColumn);
// A JSON string literal of bytes shown as text (valid UTF-8 as is, other bytes as code page
// 437), with the escapes JSON needs.
std::string JsonText(const std::string& Bytes);
// A JSON string literal of Text as it is (bytes are not converted), with the escapes JSON
// needs: quote, backslash and control characters.
std::string JsonString(const std::string& Text);


} // namespace stickmend::cli
