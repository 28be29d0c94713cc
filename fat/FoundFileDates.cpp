// The lost-data scan's last step: files without a directory date take the date inside them.
#include "fat/ClusterRunBytes.h"
#include "fat/DisplayName.h"
#include "fat/EmbeddedDate.h"
#include "fat/LostDataScan.h"
#include "volume/TCustomDirectory.h"
#include "fat/TFATFile.h"
#include "fat/TFATdrive.h"
#include "sector/TDevice.h"

#include <cctype>
#include <string>

namespace stickmend {

namespace {

// The file's extension in lower case ("jpg"), from its display name.
std::string LowerExtension(const std::string& Name) {
    const std::string Shown = DisplayName(Name);
    const size_t Dot = Shown.find_last_of('.');
    if (Dot == std::string::npos)
        return {};
    std::string Ext = Shown.substr(Dot + 1);
    for (char& C : Ext)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Ext;
}

} // namespace

void LostDataScan::DateFromContents(TCustomDirectory& Folder) {
    if (!Folder.Children)
        return;
    // Found files lie in ascending cluster order: the read-ahead cache serves most reads.
    const bool WasOn = Drive.Device && Drive.Device->CacheEnabled;
    if (Drive.Device)
        Drive.Device->SetCacheEnabled(true);
    for (const auto& Node : *Folder.Children) {
        if (auto* Sub = dynamic_cast<TCustomDirectory*>(Node.get())) {
            DateFromContents(*Sub);
            continue;
        }
        auto* File = dynamic_cast<TFATFile*>(Node.get());
        if (!File || File->Date != 0 || File->Size == 0)
            continue;
        const std::string Ext = LowerExtension(File->Name);
        if (!HasEmbeddedDate(Ext))
            continue;
        ClusterRunBytes Bytes(Drive, *File);
        const EmbeddedDate Found = ReadEmbeddedDate(Ext, Bytes, File->Size);
        if (!Found.Found)
            continue;
        File->Date = Found.Date;
        File->Time = Found.Time;
        File->DateFromFile = true;
    }
    if (Drive.Device)
        Drive.Device->SetCacheEnabled(WasOn);
}

} // namespace stickmend
