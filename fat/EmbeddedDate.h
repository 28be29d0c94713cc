#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace stickmend {

class FileBytes;

// The moment a photo or video was taken as the file itself records it, in the form of a FAT
// write date and time (local time, two-second steps), so that the list, its sort and the saved
// file's modification time use it as they use a directory entry's date.
struct EmbeddedDate {
    bool Found = false;
    uint16_t Date = 0; // FAT date word
    uint16_t Time = 0; // FAT time word
};

// Reads the date inside a file of type Extension (as the signature detector names it) whose
// first Size bytes Bytes delivers:
// - JPEG: the EXIF block (APP1) is found among the segments before the picture data and read
//   with libexif: DateTimeOriginal, else DateTimeDigitized, else DateTime.
// - TIFF and the TIFF-based raws (tif, cr2, nef, arw, dng): the same tags, from the first
//   RawPrefix bytes.
// - MP4, MOV, 3GP, M4V: the creation time of the movie header box (moov/mvhd), which is UTC
//   and is given in local time like the FAT's dates.
// - HEIC, HEIF, AVIF: the EXIF item (the item of type "Exif" in meta/iinf, placed by meta/iloc
//   in the file or in meta/idat), read with libexif as a JPEG's block.
// - CR3: the TIFF structures of Canon's uuid box in moov: CMT2's DateTimeOriginal or
//   DateTimeDigitized, else CMT1's DateTime.
// Nothing is found for other types, for a date outside the FAT's range (1980 to 2107) and for
// a creation time of 0.
EmbeddedDate ReadEmbeddedDate(std::string_view Extension, FileBytes& Bytes, uint64_t Size);

// Whether ReadEmbeddedDate looks into files of Extension at all.
bool HasEmbeddedDate(std::string_view Extension);

// An EXIF date text ("YYYY:MM:DD HH:MM:SS") as FAT fields; Found is false for text that is no
// date in the FAT's range.
EmbeddedDate ParseExifDate(std::string_view Text);
// Seconds since 1904-01-01 UTC (the ISO media files' clock) as FAT fields in local time.
EmbeddedDate MediaTimeToDate(uint64_t Seconds);

// The JPEG thumbnail that a picture's EXIF block holds, from the file's first bytes (JPEG or
// TIFF); empty when there is none.
std::vector<uint8_t> ExifThumbnail(const uint8_t* Data, size_t Size);
// The EXIF orientation (1 to 8) from the file's first bytes; 1 when there is none. (The
// thumbnail is stored unturned: it is turned as the picture is.)
int ExifOrientation(const uint8_t* Data, size_t Size);

constexpr uint64_t RawPrefix = 256 * 1024;

} // namespace stickmend
