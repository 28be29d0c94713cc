#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace stickmend {

// One timestamp of an exFAT file entry: the packed local date and time (two-second steps),
// the 10 ms increment (0 to 199) and the UTC offset (bit 7: valid; bits 0-6: signed, in
// 15-minute steps).
struct ExFATTimestamp {
    uint32_t Packed = 0;
    uint8_t TenMs = 0;
    uint8_t UtcOffset = 0;

    int Year() const { return 1980 + int(Packed >> 25); }
    int Month() const { return int((Packed >> 21) & 0x0F); }
    int Day() const { return int((Packed >> 16) & 0x1F); }
    int Hour() const { return int((Packed >> 11) & 0x1F); }
    int Minute() const { return int((Packed >> 5) & 0x3F); }
    // Seconds with the 10 ms increment's whole seconds.
    int Second() const { return int(Packed & 0x1F) * 2 + (TenMs > 199 ? 0 : TenMs / 100); }
    int Milliseconds() const { return TenMs > 199 ? 0 : (TenMs % 100) * 10; }
    bool HasUtcOffset() const { return (UtcOffset & 0x80) != 0; }
    // Minutes east of UTC (-1008 to 1008 by 15); 0 when the offset is not valid.
    int OffsetMinutes() const;
    // A date the fields can be (month 1-12, day 1-31, hour < 24, minute < 60, seconds < 60).
    bool Valid() const;
    // The moment as Linux time: with a valid offset exactly, without one read as local time
    // (as FAT times are). False for an invalid date.
    bool ToTimespec(timespec& Out) const;
    // "YYYY-MM-DD HH:MM:SS" (and ".mmm" when the 10 ms part is not 0, " UTC+hh:mm" when the
    // offset is valid); empty for an invalid date.
    std::string Text() const;
};

} // namespace stickmend
