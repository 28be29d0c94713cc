#include "settings/RegistryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

namespace fs = std::filesystem;

namespace {

const char* const Header = "Windows Registry Editor Version 5.00";

bool EqualNoCase(const std::string& A, const std::string& B) {
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        if (X >= 'a' && X <= 'z')
            X = static_cast<char>(X - 32);
        if (Y >= 'a' && Y <= 'z')
            Y = static_cast<char>(Y - 32);
        if (X != Y)
            return false;
    }
    return true;
}

std::string Trim(const std::string& S) {
    size_t B = S.find_first_not_of(" \t\r");
    if (B == std::string::npos)
        return "";
    size_t E = S.find_last_not_of(" \t\r");
    return S.substr(B, E - B + 1);
}

void DropCarriageReturns(std::string& Line) {
    while (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
}

// A line of hex data that goes on in the next line.
bool ContinuesHexData(const std::string& Line) {
    return !Line.empty() && Line.back() == '\\' && Line.find("=hex") != std::string::npos;
}

// A quoted text from Pos (at the opening quote); Pos ends after the closing quote.
// \\ and \" stand for themselves, \n and \r for LF and CR; any other backslash is literal.
bool ParseQuoted(const std::string& S, size_t& Pos, std::string& Out) {
    if (Pos >= S.size() || S[Pos] != '"')
        return false;
    Out.clear();
    for (size_t I = Pos + 1; I < S.size(); ++I) {
        char C = S[I];
        if (C == '"') {
            Pos = I + 1;
            return true;
        }
        if (C == '\\' && I + 1 < S.size()) {
            char N = S[I + 1];
            if (N == '\\' || N == '"') {
                Out += N;
                ++I;
                continue;
            }
            if (N == 'n' || N == 'r') {
                Out += N == 'n' ? '\n' : '\r';
                ++I;
                continue;
            }
        }
        Out += C;
    }
    return false;
}

std::string Quote(const std::string& S) {
    std::string Out = "\"";
    for (char C : S) {
        switch (C) {
        case '\\': Out += "\\\\"; break;
        case '"': Out += "\\\""; break;
        case '\n': Out += "\\n"; break;
        case '\r': Out += "\\r"; break;
        default: Out += C;
        }
    }
    return Out + "\"";
}

bool HexDigit(char C, uint32_t& D) {
    if (C >= '0' && C <= '9')
        D = static_cast<uint32_t>(C - '0');
    else if (C >= 'a' && C <= 'f')
        D = static_cast<uint32_t>(C - 'a' + 10);
    else if (C >= 'A' && C <= 'F')
        D = static_cast<uint32_t>(C - 'A' + 10);
    else
        return false;
    return true;
}

// "aa,bb,cc" (blanks allowed) to bytes.
bool ParseHexBytes(const std::string& S, std::string& Out) {
    Out.clear();
    std::string T;
    for (char C : S)
        if (C != ' ' && C != '\t')
            T += C;
    if (T.empty())
        return true;
    std::stringstream In(T);
    std::string Item;
    while (std::getline(In, Item, ',')) {
        uint32_t Hi, Lo;
        if (Item.size() != 2 || !HexDigit(Item[0], Hi) || !HexDigit(Item[1], Lo))
            return false;
        Out += static_cast<char>(Hi * 16 + Lo);
    }
    return T.back() != ',';
}

void AppendUtf8(std::string& Out, uint32_t Cp) {
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

// The strings of hex(1) and hex(2) are UTF-16LE, as registry exports write them; the text
// ends at the first NUL.
std::string Utf16ToUtf8(const std::string& Bytes) {
    std::string Out;
    for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        uint32_t U = static_cast<uint8_t>(Bytes[I]) | (static_cast<uint8_t>(Bytes[I + 1]) << 8);
        if (U == 0)
            break;
        if (U >= 0xD800 && U <= 0xDBFF && I + 3 < Bytes.size()) {
            uint32_t L = static_cast<uint8_t>(Bytes[I + 2]) | (static_cast<uint8_t>(Bytes[I + 3]) << 8);
            if (L >= 0xDC00 && L <= 0xDFFF) {
                AppendUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00));
                I += 2;
                continue;
            }
        }
        AppendUtf8(Out, (U >= 0xD800 && U <= 0xDFFF) ? 0xFFFD : U);
    }
    return Out;
}

// The value part after "=": sets Kind and the data. A form that does not parse has the
// type Other, which every typed read refuses.
void ParseData(const std::string& Data, RegistryFile::Type& Kind, std::string& Text,
               uint32_t& Dword) {
    using T = RegistryFile::Type;
    Kind = T::Other;
    if (!Data.empty() && Data[0] == '"') {
        size_t Pos = 0;
        if (ParseQuoted(Data, Pos, Text) && Trim(Data.substr(Pos)).empty())
            Kind = T::String;
        return;
    }
    if (Data.rfind("dword:", 0) == 0) {
        std::string Digits = Data.substr(6);
        if (Digits.empty() || Digits.size() > 8)
            return;
        uint32_t V = 0, D;
        for (char C : Digits) {
            if (!HexDigit(C, D))
                return;
            V = V * 16 + D;
        }
        Dword = V;
        Kind = T::Dword;
        return;
    }
    if (Data.rfind("hex", 0) != 0)
        return;
    size_t Colon = Data.find(':');
    if (Colon == std::string::npos)
        return;
    std::string Tag = Data.substr(3, Colon - 3);
    std::string Bytes;
    if (!ParseHexBytes(Data.substr(Colon + 1), Bytes))
        return;
    if (Tag.empty() || Tag == "(3)") {
        Kind = T::Binary;
    } else if (Tag == "(1)" || Tag == "(2)") {
        Text = Utf16ToUtf8(Bytes);
        Kind = Tag == "(1)" ? T::String : T::ExpandString;
    } else if (Tag == "(4)" && Bytes.size() == 4) {
        Dword = static_cast<uint8_t>(Bytes[0]) | (static_cast<uint8_t>(Bytes[1]) << 8) |
                (static_cast<uint8_t>(Bytes[2]) << 16) |
                (static_cast<uint32_t>(static_cast<uint8_t>(Bytes[3])) << 24);
        Kind = T::Dword;
    } else if (Tag == "(7)") {
        Kind = T::MultiString;
    } else if (Tag == "(b)" || Tag == "(B)") {
        Kind = T::Qword;
    }
}

bool WriteAll(int Fd, const std::string& Data) {
    size_t Done = 0;
    while (Done < Data.size()) {
        ssize_t N = ::write(Fd, Data.data() + Done, Data.size() - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Done += static_cast<size_t>(N);
    }
    return true;
}

} // namespace

RegistryFile::RegistryFile(std::string Path) : FilePath(std::move(Path)) {}

std::string RegistryFile::DefaultSettingsPath() {
    std::string Config;
    const char* Xdg = std::getenv("XDG_CONFIG_HOME");
    if (Xdg && Xdg[0] == '/') {
        Config = Xdg;
    } else {
        const char* Home = std::getenv("HOME");
        std::string HomeDir = (Home && Home[0]) ? Home : "";
        if (HomeDir.empty())
            if (const passwd* Pw = getpwuid(getuid()); Pw && Pw->pw_dir)
                HomeDir = Pw->pw_dir;
        Config = (HomeDir.empty() ? std::string(".") : HomeDir) + "/.config";
    }
    return Config + "/Belvane corporation/Stickmend.reg";
}

bool RegistryFile::OpenKey(const std::string& KeyPath, bool CanCreate) {
    Key = KeyPath;
    Before.clear();
    After.clear();
    Values.clear();

    bool Found = false;
    std::ifstream In(FilePath, std::ios::binary);
    if (In) {
        std::stringstream Buffer;
        Buffer << In.rdbuf();
        std::string All = Buffer.str();
        // Byte-order marks at the start (an editor may have added a second one).
        while (All.rfind("\xEF\xBB\xBF", 0) == 0)
            All.erase(0, 3);

        // Split into lines, joining hex data continued with a trailing backslash. A line is
        // settled when it no longer ends in a carriage return or a continuing backslash, so
        // that each line written back reads as the same line again.
        std::vector<std::string> Lines;
        std::stringstream Split(All);
        std::string Line, Pending; // Pending: the continued line so far (never empty)
        // Continued data ends at a blank line or the end of the file: the line is what was
        // read so far, without the backslashes that promised more.
        auto EndContinued = [&] {
            for (;;) {
                DropCarriageReturns(Pending);
                if (!ContinuesHexData(Pending))
                    break;
                Pending.pop_back();
            }
            Lines.push_back(Pending);
            Pending.clear();
        };
        while (std::getline(Split, Line)) {
            // Every carriage return at the end belongs to the line's end ("\r\r\n" as an
            // editor may leave it): one kept would be part of the value now and the line end
            // of the file written from it.
            DropCarriageReturns(Line);
            if (!Pending.empty()) {
                const std::string More = Trim(Line);
                if (More.empty()) {
                    EndContinued();
                    continue;
                }
                Line = Pending + More;
            }
            if (ContinuesHexData(Line)) {
                Pending = Line.substr(0, Line.size() - 1);
                continue;
            }
            Pending.clear();
            Lines.push_back(Line);
        }
        if (!Pending.empty())
            EndContinued();

        enum { InBefore, InKey, InAfter } State = InBefore;
        for (const std::string& L : Lines) {
            std::string T = Trim(L);
            if (T.size() >= 2 && T.front() == '[' && T.back() == ']') {
                if (State == InBefore && EqualNoCase(T.substr(1, T.size() - 2), Key)) {
                    State = InKey;
                    Found = true;
                    continue;
                }
                if (State == InKey)
                    State = InAfter;
            }
            if (State == InBefore) {
                Before.push_back(L);
                continue;
            }
            if (State == InAfter) {
                After.push_back(L);
                continue;
            }
            if (T.empty() || T[0] == ';')
                continue;
            Value V;
            // Kept as read: trimmed, a line that ended in a backslash and a blank would end in the
            // backslash, and be taken as continued when the file is read again.
            V.Line = L;
            size_t Pos = 0;
            if (T[0] == '@') {
                Pos = 1;
            } else if (!ParseQuoted(T, Pos, V.Name)) {
                continue; // not a value line
            }
            std::string Rest = Trim(T.substr(Pos));
            if (Rest.empty() || Rest[0] != '=')
                continue;
            std::string Data = Trim(Rest.substr(1));
            if (Data == "-") { // a deletion in an export: the value is absent
                for (auto It = Values.begin(); It != Values.end(); ++It)
                    if (EqualNoCase(It->Name, V.Name)) {
                        Values.erase(It);
                        break;
                    }
                continue;
            }
            ParseData(Data, V.Kind, V.Text, V.Dword);
            Slot(V.Name) = std::move(V);
        }
    }
    if (!Found && !CanCreate) {
        Before.clear();
        After.clear();
        Values.clear();
    }
    return Found;
}

const RegistryFile::Value* RegistryFile::Find(const std::string& Name) const {
    for (const Value& V : Values)
        if (EqualNoCase(V.Name, Name))
            return &V;
    return nullptr;
}

RegistryFile::Value& RegistryFile::Slot(const std::string& Name) {
    for (Value& V : Values)
        if (EqualNoCase(V.Name, Name))
            return V;
    Values.push_back(Value{});
    Values.back().Name = Name;
    return Values.back();
}

bool RegistryFile::ReadInteger(const std::string& Name, int32_t& Out, std::string& Error) const {
    const Value* V = Find(Name);
    if (!V) {
        Error = "Failed to get data for '" + Name + "'";
        return false;
    }
    if (V->Kind != Type::Dword) {
        Error = "Invalid data type for '" + Name + "'";
        return false;
    }
    Out = static_cast<int32_t>(V->Dword);
    return true;
}

bool RegistryFile::ReadString(const std::string& Name, std::string& Out, std::string& Error) const {
    const Value* V = Find(Name);
    if (!V) {
        Out.clear();
        return true;
    }
    if (V->Kind != Type::String && V->Kind != Type::ExpandString) {
        Error = "Invalid data type for '" + Name + "'";
        return false;
    }
    Out = V->Text;
    return true;
}

void RegistryFile::WriteInteger(const std::string& Name, uint32_t Data) {
    Value& V = Slot(Name);
    V.Kind = Type::Dword;
    V.Dword = Data;
    V.Text.clear();
    V.Line.clear();
}

void RegistryFile::WriteString(const std::string& Name, const std::string& Data) {
    Value& V = Slot(Name);
    V.Kind = Type::String;
    V.Text = Data;
    V.Line.clear();
}

std::string RegistryFile::RenderValue(const Value& V) const {
    if (!V.Line.empty())
        return V.Line;
    std::string Out = V.Name.empty() ? "@" : Quote(V.Name);
    if (V.Kind == Type::Dword) {
        char Hex[16];
        std::snprintf(Hex, sizeof Hex, "%08x", V.Dword);
        return Out + "=dword:" + Hex;
    }
    return Out + "=" + Quote(V.Text);
}

std::string RegistryFile::Render() const {
    std::string Out;
    std::vector<std::string> Head = Before;
    while (!Head.empty() && Trim(Head.back()).empty())
        Head.pop_back();
    if (Head.empty())
        Head.push_back(Header);
    for (const std::string& L : Head)
        Out += L + "\n";
    Out += "\n[" + Key + "]\n";
    for (const Value& V : Values)
        Out += RenderValue(V) + "\n";
    Out += "\n";
    size_t First = 0;
    while (First < After.size() && Trim(After[First]).empty())
        ++First;
    for (size_t I = First; I < After.size(); ++I)
        Out += After[I] + "\n";
    return Out;
}

bool RegistryFile::Commit(std::string& Error) {
    auto Fail = [&Error](const std::string& What) {
        Error = What + ": " + std::strerror(errno);
        return false;
    };
    // A settings file that is a symbolic link (kept in a dotfiles folder, say) is replaced at
    // the link's target, so the link survives.
    fs::path Target = FilePath;
    std::error_code Ec;
    if (fs::is_symlink(Target, Ec)) {
        fs::path Resolved = fs::weakly_canonical(Target, Ec);
        if (!Ec)
            Target = Resolved;
    }
    fs::path Folder = Target.parent_path();
    if (Folder.empty())
        Folder = ".";
    fs::create_directories(Folder, Ec);
    if (Ec) {
        errno = Ec.value();
        return Fail("cannot create " + Folder.string());
    }
    std::string Temp = (Folder / (Target.filename().string() + ".XXXXXX")).string();
    int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0)
        return Fail("cannot create a file in " + Folder.string());
    struct stat Old;
    if (::stat(Target.c_str(), &Old) == 0)
        ::fchmod(Fd, Old.st_mode & 07777);
    const std::string Text = Render();
    if (!WriteAll(Fd, Text) || ::fsync(Fd) != 0) {
        int Saved = errno;
        ::close(Fd);
        ::unlink(Temp.c_str());
        errno = Saved;
        return Fail("cannot write " + Temp);
    }
    if (::close(Fd) != 0) {
        int Saved = errno;
        ::unlink(Temp.c_str());
        errno = Saved;
        return Fail("cannot write " + Temp);
    }
    if (::rename(Temp.c_str(), Target.c_str()) != 0) {
        int Saved = errno;
        ::unlink(Temp.c_str());
        errno = Saved;
        return Fail("cannot replace " + Target.string());
    }
    // Make the rename itself durable.
    int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir >= 0) {
        ::fsync(Dir);
        ::close(Dir);
    }
    return true;
}

} // namespace stickmend
