#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

class TNode;

// The texts of the file list's columns for one node.
// Status: "bad" for Status 2, "good" for Status 1 and for a deleted node (Kind bit 1) of
// Status 0; empty otherwise (live entries that are not bad, lost folders, found files whose
// format is not decoded).
std::string StatusText(const TNode& Node);
// Size: the file's size in decimal; empty for a folder.
std::string SizeText(const TNode& Node);
// Modified date: "dd.mm.yyyy hh:mm" from the node's FAT date and time; empty for a node
// without a date (date word 0: lost folders, files found by the scan).
std::string DateText(const TNode& Node);

// The FAT date and time of a node as one number that sorts in date order; 0 for a node that
// has none.
uint32_t DateTimeKey(const TNode& Node);

// Orders two names as the list and the tree do: ASCII letters without regard to case first,
// then the bytes, so that "a" < "B" < "b"; -1, 0 or 1.
int CompareNames(const std::string& A, const std::string& B);

} // namespace stickmend
