/*
 * System queries and text helpers for the views. Network detection calls statfs and classifies the
 * filesystem magic, and it reads the mount table only for FUSE, where the deepest mount holding
 * the path gives the type. Free space comes from statvfs, and the drive list comes from the volume
 * table's letters.
 */
#include "sector/SystemHelpers.h"

#include "ui/FileTypes.h"
#include "sector/VolumeTable.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stickmend {

namespace {

// Decodes the octal escapes (\040 for a space) of a mount table field.
std::string UnescapeMountField(const std::string& Field) {
    std::string Out;
    for (size_t I = 0; I < Field.size(); ++I) {
        if (Field[I] == '\\' && I + 3 < Field.size()) {
            const std::string Digits = Field.substr(I + 1, 3);
            if (Digits.size() == 3 && std::all_of(Digits.begin(), Digits.end(),
                                                  [](char C) { return C >= '0' && C <= '7'; })) {
                Out += static_cast<char>(std::stoi(Digits, nullptr, 8));
                I += 3;
                continue;
            }
        }
        Out += Field[I];
    }
    return Out;
}

// True when Mount is Path itself or one of its ancestors (whole components).
bool MountHolds(const std::string& Mount, const std::string& Path) {
    // The root holds every path. Otherwise the prefix must end on a component boundary, so
    // "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab".
    if (Mount == "/")
        return true;
    if (Path.compare(0, Mount.size(), Mount) != 0)
        return false;
    return Path.size() == Mount.size() || Path[Mount.size()] == '/';
}

} // namespace

std::string GetFileTypeInfo(const std::string& Name, uint32_t Attributes, std::string& TypeName) {
    std::string IconKey;
    // The icon key is returned whatever Describe answered; only the type name is cleared on
    // failure.
    if (!GetFileTypes().Describe(Name, (Attributes & FileAttributeDirectory) != 0, TypeName,
                                 IconKey))
        TypeName.clear();
    return IconKey;
}

bool GetFileTypeName(const std::string& Name, uint32_t Attributes, std::string& TypeName) {
    std::string Type, IconKey;
    if (!GetFileTypes().Describe(Name, (Attributes & FileAttributeDirectory) != 0, Type, IconKey))
        return false;
    TypeName = Type;
    return true;
}

std::string FormatDosDateTime(uint16_t Time, uint16_t Date) {
    char Text[32];
    // In the DOS date, the day is in bits 0-4, the month in bits 5-8 and the year since 1980 in
    // bits 9-15. In the time, the hour is in bits 11-15 and the minute in bits 5-10; the
    // two-second field is dropped. The year prints with four digits.
    std::snprintf(Text, sizeof Text, "%02u.%02u.%02u %02u:%02u", unsigned(Date & 0x1F),
                  unsigned((Date >> 5) & 0x0F), unsigned((Date >> 9) + 1980),
                  unsigned(Time >> 11), unsigned((Time >> 5) & 0x3F));
    return Text;
}

std::string UIntToDecimal(uint32_t Value) { return std::to_string(Value); }

std::string ShortenPath(const std::string& Path, int Limit) {
    // Positions are 1-based as in the algorithm: Path[i] is Path.at(i - 1).
    const long L = static_cast<long>(Path.size());
    // A path that already fits is never shortened: the cut text with its "..." can be longer
    // than the path it replaces.
    if (L <= Limit)
        return Path;
    // First and Last are the 1-based positions of the first backslash and the latest one seen. L -
    // Cut + 5 is the length the result would have, since "..." replaces the Last - First - 1
    // characters between them.
    long First = 0, Last = 0, Cut = 0;
    // The scan stops at the first later backslash that brings the result within Limit. E.g.
    // C:\a\bb\c.txt (13 characters) with Limit 10 has backslashes at 3, 5 and 8; no cut fits, so
    // the widest cut gives C:\...\c.txt, which at 12 characters is still over Limit.
    for (long I = 1; I < L && L - Cut + 5 > Limit; ++I) {
        if (Path[static_cast<size_t>(I - 1)] != '\\')
            continue;
        if (First == 0) {
            First = I;
        } else {
            Last = I;
            Cut = Last - First + 1;
        }
    }
    // Fewer than two backslashes leave nothing to cut, and forward slashes are not separators
    // here.
    if (Cut == 0)
        return Path;
    return Path.substr(0, static_cast<size_t>(First)) + "..." +
           Path.substr(static_cast<size_t>(Last - 1));
}

std::string DriveRoot(const std::string& Path) {
    if (Path.empty())
        return {};
    // Only the first character is used, so any non-empty path yields a root like "X:\".
    return std::string(1, Path[0]) + ":\\";
}

uint64_t GetDiskFree(const std::string& Folder) {
    struct statvfs St {};
    if (Folder.empty() || statvfs(Folder.c_str(), &St) != 0)
        return 0;
    // Gives the free bytes available to unprivileged users, counted in fragment units when the
    // system reports them. An overflowing product saturates at UINT64_MAX, and a failure gives 0.
    uint64_t Unit = St.f_frsize ? St.f_frsize : St.f_bsize;
    uint64_t Blocks = St.f_bavail;
    if (Unit != 0 && Blocks > UINT64_MAX / Unit)
        return UINT64_MAX;
    return Blocks * Unit;
}

bool IsNetworkFileSystemType(uint64_t Magic, const std::string& MountType) {
    switch (Magic) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x564C:     // NCP
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x0BD00BD0: // Lustre
        return true;
    case 0x65735546: // FUSE: local only when it is backed by a block device
        // An empty, unknown mount type counts as network.
        return MountType != "fuseblk";
    default:
        return false;
    }
}

std::string MountTypeOf(const std::string& Path, const std::string& MountInfoPath) {
    std::error_code Ec;
    // Resolving symlinks lets the path compare against mount points as the kernel lists them; a
    // failure gives an empty type.
    std::string Target = std::filesystem::weakly_canonical(Path, Ec).string();
    if (Ec || Target.empty())
        return {};
    std::ifstream In(MountInfoPath);
    std::string Line, Best, BestType;
    bool Found = false;
    while (std::getline(In, Line)) {
        // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
        std::istringstream Fields(Line);
        std::string Id, Parent, Dev, Root, MountPoint, Word;
        if (!(Fields >> Id >> Parent >> Dev >> Root >> MountPoint))
            continue;
        std::string Type;
        // Optional fields have no fixed count, so the type is the word after the "-" separator;
        // lines without that separator are skipped.
        while (Fields >> Word)
            if (Word == "-") {
                Fields >> Type;
                break;
            }
        if (Type.empty())
            continue;
        MountPoint = UnescapeMountField(MountPoint);
        // The deepest mount holding the path wins; of equal ones the later (it is on top).
        if (MountHolds(MountPoint, Target) && (!Found || MountPoint.size() >= Best.size())) {
            Best = MountPoint;
            BestType = UnescapeMountField(Type);
            Found = true;
        }
    }
    return BestType;
}

bool IsNetworkFileSystem(const std::string& Path) {
    struct statfs St {};
    if (Path.empty() || statfs(Path.c_str(), &St) != 0)
        return false;
    // Keeping the low 32 bits lets magics above 0x7FFFFFFF match when f_type is a signed type.
    uint64_t Magic = static_cast<uint32_t>(St.f_type);
    std::string MountType;
    // Only FUSE needs the mount type, so the mount table is read for it alone.
    if (Magic == 0x65735546)
        MountType = MountTypeOf(Path);
    return IsNetworkFileSystemType(Magic, MountType);
}

std::vector<std::string> GetLogicalDriveList() {
    std::vector<uint8_t> Letters;
    for (const VolumeEntry& Entry : VolumeTable::Instance().Entries())
        if (Entry.Letter >= 1 && Entry.Letter <= 26)
            Letters.push_back(Entry.Letter);
    std::sort(Letters.begin(), Letters.end());
    // After sorting and deduplication each letter appears once and in order. At most 24 roots are
    // returned, with letter 1 giving "A:\".
    Letters.erase(std::unique(Letters.begin(), Letters.end()), Letters.end());
    std::vector<std::string> List;
    for (uint8_t Letter : Letters) {
        if (List.size() == 24)
            break;
        List.push_back(std::string(1, static_cast<char>('A' + Letter - 1)) + ":\\");
    }
    return List;
}

} // namespace stickmend
