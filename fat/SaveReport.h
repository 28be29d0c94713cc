#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace stickmend {

class TFATFile;

// What became of one file that a save reached.
enum class SaveOutcome : uint8_t {
    Complete,   // every byte was read and written
    Incomplete, // written, but some of its data could not be read: zeros stand in for the
                // sectors the user chose to Ignore, and a read that failed (Abort) ended the
                // file after that sector (EndedEarly)
    Failed,     // not saved: the target could not be written (the partial file is removed)
                // or there was not enough space
    Cancelled,  // removed again by Cancel
    Skipped,    // an existing file was kept ("No" to the replace question)
};

// One file of a save, told to the volume's OnFileSaved hook (TFATdrive) once the file is done.
struct SaveReport {
    const TFATFile* File = nullptr;
    std::string Target;         // the file's path on the Linux side
    SaveOutcome Outcome = SaveOutcome::Complete;
    uint64_t BytesWritten = 0;
    uint32_t UnreadSectors = 0; // sectors that could not be read; zeros were written for them
    bool EndedEarly = false;    // a failed read ended the file before its size
};

using SaveReportHook = std::function<void(const SaveReport&)>;

} // namespace stickmend
