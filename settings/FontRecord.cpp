#include "settings/FontRecord.h"

#include <cstdlib>

namespace stickmend {

int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
    if (C == 0)
        return -1;
    int64_t Product = static_cast<int64_t>(A) * B;
    int64_t Divisor = C;
    bool Negative = (Product < 0) != (Divisor < 0);
    uint64_t P = static_cast<uint64_t>(Product < 0 ? -Product : Product);
    uint64_t D = static_cast<uint64_t>(Divisor < 0 ? -Divisor : Divisor);
    uint64_t Q = (P + D / 2) / D;
    int64_t R = Negative ? -static_cast<int64_t>(Q) : static_cast<int64_t>(Q);
    if (R > INT32_MAX || R < INT32_MIN)
        return -1;
    return static_cast<int32_t>(R);
}

// A stored pixels-per-inch of 0 or less cannot scale anything; such a font is measured as on
// the usual 96-dpi screen instead of producing a nonsense size.
static int32_t UsablePpi(int32_t Ppi) { return Ppi > 0 ? Ppi : 96; }

int32_t FontRecord::Size() const { return -MulDiv(Height, 72, UsablePpi(PixelsPerInch)); }

void FontRecord::SetSize(int32_t Points) { Height = -MulDiv(Points, UsablePpi(PixelsPerInch), 72); }

void FontRecord::SetName(const std::string& Face) {
    if (Face.empty())
        return;
    size_t End = Face.size() > MaxNameLength ? MaxNameLength : Face.size();
    if (End < Face.size())
        while (End > 0 && (static_cast<unsigned char>(Face[End]) & 0xC0) == 0x80)
            --End;
    Name = Face.substr(0, End);
}

} // namespace stickmend
