#include "fat/TFATAnalyser.h"

namespace stickmend {

// FAT entry classes after the published FAT format: 0 free, the top eight values end a
// chain, the seven below them are reserved or mark a bad cluster, everything else links.
uint8_t TFATAnalyser::ClassifyEntry(uint8_t FATType, uint32_t Value) {
    if (Value == 0)
        return FatFree;
    uint32_t Reserved, End;
    switch (FATType) {
    case 1: Reserved = 0xFF1; End = 0xFF8; break;
    case 2: Reserved = 0xFFF1; End = 0xFFF8; break;
    case 3: Reserved = 0x0FFFFFF1; End = 0x0FFFFFF8; break;
    default: return FatLink;
    }
    if (Value >= End)
        return FatEndOfChain;
    if (Value >= Reserved)
        return FatReserved;
    return FatLink;
}

} // namespace stickmend
