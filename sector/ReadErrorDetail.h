#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// What a read-error prompt's text tells: the error code, the drive number, and the sectors
// of the read that failed (Count sectors from Sector).
struct ReadErrorFacts {
    int Error = 0;
    unsigned Drive = 0;
    uint64_t Sector = 0;
    uint64_t Count = 0;
};

// Reads the facts out of a read-error prompt's text; false when Text is not such a prompt.
bool ParseReadErrorText(const std::string& Text, ReadErrorFacts& Out);

// The source a drive number reads from, from the disk table: "'PATH'" (its bytes), or
// "drive N" when the table has none.
std::string ReadErrorSource(unsigned Drive);

// The English line that goes with a read-error prompt (the text ReadErrorText makes, e.g.
// "错误5\r\ndrv:128 LBA:2048 模块:8\r\n\r\n中断, 重试 或 忽略?"): "cannot read sector 2048 (or
// one of the 7 after it) of 'PATH': Input/output error", with the source path of the drive
// number from the disk table ("drive N" when the table has none) and the reason of the error
// code. Empty when Text is not such a prompt. The path is given as its bytes.
std::string ReadErrorDetail(const std::string& Text);

} // namespace stickmend
