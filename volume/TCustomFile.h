#pragma once
#include "volume/TNode.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace stickmend {

class TCustomDrive;
class TCustomDirectory;
class ListItem;
class TStatusDialog;

// The status of a picture found by its data whose structure is sound but which has not been
// decoded yet (shown "not decoded"): TFATdrive::DecodeFoundPicture decodes it.
constexpr uint8_t FoundPictureNotDecoded = 3;

// A file node of the browsed tree.
class TCustomFile : public TNode {
public:
    bool IsDirectory() const override { return false; }

    std::string Name;             // stored name, byte for byte (a deleted 8.3 name keeps 0xE5)
    uint32_t Size = 0;            // bytes
    TCustomDrive* Drive = nullptr; // not owned
    uint8_t Kind = 0;             // 0 live, 1 deleted (bit 0), 2 lost
    // Deleted entries: 1 good, 2 bad; live entries: 2 bad, else 0; pictures found by their
    // data: 1 decoded whole, 2 damaged, FoundPictureNotDecoded (3) when only their structure
    // was looked at and found sound; 0 otherwise.
    uint8_t Status = 0;
    std::string StatusReason;     // why the entry is bad, in words (the properties show it)
    // The date comes from inside the file (a photo's EXIF date, a video's creation time), not
    // from a directory entry: files found by their data have none.
    bool DateFromFile = false;
    TCustomDirectory* Parent = nullptr; // not owned

    // The size in bytes; a volume whose files may pass 4 GiB keeps the whole size beside Size
    // (which then holds at most 0xFFFFFFFF).
    virtual uint64_t ByteSize() const { return Size; }
    // The modification time as a FAT date and time (the list's date column and its order);
    // false when the node has none.
    virtual bool DosDateTime(uint16_t& Time, uint16_t& Date) const {
        (void)Time, (void)Date;
        return false;
    }
    // The modification time a saved copy gets; false when the node has none.
    virtual bool ModifiedTime(timespec& Out) const {
        (void)Out;
        return false;
    }
    // The name as the list shows it and a save writes it (a deleted FAT entry's first byte
    // as the deleted marker); the stored name by default.
    virtual std::string ShownName() const { return Name; }
    // The cluster the file's data starts at, as the volume numbers it (for messages); 0 when
    // it has none.
    virtual uint32_t StartCluster() const { return 0; }
    // The attribute bits of the file's entry (FAT's: read-only 1, hidden 2, system 4, archive
    // 0x20); 0 when it has none.
    virtual uint16_t AttributeBits() const { return 0; }

    // Copies the fields into Target (TFATFile adds its own).
    virtual void AssignTo(TCustomFile& Target) const;
    // Changes Name only; nothing is written to the volume.
    virtual bool Rename(const std::string& NewName) = 0;
    // The display path of the file's folder, from below Ancestor (none: from the category).
    virtual std::string GetPath(const TCustomDirectory* Ancestor) const = 0;
    // Refreshes the list row of this file after its name, size or first cluster changed.
    virtual void FillListItem(ListItem& Item);

    // Copies the file's data, read as the volume reads it for Choice (TCustomDrive::OpenReader),
    // into Folder (ends with '/') under its shown name cleaned for the Linux side, with its
    // modification time (VolumeSave.cpp). Progress: the progress dialog, or none. AsName, when
    // given, is the name written instead. True when the whole file was read and written;
    // failures have been reported to the user, and the outcome goes to the volume's Report. A
    // read that failed (Abort) ends the file there: what was written of it is removed and it
    // is reported unreadable. Sectors the user chose to Ignore are zeros.
    bool SaveToFile(const std::string& Folder, uint8_t Choice, TStatusDialog* Progress,
                    const std::string& AsName = {});
};

} // namespace stickmend
