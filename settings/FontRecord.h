#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// The file list's font as the settings keep it: face, colour, height in pixels and the pixels
// per inch for which the height was measured; the size in points follows from those two, the
// way the form library derives it. Style is held for the run only; character set is not kept.
struct FontRecord {
    static constexpr size_t MaxNameLength = 31;
    // The form library's encoding: an RGB value, or a system-colour code with the top bit set.
    static constexpr uint32_t WindowTextColor = 0x80000008;

    std::string Name = "DejaVu Sans";
    uint32_t Color = WindowTextColor;
    int32_t Height = -11; // negative: character height without internal leading
    int32_t PixelsPerInch = 96;
    // Bold, italic, underline, strike-out (the Style* bits): chosen in the settings dialog and
    // shown for the rest of the run, never stored.
    uint8_t Style = 0;
    static constexpr uint8_t StyleBold = 1, StyleItalic = 2, StyleUnderline = 4,
                             StyleStrikeOut = 8;

    // Size in points: -Height x 72 / PixelsPerInch, rounded.
    int32_t Size() const;
    // Height := -Points x PixelsPerInch / 72, rounded.
    void SetSize(int32_t Points);
    // Keeps at most MaxNameLength bytes (never a split UTF-8 character); an empty name leaves
    // the face as it was.
    void SetName(const std::string& Face);

    bool operator==(const FontRecord&) const = default;
};

// A x B / C in 64 bits, rounded to the nearest, halves away from zero; C = 0 gives -1.
int32_t MulDiv(int32_t A, int32_t B, int32_t C);

} // namespace stickmend
