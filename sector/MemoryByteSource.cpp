/*
 * Serves reads from the held bytes and counts every call, including failed ones.
 */
#include "sector/MemoryByteSource.h"

#include <cerrno>
#include <cstring>

namespace stickmend {

bool MemoryByteSource::ReadAt(uint64_t Offset, void* Buffer, size_t Length) {
    ++ReadCount;
    // Checking by subtraction cannot overflow, and a read ending exactly at the end passes.
    if (Offset > Bytes.size() || Length > Bytes.size() - Offset) {
        LastErrno = EIO;
        return false;
    }
    if (Length > 0 && !BadSectors.empty()) {
        // E.g. Offset 1000, Length 100 touches sectors 1 to 2, so it fails if the first bad sector
        // at or after 1 is at most 2.
        auto First = BadSectors.lower_bound(Offset / 512);
        if (First != BadSectors.end() && *First <= (Offset + Length - 1) / 512) {
            LastErrno = EIO;
            return false;
        }
    }
    if (Length > 0)
        std::memcpy(Buffer, Bytes.data() + Offset, Length);
    return true;
}

} // namespace stickmend
