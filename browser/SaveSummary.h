#pragma once
#include "volume/SaveReport.h"

#include <cstdint>
#include <string>

namespace stickmend {

// Counts what a save of the main window wrote, for the status bar and the message that
// follows it: the files written (whole or with zeros for unreadable sectors) and their bytes,
// the files that were kept, that failed, and whether the save was cancelled.
class SaveSummary : public SaveReport {
public:
    void Saved(const TNode& Entry, const std::string& Target, uint64_t Bytes, SaveOutcome Outcome,
               int Error) override;
    void Filtered(const std::string& Description) override { FilterText = Description; }

    uint64_t Files = 0;      // written, Incomplete ones included
    uint64_t Bytes = 0;      // of those files
    uint64_t Incomplete = 0; // written with zeros for sectors that could not be read
    uint64_t Skipped = 0;    // an existing file was kept
    uint64_t Failed = 0;     // not written (unreadable, refused, no room, folder failed)
    bool Cancelled = false;
    std::string FilterText; // the list's filter, in words, when the save went through one

    // One line for the status bar: "Saved 3 files (12,345 bytes) to /home/me/out".
    std::string StatusLine(const std::string& Folder) const;
    // The message: the line above as a sentence, the filter the save went through, then one
    // line for each kind of file that was not simply written.
    std::string MessageText(const std::string& Folder) const;
    // 1234567 as "1,234,567".
    static std::string Grouped(uint64_t Value);
};

} // namespace stickmend
