/*
 * Names the file system and label of a drive-letter volume using libblkid. GetVolumeInformation
 * takes the letter's VolumeTable entry and probes it. It falls back to the FoundFileSystem and
 * FoundLabel stored in the entry when probing fails. ProbeEntry picks the route: an entry with
 * only a path is opened as a file window; a source that is a FileByteSource is probed through its
 * descriptor; any other source is first copied into an anonymous memory file of at most 256 MiB.
 * ProbeVolumeDescriptor looks only for file-system superblocks.
 */
#include "sector/VolumeProbe.h"

#include "sector/FileByteSource.h"

#include <blkid/blkid.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <vector>

namespace stickmend {

namespace {

std::string Upper(std::string Text) {
    for (char& C : Text)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

std::string LookupValue(blkid_probe Probe, const char* Name) {
    const char* Value = nullptr;
    size_t Length = 0;
    // A nonzero return means blkid found no such value.
    if (blkid_probe_lookup_value(Probe, Name, &Value, &Length) != 0 || !Value)
        return {};
    std::string Text(Value, Length);
    // blkid counts the terminating zero in the length.
    while (!Text.empty() && Text.back() == '\0')
        Text.pop_back();
    return Text;
}

// Largest in-memory volume that is copied into a memory file to be probed.
constexpr uint64_t MaxCopiedVolume = 256ull << 20;

// Probes a reader that has no descriptor: copies it into an anonymous memory file.
bool ProbeSource(ByteSource& Source, VolumeProbeResult& Result) {
    uint64_t Size = Source.Size();
    // An empty source, or one over 256 MiB, is not probed.
    if (Size == 0 || Size > MaxCopiedVolume)
        return false;
    int Fd = memfd_create("stickmend-probe", MFD_CLOEXEC);
    if (Fd < 0)
        return false;
    bool Ok = true;
    std::vector<unsigned char> Block(1 << 20);
    for (uint64_t Done = 0; Ok && Done < Size;) {
        // Copies in pieces of at most 1 MiB: 2.5 MiB goes as 1, 1 and 0.5 MiB.
        size_t Piece = static_cast<size_t>(Size - Done < Block.size() ? Size - Done : Block.size());
        Ok = Source.ReadAt(Done, Block.data(), Piece) &&
             ::pwrite(Fd, Block.data(), Piece, static_cast<off_t>(Done)) == static_cast<ssize_t>(Piece);
        Done += Piece;
    }
    if (Ok)
        Ok = ProbeVolumeDescriptor(Fd, 0, Size, Result);
    ::close(Fd);
    return Ok;
}

} // namespace

bool ProbeVolumeDescriptor(int Fd, uint64_t Offset, uint64_t Length, VolumeProbeResult& Result) {
    // blkid reads a size of 0 as "to the end", which a volume window never means.
    if (Fd < 0 || Length == 0)
        return false;
    blkid_probe Probe = blkid_new_probe();
    if (!Probe)
        return false;
    bool Found = false;
    // Restricts blkid to the bytes from Offset for Length, so only the volume is examined.
    if (blkid_probe_set_device(Probe, Fd, static_cast<blkid_loff_t>(Offset),
                               static_cast<blkid_loff_t>(Length)) == 0) {
        // Partition probing is off, so a partition table is never reported in place of a file
        // system.
        blkid_probe_enable_partitions(Probe, 0);
        blkid_probe_enable_superblocks(Probe, 1);
        blkid_probe_set_superblocks_flags(Probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                                     BLKID_SUBLKS_LABEL);
        // blkid_do_safeprobe returns -2 when several file-system signatures match.
        int Rc = blkid_do_safeprobe(Probe);
        if (Rc == -2) {
            // Signatures of more than one file system (a card reformatted without wiping):
            // take the first one found, as a system mounting the volume would try it.
            blkid_reset_probe(Probe);
            Rc = blkid_do_probe(Probe);
        }
        if (Rc == 0) {
            std::string Type = LookupValue(Probe, "TYPE");
            if (!Type.empty()) {
                // FAT volumes report their variant (such as FAT32) as VERSION. Without it the name
                // is plain "FAT".
                if (Type == "vfat" || Type == "msdos") {
                    std::string Version = LookupValue(Probe, "VERSION");
                    Result.FileSystemName = Version.empty() ? "FAT" : Upper(Version);
                } else {
                    Result.FileSystemName = Upper(Type); // exfat gives EXFAT
                }
                Result.VolumeName = LookupValue(Probe, "LABEL");
                Found = true;
            }
        }
    }
    blkid_free_probe(Probe);
    return Found;
}

bool ProbeVolumeWindow(const std::string& Path, uint64_t Offset, uint64_t Length,
                       VolumeProbeResult& Result) {
    std::unique_ptr<FileByteSource> Source = FileByteSource::Open(Path, Offset, Length);
    if (!Source)
        return false;
    // The window start becomes the probe offset, so a volume inside an image file is probed in
    // place.
    return ProbeVolumeDescriptor(Source->Descriptor(), Source->WindowStart(), Source->Size(),
                                 Result);
}

namespace {

bool ProbeEntry(const VolumeEntry* Entry, VolumeProbeResult& Result) {
    // An entry without an opener can be probed only through a non-empty path.
    if (!Entry->Open)
        return !Entry->Path.empty() &&
               ProbeVolumeWindow(Entry->Path, Entry->Offset, Entry->Length, Result);
    std::unique_ptr<ByteSource> Source = Entry->Open();
    if (!Source)
        return false;
    // A descriptor-backed source is probed directly, with no copy.
    if (auto* File = dynamic_cast<FileByteSource*>(Source.get()))
        return ProbeVolumeDescriptor(File->Descriptor(), File->WindowStart(), File->Size(), Result);
    return ProbeSource(*Source, Result);
}

} // namespace

bool GetVolumeInformation(uint8_t Letter, VolumeProbeResult& Result) {
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(Letter);
    if (!Entry)
        return false;
    if (ProbeEntry(Entry, Result))
        return true;
    // With no stored file-system name there is nothing to fall back on.
    if (Entry->FoundFileSystem.empty())
        return false;
    Result.FileSystemName = Entry->FoundFileSystem;
    Result.VolumeName = Entry->FoundLabel;
    // Trailing blanks are trimmed from the stored label; a probed label is returned as blkid gives
    // it.
    while (!Result.VolumeName.empty() && Result.VolumeName.back() == ' ')
        Result.VolumeName.pop_back();
    return true;
}

DriveType GetDriveType(uint8_t Letter) {
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(Letter);
    // A letter missing from the table reports NoRootDir.
    return Entry ? Entry->Type : DriveType::NoRootDir;
}

} // namespace stickmend
