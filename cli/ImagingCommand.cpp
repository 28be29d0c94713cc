/*
 * Holds the helpers and driver behind the imaging commands. Arguments become volume windows, and a
 * window can be described, given a drive path, confirmed before overwrite and unmounted.
 * RunImaging then hands the source and target names to RunBlockCopy. During the copy a debug
 * callback keeps every record line, a progress callback redraws one line on standard error, and a
 * SIGINT handler sets the host's stop flag through the file-level StopFlag pointer. Afterwards the
 * callback is cleared, the last "Error " or "NYI " line supplies the message, and the outcome is
 * mapped to an exit status.
 */
#include "cli/ImagingCommand.h"

#include "cli/CliCommands.h"
#include "cli/CliMessageBox.h"
#include "cli/EntryOutput.h"
#include "devices/DeviceAccess.h"
#include "fat/DisplayName.h"
#include "imaging/BlockCopy.h"
#include "imaging/BlockCopyHost.h"
#include "imaging/DebugLog.h"
#include "imaging/TBinaryFile.h"
#include "imaging/TDDProgress.h"
#include "sector/DeviceOpen.h"
#include "sector/TStatusDialog.h"
#include "sector/VolumeTable.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend::cli {

namespace {

// Non-null only while an InterruptGuard lives, so the handler reaches the flag of the run in
// progress.
std::atomic<bool>* StopFlag = nullptr;

// Does nothing but an atomic store, so the handler stays within what a signal context allows.
void OnImagingInterrupt(int) {
    if (StopFlag)
        StopFlag->store(true);
}

// Ctrl+C sets the run's stop flag for as long as this lives; the block in progress completes.
class InterruptGuard {
public:
    // StopFlag is pointed at Flag before sigaction installs the handler, so a SIGINT that arrives
    // right afterwards already finds the flag. The earlier action is kept in Previous.
    explicit InterruptGuard(std::atomic<bool>& Flag) {
        StopFlag = &Flag;
        struct sigaction Action {};
        Action.sa_handler = OnImagingInterrupt;
        sigemptyset(&Action.sa_mask);
        sigaction(SIGINT, &Action, &Previous);
    }
    // Restores the earlier SIGINT action first and only then clears StopFlag, so this handler no
    // longer runs once the flag pointer is gone.
    ~InterruptGuard() {
        sigaction(SIGINT, &Previous, nullptr);
        StopFlag = nullptr;
    }

private:
    struct sigaction Previous {};
};

// Host of the block copy for the command line: the end-of-run text is kept in Suffix, and
// returning to idle does nothing.
class CliHost : public BlockCopyHost {
public:
    void EndOfRun(const std::string& S) override { Suffix = S; }
    void ReturnToIdle() override {}
    std::string Suffix;
};

// Walks from the newest line back, and rfind at position 0 acts as a prefix test. For {"Error 5
// a", "ok", "NYI b"} it returns "NYI b"; it returns empty when no line matches.
std::string LastErrorLine(const std::vector<std::string>& Lines) {
    for (auto It = Lines.rbegin(); It != Lines.rend(); ++It)
        if (It->rfind("Error ", 0) == 0 || It->rfind("NYI ", 0) == 0)
            return *It;
    return "";
}

} // namespace

// Fraction is Total/Expected, and nearbyint rounds it to a percentage. The bar gets Percent*20/100
// '#' cells, and the percentage is right-aligned in 4 columns. Example: Total 3,000 of Expected
// 8,000 gives 0.375, 38% and 7 cells, "[#######.............]  38%". After 10 s the remaining time
// is 10/0.375 - 10 = 16.67, rounded to 17 seconds.
std::string ImagingProgressLine(const std::string& Status, uint64_t Total, uint64_t Expected,
                                double ElapsedSeconds) {
    // Expected 0 also keeps the division below from dividing by zero.
    if (Expected == 0 || Total > Expected)
        return Status;
    constexpr int BarWidth = 20;
    double Fraction = double(Total) / double(Expected);
    int Percent = static_cast<int>(std::nearbyint(Fraction * 100.0));
    if (Percent > 100)
        Percent = 100;
    int Filled = Percent * BarWidth / 100;
    std::string Pct = std::to_string(Percent) + "%";
    std::string Line = "[" + std::string(Filled, '#') + std::string(BarWidth - Filled, '.') + "] " +
                       std::string(Pct.size() < 4 ? 4 - Pct.size() : 0, ' ') + Pct;
    // Total > 0 keeps Fraction from being zero in the division for the remaining time.
    if (Total > 0 && ElapsedSeconds >= 1.0)
        Line += "  " + TStatusDialog::TimeTextFor(
                           std::llround(ElapsedSeconds / Fraction - ElapsedSeconds));
    return Line + "  " + Status;
}

// The error is printed here, so callers only have to return the exit status.
bool ResolveImagingArgument(const CliArgs& Args, const std::string& Name, VolumeWindow& Window) {
    std::string Error;
    bool Ok = ResolveSourceArgs(Args, Name, true, Window, Error);
    if (!Ok)
        PrintError(Error);
    return Ok;
}

// Only regular files and block devices count; for anything else false is returned and Bytes is
// left untouched. A failed lseek (negative) counts as position 0. Example: a 10,000-byte file read
// up to 4,096 gives 5,904, and a position past the end gives 0 rather than wrapping.
bool RemainingBytes(int Fd, uint64_t& Bytes) {
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || (!S_ISREG(St.st_mode) && !S_ISBLK(St.st_mode)))
        return false;
    uint64_t Size = 0;
    if (!DescriptorBytes(Fd, Size))
        return false;
    off_t Here = ::lseek(Fd, 0, SEEK_CUR);
    uint64_t Position = Here > 0 ? static_cast<uint64_t>(Here) : 0;
    Bytes = Size > Position ? Size - Position : 0;
    return true;
}

// Falls back to W.Length when the path cannot be opened or its size is unknown. Example: a
// 1,000,000-byte image with Offset 900,000 and Length 200,000 gives 100,000; an Offset past the
// end gives 0.
uint64_t UsableBytes(const VolumeWindow& W) {
    int Fd = OpenDevicePath(W.Path, O_RDONLY);
    if (Fd < 0)
        return W.Length;
    uint64_t Size = 0;
    bool Known = DescriptorBytes(Fd, Size);
    ::close(Fd);
    if (!Known)
        return W.Length;
    uint64_t Left = Size > W.Offset ? Size - W.Offset : 0;
    return W.Length < Left ? W.Length : Left;
}

// The end printed is inclusive, Offset + Length - 1. That is why Length 0 is handled first: it
// would name a byte before the start.
std::string DescribeWindow(const std::string& Name, const VolumeWindow& W) {
    std::string Text = Name + " (";
    if (W.Whole)
        return Text + "all " + std::to_string(W.Length) + " bytes of " + W.Path + ")";
    if (W.Length == 0)
        return Text + "empty, in " + W.Path + ")";
    return Text + "bytes " + std::to_string(W.Offset) + " to " +
           std::to_string(W.Offset + W.Length - 1) + " of " + W.Path + ")";
}

// W.Letter is reused only when the table's entry for it still matches the path, offset and length;
// otherwise a new entry is added. Letter 1 is A, so letter 5 gives "\\.\E:".
bool DrivePathFor(const VolumeWindow& W, std::string& Drive, std::string& Error) {
    auto& Table = VolumeTable::Instance();
    uint8_t Letter = 0;
    if (const VolumeEntry* E = W.Letter ? Table.ForLetter(W.Letter) : nullptr;
        E && E->Path == W.Path && E->Offset == W.Offset && E->Length == W.Length)
        Letter = W.Letter;
    if (!Letter)
        Letter = Table.AddWindow(W.Path, W.Offset, W.Length);
    if (!Letter) {
        Error = "no free drive letter for " + W.Path;
        return false;
    }
    Drive = std::string("\\\\.\\") + static_cast<char>('A' + Letter - 1) + ":";
    return true;
}

// Without a terminal on both standard input and standard error the question cannot be asked, so
// the command stops with status 2 instead of waiting. Other answers re-ask; when AskTerminal
// returns false the loop ends as for no.
int ConfirmOverwrite(const CliArgs& Args, const std::string& Text) {
    if (Args.Flag("yes"))
        return 0;
    if (!isatty(0) || !isatty(2)) {
        PrintError(Text + "; give --yes to go on");
        return 2;
    }
    std::fprintf(stderr, "%s\n", Text.c_str());
    std::string Answer;
    while (AskTerminal("Do you want to continue? [y]es or [n]o? ", Answer)) {
        if (Answer == "y" || Answer == "yes")
            return 0;
        if (Answer == "n" || Answer == "no")
            break;
    }
    PrintError("nothing was written");
    return 1;
}

// On failure false is returned before anything is written. On success each file system is named,
// mount point then device.
bool UnmountBeforeWrite(const CliArgs& Args, const std::vector<MountedFileSystem>& Mounted) {
    std::string Error;
    if (!UnmountAll(Mounted, Error)) {
        PrintError(Error + "; nothing was written");
        return false;
    }
    if (!Args.Quiet)
        for (const MountedFileSystem& Fs : Mounted)
            std::fprintf(stderr, "stickmend-cli: unmounted %s (%s)\n", Fs.MountPoint.c_str(), Fs.Device.c_str());
    return true;
}

// Order matters. The debug callback is set before the copy and cleared right after it, because its
// lambda refers to this frame's Lines. The interrupt guard covers only RunBlockCopy.
int RunImaging(const CliArgs& Args, const ImagingRun& Run) {
    const bool ShowProgress = !Args.Quiet && isatty(2);
    bool LineOpen = false; // a progress line without its line break is on standard error
    // Ends an open progress line before other text, so messages do not land after the bar.
    auto EndLine = [&] {
        if (LineOpen)
            std::fputc('\n', stderr);
        LineOpen = false;
    };

    std::vector<std::string> Lines;
    // Every line is kept for LastErrorLine. With -v, non-empty lines are also echoed.
    SetDebugCallback([&](const std::string& Text) {
        Lines.push_back(Text);
        if (Args.Verbose && !Text.empty()) {
            EndLine();
            std::fprintf(stderr, "%s\n", Text.c_str());
        }
    });

    CliHost Host;
    Host.StopRequested = false;
    TDDProgress Progress;
    // These are the same block size and count that RunBlockCopy is given below.
    Progress.BlockSize = 8192;
    Progress.RecordCount = -1;
    std::string Status;
    auto Start = std::chrono::steady_clock::now();
    // Starts a second in the past so the first callback draws at once.
    auto LastShown = Start - std::chrono::seconds(1);
    uint64_t Latest = 0;
    Progress.StatusText = [&](const std::string& Text) { Status = Text; };
    // Progress is fed on every call so its text stays current, but the line is redrawn at most
    // every 100 ms. A call with Total 0 is drawn regardless.
    auto Callback = [&](uint32_t Error, uint64_t Total) {
        Progress.ReportProgress(Error, Total);
        Latest = Total;
        if (!ShowProgress)
            return false;
        auto Now = std::chrono::steady_clock::now();
        if (Now - LastShown < std::chrono::milliseconds(100) && Total > 0)
            return false;
        LastShown = Now;
        std::string Line = ImagingProgressLine(
            Status, Total, Run.ExpectedBytes, std::chrono::duration<double>(Now - Start).count());
        // "\r" returns to the start of the line, and ESC [K clears whatever a longer previous line
        // left behind.
        std::fprintf(stderr, "\r%s\033[K", Line.c_str());
        std::fflush(stderr);
        LineOpen = true;
        return false;
    };

    BlockCopyResult R;
    {
        InterruptGuard Guard(Host.StopRequested);
        R = RunBlockCopy(Run.Source, Run.Target, false, 8192, -1, 0, 0, Callback, &Host);
    }
    SetDebugCallback(nullptr);
    // A last redraw with the final total, since the 100 ms limit may have skipped the end; it
    // happens only when the target opened.
    if (ShowProgress && R.TargetOpened) {
        std::fprintf(stderr, "\r%s\033[K", Progress.ProgressText(Latest).c_str());
        LineOpen = true;
    }
    EndLine();

    std::string Error = LastErrorLine(Lines);
    // When the source fails the status is 2 and when the target fails it is 1. A refusal by the
    // device service gives 2 for either.
    if (!R.SourceOpened || !R.TargetOpened) {
        PrintError(Error.empty() ? "the copy could not start" : Error);
        if (R.SourceOpened && Error.find(": 16 ") != std::string::npos)
            PrintError("the target is mounted or in use by another program");
        // The path that failed: the target when the source opened, otherwise the source.
        const std::string& Refused = R.SourceOpened ? Run.TargetPath : Run.SourcePath;
        // The device service said no (the password prompt was cancelled): exit status 2, as
        // for a source that cannot be opened.
        const bool ServiceSaidNo = !Refused.empty() && !ServiceRefusal(Refused).empty();
        if (!Refused.empty() && ((IsRightsError(R.OpenError) && IsBlockDevice(Refused)) || ServiceSaidNo))
            PrintError(OpenFailureText(Refused, R.OpenError, R.SourceOpened));
        return R.SourceOpened && !ServiceSaidNo ? 1 : 2;
    }

    // Stopped takes precedence, so a run cut short by Ctrl+C reports stopped even if its status
    // also failed.
    std::string Word = R.Stopped ? "stopped" : R.Status == StatusFailed ? "failed" : "complete";
    if (Args.Json) {
        // records_in and records_out are written as full+partial strings, such as "122+1".
        std::printf("{\"command\":%s,\"source\":%s,\"target\":%s,\"bytes\":%llu,\"status\":%s,"
                    "\"records_in\":\"%llu+%llu\",\"records_out\":\"%llu+%llu\"}\n",
                    JsonString(Run.What).c_str(), JsonString(BytesToDisplayText(Run.Source)).c_str(),
                    JsonString(BytesToDisplayText(Run.Target)).c_str(), static_cast<unsigned long long>(R.Total),
                    JsonString(Word).c_str(), static_cast<unsigned long long>(R.FullRecordsIn),
                    static_cast<unsigned long long>(R.PartialRecordsIn),
                    static_cast<unsigned long long>(R.FullRecordsOut),
                    static_cast<unsigned long long>(R.PartialRecordsOut));
    } else {
        std::printf("%s%s\n", TDDProgress::ProgressText(R.Total).c_str(), R.Status.c_str());
    }
    std::fflush(stdout);

    // 130 is the usual shell status for a program ended by SIGINT (128 + 2). The file named in
    // RemoveOnCancel is deleted first, and a failed removal is not reported.
    if (R.Stopped) {
        if (!Run.RemoveOnCancel.empty())
            std::remove(Run.RemoveOnCancel.c_str());
        return 130;
    }
    if (R.Status == StatusFailed) {
        // SourceLeftOver means the target filled before the source ended, so the message gives the
        // byte count reached instead of repeating the log.
        if (R.SourceLeftOver)
            PrintError("the target ended after " + std::to_string(R.Total) + " bytes, before the end of " +
                       (Run.SourceLabel.empty() ? std::string("the source") : Run.SourceLabel) +
                       "; the rest was not written");
        else
            PrintError(Error.empty() ? "the copy failed" : Error);
        return 1;
    }
    return 0;
}

} // namespace stickmend::cli
