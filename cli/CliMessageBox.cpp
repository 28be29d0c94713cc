/*
 * Gives the engine's message boxes a terminal form. Read-error prompts are answered by the
 * --on-read-error policy or by asking on standard input. Yes/no questions are asked only when
 * standard input and standard error are both terminals, and are answered No otherwise; any other
 * message is printed on standard error. Each abort or ignore adds its sectors to totals that
 * RunCli reads through Incomplete and ReadErrorSummary. Answers given without a prompt to nearby
 * failures with the same source and reason are merged into one open run, printed as a single -v
 * line when EndRun closes it.
 */
#include "cli/CliMessageBox.h"

#include "fat/DisplayName.h"
#include "sector/ReadErrorDetail.h"
#include "sector/ReadErrorPrompt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <strings.h>
#include <unistd.h>

namespace stickmend::cli {

namespace {
// Turns the Windows line breaks of the engine's texts into plain ones, and the bytes of names
// quoted in them into UTF-8 (bytes that are not UTF-8 read as code page 437).
std::string Plain(const std::string& Text) {
    std::string Out;
    for (char C : Text)
        if (C != '\r')
            Out += C;
    return BytesToDisplayText(Out);
}
} // namespace

std::string CliMessageBox::ReadErrorLine(const std::string& Text) {
    return BytesToDisplayText(ReadErrorDetail(Text));
}

// Returns false at the end of input, which ends every prompt loop with that loop's fallback
// answer.
bool AskTerminal(const std::string& Question, std::string& Answer) {
    std::fputs(Question.c_str(), stderr);
    std::fflush(stderr);
    return static_cast<bool>(std::getline(std::cin, Answer));
}

// Interactive needs both descriptor 0 and descriptor 2 to be terminals. An empty policy becomes
// ask on a terminal and abort otherwise.
CliMessageBox::CliMessageBox(std::string OnReadError, bool Verbose)
    : Policy(std::move(OnReadError)), Interactive(isatty(0) && isatty(2)), Verbose(Verbose) {
    if (Policy.empty())
        Policy = Interactive ? "ask" : "abort";
}

namespace {
std::string Sectors(uint64_t N) { return std::to_string(N) + (N == 1 ? " unreadable sector" : " unreadable sectors"); }
} // namespace

// Three sectors ignored and one aborted give "3 unreadable sectors read as zeros, 1 unreadable
// sector not read". Both totals being zero while Incomplete is true gives the general "read
// errors".
std::string CliMessageBox::ReadErrorSummary() const {
    std::string Out;
    if (SectorsAsZeros > 0)
        Out = Sectors(SectorsAsZeros) + " read as zeros";
    if (SectorsNotRead > 0)
        Out += (Out.empty() ? "" : ", ") + Sectors(SectorsNotRead) + " not read";
    if (Out.empty() && Incomplete())
        Out = "read errors";
    return Out;
}

void CliMessageBox::EndRun() {
    if (!Current.Open)
        return;
    Current.Open = false;
    if (!Verbose)
        return;
    // End is exclusive. A run with First 100, End 104 and 4 sectors prints "sectors 100 to 103".
    // With only 3 sectors, because failures may join across a gap, it prints "3 sectors between
    // 100 and 103".
    const uint64_t Last = Current.End - 1;
    std::string Where = Current.First == Last ? "sector " + std::to_string(Current.First)
                        : Current.Sectors == Current.End - Current.First
                            ? "sectors " + std::to_string(Current.First) + " to " + std::to_string(Last)
                            : std::to_string(Current.Sectors) + " sectors between " + std::to_string(Current.First) +
                                  " and " + std::to_string(Last);
    const std::string What = Current.Ignored ? "read as zeros"
                             : Current.GaveUpRetrying
                                 ? "still unreadable after " + std::to_string(MaxAutomaticRetries) + " retries, not read"
                                 : "not read";
    std::fprintf(stderr, "stickmend-cli: cannot read %s of %s: %s; %s\n", Where.c_str(),
                 BytesToDisplayText(Current.Source).c_str(), Current.Reason.c_str(), What.c_str());
}

void CliMessageBox::Answered(const std::string& Text, bool Ignored, bool GaveUpRetrying, bool Asked) {
    ReadErrorPrompt F;
    const bool Known = ReadErrorPrompt::Parse(Text, F);
    // A text the prompt parser cannot read, or one that gives no count, is counted as one sector.
    if (!Known || F.Count == 0)
        F.Count = 1;
    const uint64_t First = F.Sector, End = uint64_t(F.Sector) + F.Count;
    uint64_t Added = F.Count;
    const bool Gathered = !Asked;
    // Only answers given without a prompt and with a readable text join the open run. They must
    // match its source, reason and outcome, and start no more than RunGap past the run's end.
    if (Gathered && Known && Current.Open && Current.Source == F.Source && Current.Reason == F.Reason &&
        Current.Ignored == Ignored && Current.GaveUpRetrying == GaveUpRetrying && First <= Current.End + RunGap &&
        End >= Current.First) {
        // Next to, over, or a little after the run: only sectors new to it count.
        Added = First >= Current.End ? F.Count
                                     : (End > Current.End ? End - Current.End : 0) +
                                           (First < Current.First ? Current.First - First : 0);
        Current.First = std::min(Current.First, First);
        Current.End = std::max(Current.End, End);
        Current.Sectors += Added;
    } else {
        // Anything that does not fit closes the old run first, so its line is printed before a new
        // run opens. An asked or unparsed answer opens no run at all.
        EndRun();
        if (Gathered && Known) {
            Current.Open = true;
            Current.Source = F.Source;
            Current.Reason = F.Reason;
            Current.First = First;
            Current.End = End;
            Current.Sectors = F.Count;
            Current.Ignored = Ignored;
            Current.GaveUpRetrying = GaveUpRetrying;
        }
    }
    // Every answer is counted here, whether it joined a run or not.
    if (Ignored) {
        ReadErrorIgnored = true;
        ++ReadErrorsIgnored;
        SectorsAsZeros += Added;
    } else {
        ReadErrorSeen = true;
        ++ReadErrorsAborted;
        SectorsNotRead += Added;
    }
}

MessageResult CliMessageBox::Show(const std::string& Caption, const std::string& Text,
                                  MessageIcon, MessageButtons Buttons) {
    std::string Body = Plain(Text);
    const std::string Title = Plain(Caption);
    if (Buttons == MessageButtons::AbortRetryIgnore) {
        std::string P = Policy;
        // Without a terminal, ask is treated as abort, so no prompt ever waits on input that is
        // not a terminal.
        if (P == "ask" && !Interactive)
            P = "abort";
        // Set for every read-error prompt, including ones that end in an automatic retry.
        LastReadError = ReadErrorLine(Text);
        const bool Asked = P == "ask";
        if (Asked) {
            // Asked on the terminal: the prompt names the sector, the source and the reason.
            EndRun();
            std::fprintf(stderr, "%s: %s\n", Title.c_str(), Body.c_str());
            std::string A;
            while (AskTerminal("[a]bort, [r]etry or [i]gnore? ", A)) {
                if (A == "a" || A == "abort") { P = "abort"; break; }
                if (A == "r" || A == "retry") { P = "retry"; break; }
                if (A == "i" || A == "ignore") { P = "ignore"; break; }
            }
            // Reaching the end of input without a valid answer counts as abort.
            if (P == "ask")
                P = "abort";
        }
        bool GaveUp = false;
        // Automatic retries happen only under the retry policy. A retry typed at the prompt
        // returns Retry below without being counted. The same prompt text, meaning the same failed
        // read, is retried MaxAutomaticRetries times and then answered abort with GaveUp set.
        if (P == "retry" && Policy == "retry") {
            // The prompt names the drive and the sector: the same text again means the same
            // read failed again.
            if (Body != LastRetried) {
                LastRetried = Body;
                Retries = 0;
            }
            if (Retries < MaxAutomaticRetries) {
                ++Retries;
                return MessageResult::Retry;
            }
            LastRetried.clear();
            P = "abort";
            GaveUp = true;
        }
        if (P == "retry")
            return MessageResult::Retry;
        // Cleared so that a later failure of the same sector starts a fresh retry count.
        LastRetried.clear();
        Answered(Text, P == "ignore", GaveUp, Asked);
        return P == "ignore" ? MessageResult::Ignore : MessageResult::Abort;
    }
    // Any other message also closes the open run, so its line is printed before the message.
    EndRun();
    switch (Buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
    case MessageButtons::YesNoAll: {
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), Body.c_str());
        // Without a terminal the answer is No, even for a question that offers Cancel.
        if (!Interactive)
            return MessageResult::No;
        std::string A;
        const char* Q = Buttons == MessageButtons::YesNoAll ? "[y]es, [n]o or [a]ll? "
                        : Buttons == MessageButtons::YesNoCancel ? "[y]es, [n]o or [c]ancel? "
                                                                  : "[y]es or [n]o? ";
        while (AskTerminal(Q, A)) {
            if (A == "y" || A == "yes") return MessageResult::Yes;
            if (A == "n" || A == "no") return MessageResult::No;
            if (Buttons == MessageButtons::YesNoAll && (A == "a" || A == "all"))
                return MessageResult::All;
            if (Buttons == MessageButtons::YesNoCancel && (A == "c" || A == "cancel"))
                return MessageResult::Cancel;
        }
        // At the end of input the answer is Cancel where it is offered, and No otherwise.
        return Buttons == MessageButtons::YesNoCancel ? MessageResult::Cancel : MessageResult::No;
    }
    default:
        // A text that starts with its own caption ("Error: ...") is printed once, not as
        // "Error: Error: ...".
        if (Body.size() > Title.size() + 1 && strncasecmp(Body.c_str(), Title.c_str(), Title.size()) == 0 &&
            Body.compare(Title.size(), 2, ": ") == 0)
            std::fprintf(stderr, "%s\n", Body.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", Title.c_str(), Body.c_str());
        return MessageResult::Ok;
    }
}

} // namespace stickmend::cli
