#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

class TNode;

// What became of one entry of a save.
enum class SaveOutcome {
    Written,      // the whole file was read and written
    Incomplete,   // written whole, but part of its data could not be read: zeros stand for
                  // the sectors the user chose to Ignore (see SaveReport::Unread)
    Skipped,      // a file of that name existed and was left as it was (the replace prompt)
    Unreadable,   // a read of the file's data failed and was not ignored (Abort): the file
                  // ended there, and what was written of it was removed
    TargetFailed, // the target refused the file or a write (Error: errno)
    NoSpace,      // too little free space; the save stops here
    FolderFailed, // the folder could not be made (Error: errno); its files fail one by one
    Cancelled,    // cancelled while this file was written; it was removed
    NoClusters,   // nothing to read: its first cluster is not a cluster of the volume; no file
                  // was written (see SaveReport::Noted)
};

// Receives the outcome of every file (and of every folder that could not be made) of a save,
// for a front end that counts or lists them. Called after the message box of a failure, if
// any.
class SaveReport {
public:
    virtual ~SaveReport() = default;
    // Target: the path written on the Linux side (or that would have been); Bytes: the bytes
    // written (0 unless Written or Incomplete); Error: errno for TargetFailed and
    // FolderFailed, else 0.
    virtual void Saved(const TNode& Entry, const std::string& Target, uint64_t Bytes,
                       SaveOutcome Outcome, int Error) = 0;
    // Told just before Saved of an Incomplete file: UnreadSectors sectors were written as
    // zeros.
    virtual void Unread(const TNode& Entry, const std::string& Target, uint32_t UnreadSectors) {
        (void)Entry, (void)Target, (void)UnreadSectors;
    }
    // Told just before Saved of a file some of whose bytes (or of whose size) did not come
    // from its own clusters as the FAT choice reads them, and of a NoClusters file: Note says
    // why (ReadPlan::Note). The volume's save summary lists these files too.
    virtual void Noted(const TNode& Entry, const std::string& Target, const std::string& Note) {
        (void)Entry, (void)Target, (void)Note;
    }
    // Told before anything else of an entry (a file or a folder) whose name is longer than
    // the target's file system takes: Target ends in the shortened name it is saved under.
    virtual void Shortened(const TNode& Entry, const std::string& Target) { (void)Entry, (void)Target; }
    // The save wrote only the files that the list's filter accepts; Description names the
    // filter in words (FileFilter::Describe). Told once, before the first file.
    virtual void Filtered(const std::string& Description) { (void)Description; }
};

} // namespace stickmend
