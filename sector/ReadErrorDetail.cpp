#include "sector/ReadErrorDetail.h"

#include "sector/DiskTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace stickmend {

bool ParseReadErrorText(const std::string& Text, ReadErrorFacts& Out) {
    // The number that follows Key in Text; false when there is none.
    auto Number = [&](const std::string& Key, unsigned long long& Value) {
        size_t At = Text.find(Key);
        if (At == std::string::npos)
            return false;
        const char* Start = Text.c_str() + At + Key.size();
        char* End = nullptr;
        Value = std::strtoull(Start, &End, 10);
        return End != Start;
    };
    unsigned long long Error = 0, Drive = 0, Sector = 0, Count = 0;
    if (Text.rfind("错误", 0) != 0 || !Number("错误", Error) || !Number("drv:", Drive) ||
        !Number(" LBA:", Sector) || !Number(" 模块:", Count))
        return false;
    Out.Error = static_cast<int>(Error);
    Out.Drive = static_cast<unsigned>(Drive);
    Out.Sector = Sector;
    Out.Count = Count;
    return true;
}

std::string ReadErrorSource(unsigned Drive) {
    if (Drive <= 0xFF)
        if (const DiskEntry* Disk = DiskTable::Instance().ForDriveNumber(static_cast<uint8_t>(Drive)))
            return "'" + Disk->Path + "'";
    return "drive " + std::to_string(Drive);
}

std::string ReadErrorDetail(const std::string& Text) {
    ReadErrorFacts F;
    if (!ParseReadErrorText(Text, F))
        return {};
    std::string Where = "sector " + std::to_string(F.Sector);
    if (F.Count > 1)
        Where += " (or one of the " + std::to_string(F.Count - 1) + " after it)";
    return "cannot read " + Where + " of " + ReadErrorSource(F.Drive) + ": " + std::strerror(F.Error);
}

} // namespace stickmend
