/*
 * Builds the read-error prompt from a failed request and parses such text back. Text joins the
 * fields with the fixed pieces below, and Parse matches those pieces in order, using the fixed
 * tail to find where the source ends and the reason starts.
 */
#include "sector/ReadErrorPrompt.h"

#include "sector/DiskTable.h"

#include <cstring>

namespace stickmend {

namespace {

// These pieces are shared by Text and Parse, so changing one changes both what is written and what
// is accepted.
const char* const Opening = "Cannot read sector ";
const char* const Several = " (or one of the ";
const char* const AfterIt = " after it)";
const char* const Of = " of ";
const char* const ErrorOpening = " (error ";
const char* const Closing = ").\r\n\r\n";

// The decimal number at Text[At]; advances At past it. False when no digit is there or the
// number does not fit 32 bits.
bool ReadNumber(const std::string& Text, size_t& At, uint32_t& Out) {
    uint64_t Value = 0;
    size_t Start = At;
    while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') {
        Value = Value * 10 + uint64_t(Text[At] - '0');
        // The check runs after each digit, so Value stays far inside 64 bits; on this failure At
        // is left in the middle of the number.
        if (Value > UINT32_MAX)
            return false;
        ++At;
    }
    Out = static_cast<uint32_t>(Value);
    // With no digit at At, Out is still set to 0 but the call fails.
    return At > Start;
}

// Whether Text continues with Word at At; advances At past it.
bool Expect(const std::string& Text, size_t& At, const char* Word) {
    if (Text.compare(At, std::strlen(Word), Word) != 0)
        return false;
    At += std::strlen(Word);
    return true;
}

} // namespace

ReadErrorPrompt ReadErrorPrompt::For(int Error, uint8_t DriveNumber, uint32_t Sector, uint16_t Count) {
    ReadErrorPrompt P;
    P.Error = static_cast<unsigned>(Error);
    P.Sector = Sector;
    P.Count = Count;
    P.Source = "drive " + std::to_string(DriveNumber);
    if (const DiskEntry* Disk = DiskTable::Instance().ForDriveNumber(DriveNumber))
        P.Source = "'" + Disk->Path + "'";
    P.Reason = std::strerror(Error);
    return P;
}

std::string ReadErrorPrompt::Where() const {
    std::string W = "sector " + std::to_string(Sector);
    // Count 2 gives "sector 100 (or one of the 1 after it) of ...", while Count 0 or 1 adds
    // nothing.
    if (Count > 1)
        W += Several + std::to_string(Count - 1) + AfterIt;
    return W + Of + Source;
}

std::string ReadErrorPrompt::Text() const {
    return "Cannot read " + Where() + ": " + Reason + ErrorOpening + std::to_string(Error) + Closing + Question;
}

bool ReadErrorPrompt::Parse(const std::string& Text, ReadErrorPrompt& Out) {
    ReadErrorPrompt P;
    size_t At = 0;
    if (!Expect(Text, At, Opening) || !ReadNumber(Text, At, P.Sector))
        return false;
    P.Count = 1;
    if (Expect(Text, At, Several)) {
        uint32_t After = 0;
        // An After of UINT32_MAX is refused so that After + 1 cannot wrap to a Count of 0.
        if (!ReadNumber(Text, At, After) || After == UINT32_MAX || !Expect(Text, At, AfterIt))
            return false;
        P.Count = After + 1;
    }
    if (!Expect(Text, At, Of))
        return false;
    // The end is fixed: " (error N).\r\n\r\n" and the question. The reason follows the last
    // ": " before it (the system's texts hold none; a path may).
    const std::string Tail = std::string(Closing) + Question;
    // The size check keeps the tail from overlapping text already matched and keeps the
    // subtraction below from underflowing.
    if (Text.size() < At + Tail.size() || Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) != 0)
        return false;
    const std::string Body = Text.substr(At, Text.size() - Tail.size() - At);
    // The last " (error " in the body is used, so a source containing that text still parses; the
    // digits must then run to the body's end.
    const size_t Code = Body.rfind(ErrorOpening);
    if (Code == std::string::npos)
        return false;
    size_t Digits = Code + std::strlen(ErrorOpening);
    uint32_t Error = 0;
    if (!ReadNumber(Body, Digits, Error) || Digits != Body.size())
        return false;
    // E.g. the Body "'/dev/sdb': Input/output error (error 5)" yields Source "'/dev/sdb'", Reason
    // "Input/output error" and Error 5. A Colon of 0 would leave Source empty.
    const size_t Colon = Body.rfind(": ", Code);
    if (Colon == std::string::npos || Colon == 0)
        return false;
    P.Error = Error;
    P.Source = Body.substr(0, Colon);
    P.Reason = Body.substr(Colon + 2, Code - Colon - 2);
    Out = P;
    return true;
}

} // namespace stickmend
