/*
 * Implements the list filter: Accepts tests a node against the type groups, minimum size, FAT date
 * range and good-only flag. The static parsers turn text into those fields and leave their output
 * untouched when they fail. GroupOf sorts a name by its lower-cased extension, and Describe
 * renders an active filter in the same group names ParseGroups reads.
 */
#include "volume/FileFilter.h"

#include "volume/TCustomFile.h"
#include "ui/ListTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>

namespace stickmend {

namespace {

std::string Lower(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Out;
}

bool In(const std::string& Ext, std::initializer_list<std::string_view> Names) {
    return std::find(Names.begin(), Names.end(), Ext) != Names.end();
}

std::string Trim(std::string_view Text) {
    size_t B = 0, E = Text.size();
    while (B < E && std::isspace(static_cast<unsigned char>(Text[B])))
        ++B;
    while (E > B && std::isspace(static_cast<unsigned char>(Text[E - 1])))
        --E;
    return std::string(Text.substr(B, E - B));
}

// Decodes a FAT date word: year from 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4; 20513
// gives 2020-01-01.
std::string DateOfWord(uint16_t Date) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", 1980 + (Date >> 9), (Date >> 5) & 15, Date & 31);
    return Text;
}

// Moves up a unit only while the count divides by 1024 exactly: 102400 is "100 KB", but 1536 stays
// "1536 bytes".
std::string SizeWords(uint64_t Bytes) {
    static const char* Units[] = {"bytes", "KB", "MB", "GB"};
    int U = 0;
    while (U < 3 && Bytes >= 1024 && Bytes % 1024 == 0) {
        Bytes /= 1024;
        ++U;
    }
    return std::to_string(Bytes) + " " + Units[U];
}

} // namespace

// Bits outside AllGroups are ignored; clearing any of the six group bits, or setting any other
// part, makes the filter active.
bool FileFilter::Active() const {
    return (Groups & AllGroups) != AllGroups || MinSize > 0 || Since != 0 || Until != 0 || GoodOnly;
}

// Takes the text after the last dot anywhere in Name, so "backup.tar.gz" is Archives by "gz"; no
// dot, a trailing dot or an unlisted extension gives Other.
FileFilter::Group FileFilter::GroupOf(std::string_view Name) {
    const size_t Dot = Name.find_last_of('.');
    if (Dot == std::string::npos)
        return Other;
    const std::string Ext = Lower(Name.substr(Dot + 1));
    if (In(Ext, {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "cr2",
                 "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "dng", "raf", "orf", "rw2", "pef", "srw", "x3f",
                 "psd", "ico", "cdr", "svg"}))
        return Pictures;
    if (In(Ext, {"mp4", "mov", "3gp", "3g2", "m4v", "avi", "mpg", "mpeg", "mkv", "webm", "wmv", "mts", "m2ts",
                 "flv", "vob", "mod", "tod"}))
        return Videos;
    if (In(Ext, {"mp3", "wav", "flac", "ogg", "oga", "opus", "m4a", "mid", "midi", "wma", "aac", "amr", "aif",
                 "aiff", "ape"}))
        return Audio;
    if (In(Ext, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "txt", "rtf", "csv",
                 "dbf", "htm", "html", "xml", "md", "wpd", "wps", "epub"}))
        return Documents;
    if (In(Ext, {"zip", "rar", "arj", "tar", "gz", "tgz", "7z", "bz2", "xz", "cab", "lzh", "lha", "z"}))
        return Archives;
    return Other;
}

const char* FileFilter::GroupName(Group Which) {
    switch (Which) {
    case Pictures: return "pictures";
    case Videos: return "videos";
    case Audio: return "audio";
    case Documents: return "documents";
    case Archives: return "archives";
    case Other: return "other";
    }
    return "other";
}

bool FileFilter::Accepts(const TNode& Node) const {
    // Only files are filtered; folders and any other node pass.
    auto* File = dynamic_cast<const TCustomFile*>(&Node);
    if (!File)
        return true;
    if ((Groups & GroupOf(File->Name)) == 0)
        return false;
    if (File->ByteSize() < MinSize)
        return false;
    // FAT date words order like dates because the year is in the top bits, so plain comparison
    // works; a file with date word 0 fails whenever either bound is set.
    if (Since != 0 || Until != 0) {
        const uint16_t Date = static_cast<uint16_t>(DateTimeKey(Node) >> 16);
        if (Date == 0 || (Since != 0 && Date < Since) || (Until != 0 && Date > Until))
            return false;
    }
    // A deleted entry passes only with status "good", a live one when its status is empty (not
    // "bad"); a found file's "not decoded" fails.
    if (GoodOnly) {
        const std::string Status = StatusText(Node);
        const bool Live = File->Kind == 0;
        if (!(Status == "good" || (Live && Status.empty())))
            return false;
    }
    return true;
}

bool FileFilter::ParseGroups(std::string_view Text, uint8_t& Out, std::string& Error) {
    uint8_t Groups = 0;
    size_t Start = 0;
    // Runs once past the last comma, so empty text or a trailing comma yields an empty word and
    // fails. Words are trimmed and case-folded, and repeats set the same bit: " Pictures, videos"
    // gives 3.
    while (Start <= Text.size()) {
        size_t Comma = Text.find(',', Start);
        if (Comma == std::string_view::npos)
            Comma = Text.size();
        const std::string Word = Lower(Trim(Text.substr(Start, Comma - Start)));
        bool Known = false;
        for (int I = 0; I < GroupCount; ++I)
            if (Word == GroupName(GroupAt(I))) {
                Groups |= GroupAt(I);
                Known = true;
            }
        if (!Known) {
            Error = Word.empty() ? "an empty type" : "unknown type \"" + Word + "\"";
            return false;
        }
        Start = Comma + 1;
    }
    Out = Groups;
    return true;
}

bool FileFilter::ParseSize(std::string_view Text, uint64_t& Bytes) {
    const std::string T = Lower(Trim(Text));
    size_t I = 0;
    uint64_t Value = 0;
    // Returns false before Value * 10 + 9 could exceed UINT64_MAX.
    while (I < T.size() && T[I] >= '0' && T[I] <= '9') {
        if (Value > (UINT64_MAX - 9) / 10)
            return false;
        Value = Value * 10 + uint64_t(T[I] - '0');
        ++I;
    }
    if (I == 0)
        return false;
    std::string Unit = T.substr(I);
    // A trailing 'b' after a unit letter is dropped, so "100kb" reads as "100k", while a lone "b"
    // means bytes. A space between number and unit is kept in Unit, so "2 m" fails.
    if (!Unit.empty() && Unit.back() == 'b' && Unit.size() > 1)
        Unit.pop_back(); // "kb", "mb", "gb"
    int Shift = 0;
    if (Unit.empty() || Unit == "b")
        Shift = 0;
    else if (Unit == "k")
        Shift = 10;
    else if (Unit == "m")
        Shift = 20;
    else if (Unit == "g")
        Shift = 30;
    else
        return false;
    // Rejects values the shift would push past 64 bits; "2M" gives 2 << 20 = 2097152.
    if (Value > (UINT64_MAX >> Shift))
        return false;
    Bytes = Value << Shift;
    return true;
}

bool FileFilter::ParseDate(std::string_view Text, uint16_t& Date) {
    const std::string T = Trim(Text);
    int Y = 0, M = 0, D = 0;
    char Tail = 0;
    // Needs exactly ten characters with dashes at 4 and 7; sscanf must fill three numbers and find
    // nothing for the trailing %c.
    if (T.size() != 10 || std::sscanf(T.c_str(), "%4d-%2d-%2d%c", &Y, &M, &D, &Tail) != 3 || T[4] != '-' ||
        T[7] != '-')
        return false;
    // February allows 29 here and the leap test removes it in other years, so "2021-02-29" fails;
    // 2107 is the last year the 7 year bits hold.
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
    if (Y < 1980 || Y > 2107 || M < 1 || M > 12 || D < 1 || D > Days[M - 1] || (M == 2 && D == 29 && !Leap))
        return false;
    Date = static_cast<uint16_t>(((Y - 1980) << 9) | (M << 5) | D);
    return true;
}

std::string FileFilter::Describe() const {
    if (!Active())
        return {};
    std::string Out;
    auto Part = [&Out](const std::string& Text) { Out += (Out.empty() ? "" : "; ") + Text; };
    if ((Groups & AllGroups) != AllGroups) {
        std::string Names;
        for (int I = 0; I < GroupCount; ++I)
            if (Groups & GroupAt(I))
                Names += (Names.empty() ? "" : ", ") + std::string(GroupName(GroupAt(I)));
        // With no group bit set the filter accepts no file, which reads "no type".
        Part(Names.empty() ? "no type" : Names);
    }
    if (MinSize > 0)
        Part("at least " + SizeWords(MinSize));
    if (Since != 0 && Until != 0)
        Part("from " + DateOfWord(Since) + " to " + DateOfWord(Until));
    else if (Since != 0)
        Part("from " + DateOfWord(Since));
    else if (Until != 0)
        Part("up to " + DateOfWord(Until));
    if (GoodOnly)
        Part("good only");
    return Out;
}

} // namespace stickmend
