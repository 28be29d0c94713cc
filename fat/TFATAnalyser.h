#pragma once
#include <cstdint>
#include <string>

namespace stickmend {

class TFATdrive;

// FAT entry classes; the codes are bit values that callers compare with.
enum : uint8_t { FatLink = 1, FatFree = 2, FatReserved = 4, FatEndOfChain = 8 };

// Stateless analysis operations: FAT entry classification, short names and the directory
// heuristics of the lost-data scan.
class TFATAnalyser {
public:
    static uint8_t ClassifyEntry(uint8_t FATType, uint32_t Value);

    // Directory records (TFATAnalyserNames.cpp). ShortName: bytes 0-7 and 8-10 of Record
    // without blanks, joined by "." when the extension is not empty; bytes as stored.
    static std::string ShortName(const uint8_t* Record);
    // True when the directory at (Cluster, Sector) starts with the records "." and "..", both
    // directories. False on any failed read and for a cluster that is not one of the volume.
    static bool StartsWithDotEntries(TFATdrive& Drive, uint32_t Cluster, int32_t Sector);
};

} // namespace stickmend
