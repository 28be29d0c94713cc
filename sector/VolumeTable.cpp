/*
 * Keeps the process-wide list of drive-letter volumes in one function-local static and hands each
 * added entry the lowest letter no entry holds yet. An entry without its own opener gets one that
 * reads its file window. Clear empties the list and bumps the generation so that readers reopen
 * their letters. Lookups walk the list in order.
 */
#include "sector/VolumeTable.h"

#include "sector/FileByteSource.h"

namespace stickmend {

VolumeTable& VolumeTable::Instance() {
    static VolumeTable Table;
    return Table;
}

void VolumeTable::Clear() {
    Volumes.clear();
    ++Gen;
}

uint8_t VolumeTable::Add(VolumeEntry Entry, bool Floppy) {
    // Letters 1 and 2 are A: and B:, and 3 to 26 are C: to Z:; a floppy never falls through to C:,
    // so with A: and B: taken Add returns 0.
    uint8_t First = Floppy ? 1 : 3, Last = Floppy ? 2 : 26;
    for (uint8_t Letter = First; Letter <= Last; ++Letter) {
        if (ForLetter(Letter))
            continue;
        Entry.Letter = Letter;
        if (!Entry.Open) {
            std::string Path = Entry.Path;
            uint64_t Offset = Entry.Offset, Length = Entry.Length;
            // The opener captures copies of the path, offset and length, so it does not depend on
            // Entry after the move below.
            Entry.Open = [Path, Offset, Length]() -> std::unique_ptr<ByteSource> {
                return FileByteSource::Open(Path, Offset, Length);
            };
        }
        // A push_back may reallocate, which invalidates pointers that ForLetter returned earlier.
        Volumes.push_back(std::move(Entry));
        return Letter;
    }
    return 0;
}

uint8_t VolumeTable::AddWindow(const std::string& Path, uint64_t Offset, uint64_t Length,
                               DriveType Type, int DiskIndex) {
    VolumeEntry Entry;
    Entry.Path = Path;
    Entry.Offset = Offset;
    Entry.Length = Length;
    Entry.Type = Type;
    Entry.DiskIndex = DiskIndex;
    return Add(std::move(Entry));
}

const VolumeEntry* VolumeTable::ForLetter(uint8_t Letter) const {
    for (const auto& V : Volumes)
        if (V.Letter == Letter)
            return &V;
    return nullptr;
}

} // namespace stickmend
