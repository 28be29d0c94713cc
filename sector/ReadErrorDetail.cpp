#include "sector/ReadErrorDetail.h"

#include "sector/DiskTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace stickmend {

std::string ReadErrorDetail(const std::string& Text) {
    // The number that follows Key in Text; false when there is none.
    auto Number = [&](const std::string& Key, unsigned long& Out) {
        size_t At = Text.find(Key);
        if (At == std::string::npos)
            return false;
        const char* Start = Text.c_str() + At + Key.size();
        char* End = nullptr;
        Out = std::strtoul(Start, &End, 10);
        return End != Start;
    };
    unsigned long Error = 0, Drive = 0, Sector = 0, Count = 0;
    if (Text.rfind("错误", 0) != 0 || !Number("错误", Error) || !Number("drv:", Drive) ||
        !Number(" LBA:", Sector) || !Number(" 模块:", Count))
        return {};
    std::string Source = "drive " + std::to_string(Drive);
    if (Drive <= 0xFF)
        if (const DiskEntry* Disk = DiskTable::Instance().ForDriveNumber(static_cast<uint8_t>(Drive)))
            Source = "'" + Disk->Path + "'";
    std::string Where = "sector " + std::to_string(Sector);
    if (Count > 1)
        Where += " (or one of the " + std::to_string(Count - 1) + " after it)";
    return "cannot read " + Where + " of " + Source + ": " + std::strerror(static_cast<int>(Error));
}

} // namespace stickmend
