/*
 * Decodes an exFAT timestamp's UTC offset, checks its date fields, and turns it into a timespec or
 * a display text; both conversions give nothing until Valid holds.
 */
#include "exfat/ExFATTimestamp.h"

#include <cstdio>

namespace stickmend {

int ExFATTimestamp::OffsetMinutes() const {
    if (!HasUtcOffset())
        return 0;
    // The low seven bits count 15-minute steps: 0xF8 gives 0x78 = 120, bit 0x40 is set, so 120 -
    // 128 = -8 steps, or -120 minutes.
    int Steps = UtcOffset & 0x7F;
    if (Steps & 0x40)
        Steps -= 0x80; // 7-bit two's complement
    return Steps * 15;
}

bool ExFATTimestamp::Valid() const {
    return Month() >= 1 && Month() <= 12 && Day() >= 1 && Day() <= 31 && Hour() < 24 &&
           Minute() < 60 && (Packed & 0x1F) < 30;
}

bool ExFATTimestamp::ToTimespec(timespec& Out) const {
    if (!Valid())
        return false;
    std::tm T{};
    T.tm_year = Year() - 1900;
    T.tm_mon = Month() - 1;
    T.tm_mday = Day();
    T.tm_hour = Hour();
    T.tm_min = Minute();
    T.tm_sec = Second();
    std::time_t Seconds;
    if (HasUtcOffset()) {
        // timegm reads the fields as UTC; subtracting the offset turns the local time into UTC, so
        // 12:00 at +60 minutes becomes 11:00 UTC.
        Seconds = timegm(&T);
        if (Seconds == std::time_t(-1))
            return false;
        Seconds -= std::time_t(OffsetMinutes()) * 60;
    } else {
        T.tm_isdst = -1;
        Seconds = std::mktime(&T);
        if (Seconds == std::time_t(-1))
            return false;
    }
    Out.tv_sec = Seconds;
    // Only the part of the 10 ms increment below one second is left here, since Second already
    // took its whole seconds.
    Out.tv_nsec = long(Milliseconds()) * 1000000L;
    return true;
}

std::string ExFATTimestamp::Text() const {
    if (!Valid())
        return {};
    char Buf[64];
    int N = std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", Year(), Month(), Day(),
                          Hour(), Minute(), Second());
    std::string Out(Buf, size_t(N));
    if (Milliseconds() != 0) {
        std::snprintf(Buf, sizeof Buf, ".%03d", Milliseconds());
        Out += Buf;
    }
    if (HasUtcOffset()) {
        const int M = OffsetMinutes();
        const int A = M < 0 ? -M : M;
        std::snprintf(Buf, sizeof Buf, " UTC%c%02d:%02d", M < 0 ? '-' : '+', A / 60, A % 60);
        Out += Buf;
    }
    return Out;
}

} // namespace stickmend
