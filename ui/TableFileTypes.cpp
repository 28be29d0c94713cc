/*
 * Gives the file list a type name and icon key for a name. Folders get a fixed pair, and a name's
 * extension is looked up in a fixed table. Anything else gets a generic answer, so every path
 * returns true. Describe finds the extension, lower-cases it for the lookup and upper-cases the
 * unmatched original for the fallback text.
 */
#include "ui/TableFileTypes.h"

#include <cctype>

namespace stickmend {

namespace {

// One table row; several extensions may share a type name and icon key, as jpg, jpeg and jpe do.
struct TypeRow {
    const char* Extension; // lower case, without the dot
    const char* TypeName;
    const char* IconKey;
};

// Scanned from the top and the first match wins; keys must be lower case, since the lookup key is
// lower-cased.
constexpr TypeRow Rows[] = {
    {"jpg", "JPEG image", "image-jpeg"},
    {"jpeg", "JPEG image", "image-jpeg"},
    {"jpe", "JPEG image", "image-jpeg"},
    {"png", "PNG image", "image-png"},
    {"gif", "GIF image", "image-gif"},
    {"bmp", "Bitmap image", "image-bmp"},
    {"tif", "TIFF image", "image-tiff"},
    {"tiff", "TIFF image", "image-tiff"},
    {"txt", "Text document", "text-plain"},
    {"log", "Text document", "text-plain"},
    {"htm", "HTML document", "text-html"},
    {"html", "HTML document", "text-html"},
    {"xml", "XML document", "text-xml"},
    {"rtf", "Rich Text document", "text-rtf"},
    {"pdf", "PDF document", "application-pdf"},
    {"doc", "Word document", "x-office-document"},
    {"docx", "Word document", "x-office-document"},
    {"xls", "Excel spreadsheet", "x-office-spreadsheet"},
    {"xlsx", "Excel spreadsheet", "x-office-spreadsheet"},
    {"ppt", "PowerPoint presentation", "x-office-presentation"},
    {"pptx", "PowerPoint presentation", "x-office-presentation"},
    {"zip", "ZIP archive", "application-zip"},
    {"rar", "RAR archive", "application-x-rar"},
    {"7z", "7-Zip archive", "application-x-7z-compressed"},
    {"mp3", "MP3 audio", "audio-mpeg"},
    {"wav", "WAV audio", "audio-x-wav"},
    {"wma", "Windows Media audio", "audio-x-ms-wma"},
    {"avi", "AVI video", "video-x-msvideo"},
    {"mpg", "MPEG video", "video-mpeg"},
    {"mpeg", "MPEG video", "video-mpeg"},
    {"mp4", "MP4 video", "video-mp4"},
    {"mov", "QuickTime video", "video-quicktime"},
    {"wmv", "Windows Media video", "video-x-ms-wmv"},
    {"exe", "Application", "application-x-executable"},
    {"dll", "Application extension", "application-x-sharedlib"},
};

// Casts to unsigned char first, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string Text) {
    for (char& C : Text)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// Used only for the fallback type name: "data.xyz" becomes "XYZ File".
std::string Upper(std::string Text) {
    for (char& C : Text)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

} // namespace

bool TableFileTypes::Describe(const std::string& Name, bool IsDirectory, std::string& TypeName,
                              std::string& IconKey) const {
    if (IsDirectory) {
        TypeName = "File folder";
        IconKey = "folder";
        return true;
    }
    // The extension follows the last dot of the last path component; "name." has none.
    size_t Slash = Name.find_last_of("\\/");
    size_t Start = Slash == std::string::npos ? 0 : Slash + 1;
    // Only a dot at or after Start counts. For "a.b/readme", Slash is 3 and Start 4, so the dot at
    // 1 is ignored and the name has no extension.
    size_t Dot = Name.rfind('.');
    std::string Extension;
    if (Dot != std::string::npos && Dot >= Start)
        Extension = Name.substr(Dot + 1);
    // Reached with no dot in the last component or with a trailing dot ("name.").
    if (Extension.empty()) {
        TypeName = "File";
        IconKey = "unknown";
        return true;
    }
    std::string Key = Lower(Extension);
    for (const TypeRow& Row : Rows)
        if (Key == Row.Extension) {
            TypeName = Row.TypeName;
            IconKey = Row.IconKey;
            return true;
        }
    TypeName = Upper(Extension) + " File";
    IconKey = "unknown";
    return true;
}

} // namespace stickmend
