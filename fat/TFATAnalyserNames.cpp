// Short names and the dot-entry test of directory records.
#include "fat/DirectoryRecord.h"
#include "fat/TFATAnalyser.h"
#include "fat/TFATdrive.h"

namespace stickmend {

namespace {

// A stored name byte, in lower case when the entry's case bit says so. Only ASCII letters
// change: other bytes have no case the bits could speak of (and 0xE5, 0x05 stay).
char NameByte(uint8_t B, bool Lower) {
    return static_cast<char>(Lower && B >= 'A' && B <= 'Z' ? B + ('a' - 'A') : B);
}

} // namespace

std::string TFATAnalyser::ShortName(const uint8_t* Record) {
    std::string Base;
    std::string Extension;
    // Blanks are dropped wherever they stand; bytes are kept as stored (a leading 0x05 too:
    // DisplayName shows it as the 0xE5 it stands for). The case bits that Windows, Linux and
    // mtools write for names such as readme.txt are applied.
    const uint8_t Case = Record[dirrec::DIR_NTRes];
    for (size_t I = 0; I < 8; ++I)
        if (Record[I] != ' ')
            Base += NameByte(Record[I], Case & dirrec::LowerCaseBase);
    for (size_t I = 8; I < dirrec::DIR_NameLength; ++I)
        if (Record[I] != ' ')
            Extension += NameByte(Record[I], Case & dirrec::LowerCaseExtension);
    return Extension.empty() ? Base : Base + "." + Extension;
}

bool TFATAnalyser::StartsWithDotEntries(TFATdrive& Drive, uint32_t Cluster, int32_t Sector) {
    // A folder's records lie in a cluster of the volume; anything else (a deleted entry whose
    // first cluster was cleared) would read the volume's first sectors as records.
    if (Cluster < 2 || uint64_t(Cluster) > uint64_t(Drive.ClusterCount) + 1)
        return false;
    uint16_t Index = 0;
    uint8_t Record[dirrec::RecordSize];
    if (!Drive.GetNextRecord(Cluster, Sector, Record, Index))
        return false;
    if (!dirrec::IsDirectory(Record) || ShortName(Record) != ".")
        return false;
    if (!Drive.GetNextRecord(Cluster, Sector, Record, Index))
        return false;
    return dirrec::IsDirectory(Record) && ShortName(Record) == "..";
}

} // namespace stickmend
