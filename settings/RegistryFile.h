#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stickmend {

// One registry key kept in a text file in the format of a registry export:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\Belvane corporation\Stickmend]
//   "UseINT13"=dword:00000001
//   "FileListFontName"="DejaVu Sans"
//
// Values are typed: "..." is a string (REG_SZ), dword:XXXXXXXX a REG_DWORD, hex(2):.. an
// expandable string, hex:.. and the other hex(n) forms carry their type. Key and value names
// compare without regard to ASCII case. Other sections and values of other names are kept
// as they stand when the key is written back.
class RegistryFile {
public:
    enum class Type { String, ExpandString, Dword, Binary, MultiString, Qword, Other };

    explicit RegistryFile(std::string Path);

    // Loads the key from the file. False when the file cannot be read or holds no such key
    // (a key that cannot be opened); with CanCreate the key is then started empty and the
    // result is still false.
    bool OpenKey(const std::string& KeyPath, bool CanCreate);

    // Reading fails with the registry layer's texts: "Failed to get data for '%s'" for a
    // missing integer, "Invalid data type for '%s'" for a value of another type. A missing
    // string reads as "" without error.
    bool ReadInteger(const std::string& Name, int32_t& Value, std::string& Error) const;
    bool ReadString(const std::string& Name, std::string& Value, std::string& Error) const;
    bool HasValue(const std::string& Name) const { return Find(Name) != nullptr; }

    // Writing changes the key in memory; Commit stores it.
    void WriteInteger(const std::string& Name, uint32_t Value);
    void WriteString(const std::string& Name, const std::string& Value);

    // Replaces the file with the key as it now stands: a temporary file in the same folder is
    // written, flushed to the disk and renamed over the old one, so that the file is always
    // either the old or the new one in full. False with the system's reason in Error.
    bool Commit(std::string& Error);

    // The whole file text that Commit writes.
    std::string Render() const;

    const std::string& Path() const { return FilePath; }

    // $XDG_CONFIG_HOME/Belvane corporation/Stickmend.reg, $XDG_CONFIG_HOME defaulting to
    // ~/.config.
    static std::string DefaultSettingsPath();

private:
    struct Value {
        std::string Name;
        Type Kind = Type::Other;
        std::string Text;   // strings: the bytes of the text
        uint32_t Dword = 0; // Dword: the value
        std::string Line;   // the line as read; empty for values written since
    };

    const Value* Find(const std::string& Name) const;
    Value& Slot(const std::string& Name);
    std::string RenderValue(const Value& V) const;

    std::string FilePath;
    std::string Key;
    std::vector<std::string> Before; // lines before the key's section
    std::vector<std::string> After;  // lines after it (other sections)
    std::vector<Value> Values;
};

} // namespace stickmend
