#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// The read-error prompt of the physical reader (caption "Read error", buttons Abort, Retry
// and Ignore): which sectors of which source failed and why. Its text is
//   Cannot read sector 2048 (or one of the 7 after it) of '/dev/sdb': Input/output error (error 5).
//
//   Abort, retry or ignore?
// with CR LF line breaks; a request of one sector leaves out the part in brackets. Parse
// reads such a text back, so that a front end can show the prompt in its own words (the
// program's translations) without the engine knowing them.
struct ReadErrorPrompt {
    static constexpr const char* Caption = "Read error";
    static constexpr const char* Question = "Abort, retry or ignore?";

    unsigned Error = 0;  // the error code of the failed read (errno)
    uint32_t Sector = 0; // the request's first sector, not the failing chunk's
    uint32_t Count = 1;  // the request's sectors
    std::string Source;  // "'PATH'" (the path as its bytes) or "drive N" when the disk table has none
    std::string Reason;  // the system's text for Error

    // The prompt of a failed request of Count sectors from Sector of the disk DriveNumber.
    static ReadErrorPrompt For(int Error, uint8_t DriveNumber, uint32_t Sector, uint16_t Count);
    // "sector 2048 (or one of the 7 after it) of '/dev/sdb'".
    std::string Where() const;
    // The whole text, as above.
    std::string Text() const;
    // False when Text is not such a prompt; Out is then unchanged.
    static bool Parse(const std::string& Text, ReadErrorPrompt& Out);
};

} // namespace stickmend
