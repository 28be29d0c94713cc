/*
 * Answers questions about drive paths, files and devices from stat results, the volume table and
 * device sizes. HoldsDrive maps a drive path to its volume entry, then compares paths with
 * SameFileOrDevice.
 */
#include "imaging/ImagingChecks.h"

#include "imaging/NativeAccess.h"
#include "imaging/TBinaryFile.h"
#include "sector/VolumeTable.h"
#include "sector/DeviceOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stickmend {

namespace {

// The letter number of "\\.\E:" (1 = A:), 0 for anything else.
uint8_t DriveLetter(const std::string& DrivePath) {
    // Example: "\\.\e:" has six characters, so index 4 holds 'e'; it is uppercased to 'E', giving
    // 5.
    if (DrivePath.size() != 6 || DrivePath.compare(0, 4, "\\\\.\\") != 0 || DrivePath[5] != ':')
        return 0;
    char C = DrivePath[4];
    if (C >= 'a' && C <= 'z')
        C = static_cast<char>(C - 'a' + 'A');
    return C >= 'A' && C <= 'Z' ? static_cast<uint8_t>(C - 'A' + 1) : 0;
}

} // namespace

bool DriveBytes(const std::string& DrivePath, uint64_t& Bytes) {
    TBinaryFile Drive;
    Drive.SetFileName(DrivePath);
    if (!Drive.Open(0))
        return false;
    Bytes = GetPartitionLength(Drive.Handle());
    return true;
}

bool KnownFileBytes(const std::string& Path, uint64_t& Bytes) {
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return false;
    // A regular file's size comes from stat; a block device must be opened for its byte count,
    // since stat does not give it.
    if (S_ISREG(St.st_mode)) {
        Bytes = static_cast<uint64_t>(St.st_size);
        return true;
    }
    if (!S_ISBLK(St.st_mode))
        return false;
    int Fd = OpenDevicePath(Path, O_RDONLY);
    if (Fd < 0)
        return false;
    bool Known = DescriptorBytes(Fd, Bytes);
    ::close(Fd);
    return Known;
}

bool HoldsDrive(const std::string& Path, const std::string& DrivePath) {
    const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(DriveLetter(DrivePath));
    // With no volume entry for the letter, or one without a path, nothing can be said to hold the
    // drive.
    if (!Volume || Volume->Path.empty())
        return false;
    return SameFileOrDevice(Path, Volume->Path);
}

bool SameFileOrDevice(const std::string& PathA, const std::string& PathB) {
    struct stat A {
    }, B{};
    if (::stat(PathA.c_str(), &A) != 0 || ::stat(PathB.c_str(), &B) != 0)
        return false;
    // Block devices compare by device number, so two nodes naming one device match, and a block
    // device never matches a non-device.
    if (S_ISBLK(A.st_mode) || S_ISBLK(B.st_mode))
        return S_ISBLK(A.st_mode) && S_ISBLK(B.st_mode) && A.st_rdev == B.st_rdev;
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

} // namespace stickmend
