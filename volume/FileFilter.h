#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace stickmend {

class TNode;

// Which files the list shows, Select All selects and a save of a folder writes: type groups,
// a minimum size, a date range and "good only". Folders always pass (they are the way to the
// files); a filter that leaves everything in is inactive.
class FileFilter {
public:
    enum Group : uint8_t {
        Pictures = 1,
        Videos = 2,
        Audio = 4,
        Documents = 8,
        Archives = 16,
        Other = 32,
    };
    static constexpr uint8_t AllGroups = 63;
    static constexpr int GroupCount = 6;

    uint8_t Groups = AllGroups;
    uint64_t MinSize = 0; // bytes
    // The date range, as FAT date words (0: open). A file without a date is outside any range.
    uint16_t Since = 0;
    uint16_t Until = 0;
    // Only files that are known to be whole: status "good", or live entries that are not bad.
    bool GoodOnly = false;

    bool Active() const;
    // Whether Node is shown: a folder always, a file when it passes every part.
    bool Accepts(const TNode& Node) const;

    // The group of a file by the extension of its name (the signature detector's
    // names and the usual ones of cameras, players and offices).
    static Group GroupOf(std::string_view Name);
    // "pictures", "videos", "audio", "documents", "archives", "other".
    static const char* GroupName(Group Which);
    static Group GroupAt(int Index) { return static_cast<Group>(1u << Index); }
    // A list such as "pictures,videos" as groups; false with Error naming the unknown word.
    static bool ParseGroups(std::string_view Text, uint8_t& Groups, std::string& Error);
    // A size with an optional unit: "500", "100k", "2M", "1G" (powers of 1024); false for text
    // that is no size.
    static bool ParseSize(std::string_view Text, uint64_t& Bytes);
    // "YYYY-MM-DD" as a FAT date word; false for text that is no date from 1980 to 2107.
    static bool ParseDate(std::string_view Text, uint16_t& Date);
    // The filter in words ("pictures, videos; at least 100 KB; from 2020-01-01; good only"),
    // empty when inactive.
    std::string Describe() const;
};

} // namespace stickmend
