/*
 * Tallies each file a save reports through Saved, then turns the tallies into the status line and
 * the closing message, with numbers written by Grouped. There is no reset, so reusing an object
 * adds to its old counts.
 */
#include "browser/SaveSummary.h"

namespace stickmend {

namespace {

std::string FileCount(uint64_t Count) {
    // A count of 1 gives "1 file"; 0 gives "0 files" and 2 gives "2 files".
    return SaveSummary::Grouped(Count) + (Count == 1 ? " file" : " files");
}

} // namespace

void SaveSummary::Saved(const TNode&, const std::string&, uint64_t Written, SaveOutcome Outcome, int) {
    switch (Outcome) {
    case SaveOutcome::Incomplete:
        ++Incomplete;
        // An incomplete file was still written, so it also counts in Files and Bytes.
        [[fallthrough]];
    case SaveOutcome::Written:
        ++Files;
        Bytes += Written;
        break;
    case SaveOutcome::Skipped:
        ++Skipped;
        break;
    case SaveOutcome::Cancelled:
        Cancelled = true;
        break;
    // Every other outcome counts as a failure.
    default:
        ++Failed;
        break;
    }
}

std::string SaveSummary::Grouped(uint64_t Value) {
    std::string Digits = std::to_string(Value);
    // Commas go in every three digits from the right. "1234567" gets one at 4 ("1234,567"), then
    // at 1 ("1,234,567"); six digits get one at 3; three or fewer digits get none.
    for (int At = static_cast<int>(Digits.size()) - 3; At > 0; At -= 3)
        Digits.insert(static_cast<size_t>(At), ",");
    return Digits;
}

std::string SaveSummary::StatusLine(const std::string& Folder) const {
    return "Saved " + FileCount(Files) + " (" + Grouped(Bytes) + " bytes) to " + Folder;
}

std::string SaveSummary::MessageText(const std::string& Folder) const {
    std::string Text = FileCount(Files) + " (" + Grouped(Bytes) + " bytes) " +
                       (Files == 1 ? "was" : "were") + " written to " + Folder + ".";
    if (!FilterText.empty())
        Text += "\nOnly the files that the filter shows were saved (" + FilterText + ").";
    if (Incomplete)
        Text += "\n" + FileCount(Incomplete) + " with zeros for sectors that could not be read.";
    if (Skipped)
        Text += "\n" + FileCount(Skipped) + " kept as " + (Skipped == 1 ? "it was" : "they were") +
                " (a file of the same name existed).";
    if (Failed)
        Text += "\n" + FileCount(Failed) + " could not be saved.";
    if (Cancelled)
        Text += "\nThe save was cancelled.";
    return Text;
}

} // namespace stickmend
