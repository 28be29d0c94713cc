#include "cli/CliMessageBox.h"

#include "fat/DisplayName.h"
#include "sector/ReadErrorDetail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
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

bool AskTerminal(const std::string& Question, std::string& Answer) {
    std::fputs(Question.c_str(), stderr);
    std::fflush(stderr);
    return static_cast<bool>(std::getline(std::cin, Answer));
}

CliMessageBox::CliMessageBox(std::string OnReadError)
    : Policy(std::move(OnReadError)), Interactive(isatty(0) && isatty(2)) {
    if (Policy.empty())
        Policy = Interactive ? "ask" : "abort";
}

MessageResult CliMessageBox::Show(const std::string& Caption, const std::string& Text,
                                  MessageIcon, MessageButtons Buttons) {
    std::string Body = Plain(Text);
    const std::string Title = Plain(Caption);
    if (Buttons == MessageButtons::AbortRetryIgnore) {
        std::string P = Policy;
        if (P == "ask" && !Interactive)
            P = "abort";
        // Answered by the options, a damaged card can raise a read error per cluster: the
        // first ones are shown, then one line says that the rest are not.
        ++ReadErrorPrompts;
        LastReadError = ReadErrorLine(Text);
        const bool Shown = P == "ask" || ReadErrorPrompts <= MaxReadErrorsShown;
        // The prompt itself names the sector, the source and the reason.
        if (Shown)
            std::fprintf(stderr, "%s: %s\n", Title.c_str(), Body.c_str());
        else if (ReadErrorPrompts == MaxReadErrorsShown + 1)
            std::fprintf(stderr, "stickmend-cli: further read errors are answered '%s' without being shown\n",
                         P.c_str());
        if (P == "ask") {
            std::string A;
            while (AskTerminal("[a]bort, [r]etry or [i]gnore? ", A)) {
                if (A == "a" || A == "abort") { P = "abort"; break; }
                if (A == "r" || A == "retry") { P = "retry"; break; }
                if (A == "i" || A == "ignore") { P = "ignore"; break; }
            }
            if (P == "ask")
                P = "abort";
        }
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
            // Said only of a prompt that was shown: the rest go unshown, as promised.
            if (Shown)
                std::fprintf(stderr, "still unreadable after %d retries: abort\n", MaxAutomaticRetries);
            LastRetried.clear();
            P = "abort";
        }
        if (P == "retry")
            return MessageResult::Retry;
        LastRetried.clear();
        if (P == "ignore") {
            ReadErrorIgnored = true;
            return MessageResult::Ignore;
        }
        ReadErrorSeen = true;
        ++ReadErrorsAborted;
        return MessageResult::Abort;
    }
    switch (Buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
    case MessageButtons::YesNoAll: {
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), Body.c_str());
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
        return Buttons == MessageButtons::YesNoCancel ? MessageResult::Cancel : MessageResult::No;
    }
    default:
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), Body.c_str());
        return MessageResult::Ok;
    }
}

} // namespace stickmend::cli
