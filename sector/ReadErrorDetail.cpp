/*
 * Parses the prompt text back into fields and rebuilds its location and reason as a report line.
 */
#include "sector/ReadErrorDetail.h"

#include "sector/ReadErrorPrompt.h"

namespace stickmend {

std::string ReadErrorDetail(const std::string& Text) {
    ReadErrorPrompt P;
    if (!ReadErrorPrompt::Parse(Text, P))
        return {};
    return "cannot read " + P.Where() + ": " + P.Reason;
}

} // namespace stickmend
