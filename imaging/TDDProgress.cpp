/*
 * Formats a byte total as grouped kilobytes and passes it to StatusText. Callback captures this,
 * so the TDDProgress must outlive every call of the callback.
 */
#include "imaging/TDDProgress.h"

namespace stickmend {

std::string TDDProgress::ProgressText(uint64_t Total) {
    std::string Digits = std::to_string(Total / 1024);
    std::string Grouped;
    for (size_t I = 0; I < Digits.size(); ++I) {
        if (I > 0 && (Digits.size() - I) % 3 == 0)
            Grouped += ',';
        Grouped += Digits[I];
    }
    return ".." + Grouped + "KB";
}

bool TDDProgress::ReportProgress(uint32_t, uint64_t Total) {
    if (StatusText)
        StatusText(ProgressText(Total));
    return false;
}

ProgressCallback TDDProgress::Callback() {
    return [this](uint32_t ErrorCode, uint64_t Total) { return ReportProgress(ErrorCode, Total); };
}

} // namespace stickmend
