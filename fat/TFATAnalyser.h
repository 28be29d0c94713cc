#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

// FAT entry classes; the codes are bit values that callers compare with.
enum : uint8_t { FatLink = 1, FatFree = 2, FatReserved = 4, FatEndOfChain = 8 };

// Stateless analysis operations: FAT entry classification, short names and the directory
// heuristics of the lost-data scan.
class TFATAnalyser {
public:
    static uint8_t ClassifyEntry(uint8_t FATType, uint32_t Value);
};

} // namespace stickmend
