/*
 * Writes one file of a save to a Linux folder and ends the save. A SaveTarget opens its path in
 * the constructor and takes data through Write. SetFatTime or SetTime then gives it a modification
 * time, and Close or, after a failure, Delete ends it. Every step checks the recorded error first,
 * so a caller can write on and test Failed once at the end. The static helpers prepare names
 * (CleanName, then NameLimit and FitName) and set times by path. FinishSave syncs the target file
 * system once, after all files.
 */
#include "volume/SaveTarget.h"
#include "sector/Log.h"
#include "sector/TStatusDialog.h"
#include "sector/TickClock.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

namespace {

// The length of the longest prefix of Text[0, Max) that ends at a character boundary: a
// UTF-8 continuation byte (10xxxxxx) is never the first byte after the cut.
size_t Utf8Cut(const std::string& Text, size_t Max) {
    if (Max >= Text.size())
        return Text.size();
    size_t Cut = Max;
    // Steps back over continuation bytes so that the cut lands before a lead byte. For "é" (C3 A9)
    // with Max 1, Text[1] is A9, so Cut becomes 0.
    while (Cut > 0 && (static_cast<uint8_t>(Text[Cut]) & 0xC0) == 0x80)
        --Cut;
    return Cut;
}

} // namespace

SaveTarget::SaveTarget(const std::string& Path, bool Refuse) : Path(Path) {
    if (Refuse) {
        Error = ENOTDIR;
        return;
    }
    // O_TRUNC empties an existing file, and the process umask narrows the mode 0666.
    Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A zero errno still records EIO, so Failed always reports a failed open.
    if (Fd < 0)
        Error = errno ? errno : EIO;
    else
        Opened = true;
}

SaveTarget::~SaveTarget() {
    // Closes without recording an error. An earlier Close set Fd to -1, so the descriptor is never
    // closed twice.
    if (Fd >= 0)
        ::close(Fd);
}

uint32_t SaveTarget::Write(const void* Buffer, uint32_t Count) {
    if (Error || Fd < 0)
        return 0;
    const char* P = static_cast<const char*>(Buffer);
    uint32_t Done = 0;
    // write may take fewer bytes than asked, so the loop resumes after the written part and
    // retries on EINTR. A zero-byte write is recorded as ENOSPC so that the loop cannot spin. The
    // count written so far is returned.
    while (Done < Count) {
        ssize_t N = ::write(Fd, P + Done, Count - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Error = errno;
            return Done;
        }
        if (N == 0) {
            Error = ENOSPC;
            return Done;
        }
        Done += static_cast<uint32_t>(N);
    }
    return Done;
}

// A FAT write date and time as a moment; false for date 0 or fields outside the calendar.
// FAT keeps local time, so the local time zone gives the moment.
bool SaveTarget::FatToTimespec(uint16_t Date, uint16_t Time, timespec& Out) {
    if (Date == 0)
        return false;
    std::tm T{};
    // FAT packs the year since 1980 in bits 9-15, the month 1-12 in bits 5-8 and the day in bits
    // 0-4. tm_year counts from 1900, hence the 80.
    T.tm_year = 80 + (Date >> 9);
    T.tm_mon = ((Date >> 5) & 0x0F) - 1;
    T.tm_mday = Date & 0x1F;
    T.tm_hour = Time >> 11;
    T.tm_min = (Time >> 5) & 0x3F;
    // Seconds are stored halved: field 29 gives 58, and fields 30 and 31 give 60 and 62, which the
    // check below rejects.
    T.tm_sec = (Time & 0x1F) * 2;
    if (T.tm_mon < 0 || T.tm_mon > 11 || T.tm_mday < 1 || T.tm_hour > 23 || T.tm_min > 59 ||
        T.tm_sec > 59)
        return false;
    // -1 lets mktime decide whether daylight saving time applied at that local moment.
    T.tm_isdst = -1;
    std::time_t Seconds = std::mktime(&T);
    if (Seconds == static_cast<std::time_t>(-1))
        return false;
    Out.tv_sec = Seconds;
    Out.tv_nsec = 0;
    return true;
}

void SaveTarget::SetFatTime(uint16_t Date, uint16_t Time) {
    timespec Times[2];
    // The conversion fills Times[1]; when it fails, the file's time is left untouched.
    if (Error || Fd < 0 || !FatToTimespec(Date, Time, Times[1]))
        return;
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT; // the access time stays
    ::futimens(Fd, Times);
}

void SaveTarget::SetTime(const timespec& Modified) {
    if (Error || Fd < 0)
        return;
    timespec Times[2];
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT; // the access time stays
    Times[1] = Modified;
    ::futimens(Fd, Times);
}

bool SaveTarget::SetPathTime(const std::string& Path, const timespec& Modified) {
    timespec Times[2];
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT;
    Times[1] = Modified;
    // AT_SYMLINK_NOFOLLOW sets the time of a link itself, not of what it points to.
    return ::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW) == 0;
}

void SaveTarget::Close() {
    if (Fd < 0)
        return;
    // Only the first error is kept. Fd becomes -1 even when close fails, so neither a later Close
    // nor the destructor closes it again.
    if (::close(Fd) != 0 && !Error)
        Error = errno;
    Fd = -1;
}

void SaveTarget::Delete() {
    // Closes the descriptor before the unlink. Clearing Opened makes a second Delete unlink
    // nothing.
    Close();
    if (Opened)
        ::unlink(Path.c_str());
    Opened = false;
}

std::string SaveTarget::CleanName(std::string_view Name) {
    std::string Out(Name);
    for (char& C : Out)
        if (C == '/' || C == '\0')
            C = '_';
    // "." becomes "._", ".." becomes ".._", and the empty name becomes "_".
    if (Out.empty() || Out == "." || Out == "..")
        Out += '_';
    return Out;
}

size_t SaveTarget::NameLimit(const std::string& Folder) {
    std::string At = Folder;
    // Walks upward. "/media/out/new/", not made yet, fails with ENOENT; trailing slashes are
    // stripped and the last component dropped, so "/media/out" is asked next. A path without a
    // slash ends at "", which is asked as ".". Guard bounds the walk.
    for (int Guard = 0; Guard < 4096; ++Guard) {
        // pathconf returns -1 without setting errno when there is no limit; with errno cleared
        // first, that case returns 255 below.
        errno = 0;
        const long Max = ::pathconf(At.empty() ? "." : At.c_str(), _PC_NAME_MAX);
        if (Max > 0)
            return static_cast<size_t>(Max);
        if ((errno != ENOENT && errno != ENOTDIR) || At.empty() || At == "/")
            return 255;
        while (At.size() > 1 && At.back() == '/')
            At.pop_back();
        const size_t Slash = At.find_last_of('/');
        if (Slash == std::string::npos)
            At.clear();
        else
            At.erase(Slash == 0 ? 1 : Slash);
    }
    return 255;
}

std::string SaveTarget::FitName(const std::string& Name, size_t Limit) {
    if (Name.size() <= Limit)
        return Name;
    // FNV-1a over the whole name.
    uint32_t Hash = 2166136261u;
    for (char C : Name) {
        Hash ^= static_cast<uint8_t>(C);
        Hash *= 16777619u;
    }
    char Mark[16];
    // "~" and eight hex digits, so Tag is always 9 bytes.
    std::snprintf(Mark, sizeof Mark, "~%08x", static_cast<unsigned>(Hash));
    const std::string Tag = Mark;
    const size_t Dot = Name.find_last_of('.');
    const bool HasExt = Dot != std::string::npos && Dot > 0;
    std::string Stem = HasExt ? Name.substr(0, Dot) : Name;
    std::string Ext = HasExt ? Name.substr(Dot) : std::string();
    if (Limit < Tag.size() + 1)
        return Name.substr(0, Utf8Cut(Name, Limit)); // no file system is this narrow
    // The extension keeps at most half the room, or what a short stem leaves.
    const size_t Room = Limit - Tag.size();
    // Example: Limit 20 and "abcdefghijklmnopqrstuvwxyz.txt" give Room 11 and ExtRoom max(5, 0) =
    // 5. ".txt" is kept, the stem is cut to 7 bytes, and the result is 7 + 9 + 4 = 20 bytes.
    const size_t ExtRoom = std::max(Room / 2, Room > Stem.size() ? Room - Stem.size() : size_t(0));
    if (Ext.size() > ExtRoom)
        Ext.erase(Utf8Cut(Ext, ExtRoom));
    Stem.erase(Utf8Cut(Stem, Room - Ext.size()));
    return Stem + Tag + Ext;
}

bool SaveTarget::SetPathFatTime(const std::string& Path, uint16_t Date, uint16_t Time) {
    timespec Times[2];
    if (!FatToTimespec(Date, Time, Times[1]))
        return false;
    Times[0].tv_sec = 0;
    Times[0].tv_nsec = UTIME_OMIT;
    return ::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW) == 0;
}

int SaveTarget::SyncFolder(const std::string& Folder) {
    // A folder that does not exist received nothing, so ENOENT counts as success.
    const int Dir = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir < 0)
        return errno == ENOENT ? 0 : (errno ? errno : EIO);
    int Error = 0;
    // syncfs is retried when interrupted; any other failure, such as a write-back error, is
    // returned.
    while (::syncfs(Dir) != 0) {
        if (errno != EINTR) {
            Error = errno ? errno : EIO;
            break;
        }
    }
    ::close(Dir);
    return Error;
}

bool SaveTarget::FinishSave(const std::string& Folder, TStatusDialog* Progress) {
    if (Progress) {
        Progress->UpdateTexts("", "Writing the saved files to the disk...", "", "", "");
        // Lets the dialog show the new text before syncfs blocks.
        PumpMessages();
    }
    const int Error = SyncFolder(Folder);
    if (Error == 0)
        return true;
    // The errno is logged at level 1 before the user is warned.
    Log("FinishSave: " + Folder + ": error " + std::to_string(Error), 1);
    ShowMessageDetailed("Warning", "Cannot write the saved files to the disk: " + Folder + "!", std::strerror(Error),
                        MessageIcon::Warning);
    return false;
}

} // namespace stickmend
