#pragma once
#include "volume/DataSink.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace stickmend {

class TStatusDialog;

// One file written when saving. Its operations record the first error instead of failing
// at once, and do nothing while an error is recorded. Only a file this object created or
// truncated is ever deleted by it.
class SaveTarget : public DataSink {
public:
    // Creates Path, or truncates it when it exists, for writing. A symbolic link at Path is
    // not followed (the open fails as a target error). Refuse: Path lies in a folder that
    // could not be made; nothing is opened and the target fails with ENOTDIR.
    explicit SaveTarget(const std::string& Path, bool Refuse = false);
    ~SaveTarget() override;
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Writes Count bytes; the number written (0 while an error is recorded).
    uint32_t Write(const void* Buffer, uint32_t Count) override;
    // Sets the modification time from a FAT write date and time; nothing for date 0 or a
    // date or time that is no calendar value. A failure here is not a target error.
    void SetFatTime(uint16_t Date, uint16_t Time);
    // Sets the modification time to Modified (a volume that stores exact times).
    void SetTime(const timespec& Modified);
    // Closes the file; a failing close is recorded like a failing write.
    void Close();
    // Deletes the file when this object created or truncated it; failures are ignored.
    void Delete();

    bool Failed() const { return Error != 0; }
    int ErrorCode() const { return Error; }

    // The name under which an entry is written: Name with '/' and NUL made '_', and "." and
    // ".." (and the empty name) given a '_' at the end, so that no name read from a volume
    // can reach outside the folder it is saved into.
    static std::string CleanName(std::string_view Name);
    // The longest name, in bytes, that the file system holding Folder takes (its NAME_MAX);
    // a folder not made yet is asked through the nearest folder above it that exists, and
    // 255 is taken when nothing answers.
    static size_t NameLimit(const std::string& Folder);
    // Name (a cleaned name, UTF-8) when it fits in Limit bytes; else the name shortened to
    // fit: its stem cut at a character boundary, then "~" and eight hex digits of a hash of
    // the whole name (so that two long names that share their beginning stay apart, and the
    // same name is shortened alike each time), then its extension. An extension longer than
    // half the room (or than a short stem leaves) is cut as well.
    static std::string FitName(const std::string& Name, size_t Limit);
    // Sets the modification time of the file or folder at Path from a FAT date and time
    // (as SetFatTime); false when the date is not used or the call fails.
    static bool SetPathFatTime(const std::string& Path, uint16_t Date, uint16_t Time);
    // A FAT write date and time as a moment; false for date 0 or fields outside the calendar.
    // FAT keeps local time, so the local time zone gives the moment.
    static bool FatToTimespec(uint16_t Date, uint16_t Time, timespec& Out);
    static bool SetPathTime(const std::string& Path, const timespec& Modified);
    // Writes everything saved into Folder out to the disk: one syncfs of the file system
    // that holds Folder, in place of a sync per file. 0 when done (or when Folder was never
    // made: nothing was written there), else errno; a write-back error of any file saved on
    // that file system since the save began fails it (EIO, ENOSPC).
    static int SyncFolder(const std::string& Folder);
    // The end of a save into Folder: SyncFolder, with Progress telling that the saved files
    // are being written out, and a warning naming Folder when that fails. False then.
    static bool FinishSave(const std::string& Folder, TStatusDialog* Progress);

private:
    std::string Path;
    int Fd = -1;
    int Error = 0;
    bool Opened = false;
};

} // namespace stickmend
