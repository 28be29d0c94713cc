// drives [IMAGE...] [--all]: device and drive detection as Open Drive runs it, over the block
// devices of the system and the image files given. One line per volume with a drive letter,
// as the drive dialog offers them; --all adds the drives found through the physical disks.
#include "cli/CliCommands.h"
#include "cli/EntryOutput.h"
#include "ui/MessageBox.h"

#include "devices/DeviceAccess.h"
#include "devices/SourceVolumes.h"
#include "devices/TDeviceList.h"
#include "devices/TDriveList.h"
#include "fat/TFATdrive.h"
#include "sector/DiskTable.h"
#include "sector/SectorAccess.h"
#include "sector/TDevice.h"
#include "sector/VolumeTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace stickmend::cli {

namespace {

// Code page 437, bytes 0x80..0xFF.
const char16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at Text[At], or 0.
size_t Utf8Length(const std::string& Text, size_t At) {
    auto B = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
    unsigned char C = B(At);
    size_t Len = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
    if (Len == 0 || At + Len > Text.size())
        return 0;
    for (size_t I = 1; I < Len; ++I)
        if ((B(At + I) & 0xC0) != 0x80)
            return 0;
    if ((Len == 2 && C < 0xC2) || (Len == 3 && C == 0xE0 && B(At + 1) < 0xA0) ||
        (Len == 3 && C == 0xED && B(At + 1) >= 0xA0) || (Len == 4 && C == 0xF0 && B(At + 1) < 0x90) ||
        (Len == 4 && (C > 0xF4 || (C == 0xF4 && B(At + 1) >= 0x90))))
        return 0;
    return Len;
}

// Stored bytes as display text: valid UTF-8 as it is, other bytes read as code page 437.
std::string DisplayText(const std::string& Bytes) {
    std::string Out;
    for (size_t I = 0; I < Bytes.size();) {
        size_t Len = Utf8Length(Bytes, I);
        if (Len) {
            Out.append(Bytes, I, Len);
            I += Len;
        } else {
            AppendUtf8(Out, Cp437High[static_cast<unsigned char>(Bytes[I]) - 0x80]);
            ++I;
        }
    }
    return Out;
}

std::string TrimRight(std::string Text) {
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\0'))
        Text.pop_back();
    return Text;
}

const char* FatName(uint8_t FATType) {
    switch (FATType) {
    case 1: return "FAT12";
    case 2: return "FAT16";
    case 3: return "FAT32";
    default: return "-";
    }
}

// Where a device's sectors come from: the disk's path, or for a letter the path of the
// volume's window; Offset is the window's first byte (0 for a disk).
std::string DevicePath(const TDevice& Device, uint64_t& Offset) {
    Offset = 0;
    if (Device.Kind == 0) {
        const DiskEntry* Disk = DiskTable::Instance().ForDriveNumber(Device.DriveNumber);
        return Disk ? Disk->Path : std::string();
    }
    const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(Device.DriveNumber);
    if (!Volume)
        return {};
    Offset = Volume->Offset;
    return Volume->Path;
}

// The size part of a device description, "   (122.07 MB)", as "122.07 MB".
std::string SizeText(const std::string& Description) {
    size_t Open = Description.rfind('('), Close = Description.rfind(')');
    if (Open == std::string::npos || Close == std::string::npos || Close < Open)
        return {};
    return Description.substr(Open + 1, Close - Open - 1);
}

std::string Trim(const std::string& Text) {
    size_t First = Text.find_first_not_of(' ');
    if (First == std::string::npos)
        return {};
    return Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}

// The messages of detection: a volume that cannot be mounted says why in a message box. The
// CLI does not show them as errors: each is kept for the drive being mounted when it came
// (the last one in the list, as a drive joins the list before it is mounted) and told under
// -v with that drive's row. Questions and read-error prompts go to the terminal box.
class DetectionBoxes : public MessageBox {
public:
    DetectionBoxes(MessageBox* Inner, const TDriveList& Drives) : Inner(Inner), Drives(Drives) {}
    MessageResult Show(const std::string& Caption, const std::string& Text, MessageIcon Icon,
                       MessageButtons Buttons) override {
        if (Buttons != MessageButtons::Ok)
            return Inner ? Inner->Show(Caption, Text, Icon, Buttons) : MessageResult::Ok;
        std::string Plain;
        for (char C : Text)
            Plain += C == '\r' ? ' ' : C;
        std::string& Kept = Said[Drives.Count() - 1];
        Kept += (Kept.empty() ? "" : "; ") + DisplayText(Plain);
        return MessageResult::Ok;
    }
    // What was said while the drive at Index was mounted (Index -1: before any drive).
    std::string SaidFor(int Index) const {
        auto It = Said.find(Index);
        return It == Said.end() ? std::string() : It->second;
    }

private:
    MessageBox* Inner;
    const TDriveList& Drives;
    std::map<int, std::string> Said;
};

// Why Drive did not mount, in words; Said: what the engine said while mounting it. A boot
// sector that cannot be read ends mounting without a word.
std::string MountFailure(const TFATdrive& Drive, const std::string& Said) {
    if (Said.empty())
        return "its boot sector cannot be read";
    bool Blank = true;
    for (uint8_t B : Drive.BootRecord)
        Blank = Blank && B == 0;
    if (Blank)
        return "its boot sector is blank (no file system)";
    return "its boot sector describes no usable FAT volume (" + Said + ")";
}

} // namespace

int CmdDrives(const CliArgs& Args) {
    for (const std::string& Image : Args.Positionals) {
        int Fd = ::open(Image.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0) {
            PrintError(OpenFailureText(Image, errno));
            return 2;
        }
        ::close(Fd);
    }
    LoadSystemTables(Args.Positionals);

    // As Open Drive runs it: both lists cleared, the devices, then the drives of each device.
    TDeviceList Devices;
    TDriveList Drives;
    MessageBox* Terminal = GetMessageBox();
    DetectionBoxes Boxes(Terminal, Drives);
    SetMessageBox(&Boxes);
    Devices.DetectDevices(nullptr);
    for (int I = 0; I < Devices.Count(); ++I)
        Drives.DetectDrives(*Devices.Items(I));
    SetMessageBox(Terminal);
    if (Args.Verbose && !Boxes.SaidFor(-1).empty())
        PrintError(Boxes.SaidFor(-1));

    const bool All = Args.Flag("all");
    int Listed = 0;
    std::set<std::string> BackupTables; // the sources whose GPT came from its backup header
    for (int I = 0; I < Drives.Count(); ++I) {
        auto& Drive = *static_cast<TFATdrive*>(Drives.Items(I));
        const TDevice& Device = *Drive.Device;
        // The drive dialog offers only the drives of drive-letter volumes: a drive found on a
        // physical disk has a device without a description (without its size).
        const bool OnLetter = Device.Kind == 1;
        if (!OnLetter && !All)
            continue;
        if (++Listed == 1 && !Args.Json)
            std::printf("%-3s %-6s %-28s %-18s %10s %10s %-5s %-11s %s\n", "#", "LETTER", "SOURCE", "DEVICE",
                        "FIRST", "SECTORS", "FAT", "LABEL", "PARTITION");
        // A volume that did not mount is listed with no type and no label: nothing it holds
        // can be trusted.
        const bool Mounted = Drives.Mounted(I);
        std::string Letter = OnLetter ? std::string(1, char('A' + Device.DriveNumber - 1)) + ":" : "";
        std::string Label = Mounted ? DisplayText(TrimRight(Drive.VolumeLabel)) : std::string();
        const char* Type = Mounted ? FatName(Drive.FATType) : "-";
        const std::string Failure = Mounted ? std::string() : MountFailure(Drive, Boxes.SaidFor(I));
        uint64_t Offset = 0;
        std::string Path = DisplayText(DevicePath(Device, Offset));
        // The partition it was found through: a letter's volume names it, a drive on a
        // physical disk was found through it.
        std::string PartitionName = Drives.PartitionName(I), PartitionTable = Drives.PartitionTable(I);
        if (OnLetter) {
            const VolumeEntry* Volume = VolumeTable::Instance().ForLetter(Device.DriveNumber);
            PartitionName = Volume ? Volume->PartitionName : std::string();
            PartitionTable = Volume ? Volume->PartitionTable : std::string();
        }
        PartitionName = DisplayText(PartitionName);
        if (PartitionTable == "GPT backup header")
            BackupTables.insert(Path);
        std::string Description = DisplayText(Trim(Device.Description));
        // The drive's number is its place in the drive list, the same with and without --all.
        if (Args.Json) {
            std::printf("{\"number\":%d,\"letter\":%s,\"source\":%s,\"offset\":%llu,\"device\":%s,"
                        "\"drive_number\":%u,\"device_sectors\":%u,\"size\":%s,\"partition_table\":%s,"
                        "\"partition_name\":%s,\"first_sector\":%d,\"sectors\":%u,\"fat\":%s,\"label\":%s,"
                        "\"mounted\":%s%s}\n",
                        I + 1, JsonString(Letter).c_str(), JsonString(Path).c_str(),
                        static_cast<unsigned long long>(Offset), OnLetter ? "\"volume\"" : "\"disk\"",
                        unsigned(Device.DriveNumber), Device.TotalSectors,
                        JsonString(SizeText(Description)).c_str(), JsonString(PartitionTable).c_str(),
                        JsonString(PartitionName).c_str(), Drive.BootSector, Drive.SectorCount,
                        JsonString(Mounted && Drive.FATType ? FatName(Drive.FATType) : "").c_str(),
                        JsonString(Label).c_str(), Mounted ? "true" : "false",
                        Mounted ? "" : (",\"mount_error\":" + JsonString(Failure)).c_str());
        } else {
            if (Offset)
                Path += "@" + std::to_string(Offset);
            // The label column is padded only when a partition name follows it.
            // An empty label is '-' there, so that the partition name stays the last column.
            std::string Names = Label;
            if (!PartitionName.empty()) {
                Names = Label.empty() ? "-" : Label;
                Names.resize(std::max<size_t>(Names.size() + 1, 12), ' ');
                Names += PartitionName;
            }
            std::printf("%-3d %-6s %-28s %-18s %10d %10u %-5s %s\n", I + 1,
                        Letter.empty() ? "-" : Letter.c_str(), Path.c_str(), Description.c_str(),
                        Drive.BootSector, Drive.SectorCount, Type, Names.c_str());
        }
        if (!Mounted && Args.Verbose) {
            std::fflush(stdout);
            std::fprintf(stderr, "stickmend-cli: volume %d (%s, first sector %d) cannot be mounted: %s\n", I + 1,
                         Path.c_str(), Drive.BootSector, Failure.c_str());
        }
    }
    std::fflush(stdout);
    // A GUID partition table whose primary header or entry array is damaged was read from its
    // backup header: said once per disk, not as an error.
    if (!Args.Json)
        for (const std::string& Path : BackupTables)
            std::fprintf(stderr, "stickmend-cli: %s: the GPT's primary header or entry array is damaged; its "
                                 "partitions were read from the GPT backup header\n",
                         Path.c_str());
    CloseSectorReaders();
    // Devices this user may not read are named with what to do, not silently left out: those
    // the listing would hold (removable ones, and with --all the fixed disks too).
    std::string Refused = RightsSummary(FindUnreadableDisks(DiskTable::Instance(), All));
    if (Listed == 0) {
        // Nothing listed: the listing failed (exit status 2), and says where else to look.
        PrintError(All ? "no FAT volume was found on any disk; name an image file to list its volumes "
                         "(stickmend-cli drives card.img)"
                       : "no removable FAT volume was found; 'stickmend-cli drives --all' lists the volumes of "
                         "every disk, and naming an image file lists its volumes (stickmend-cli drives card.img)");
    }
    if (!Refused.empty())
        PrintError(Refused);
    return Listed == 0 ? 2 : 0;
}

} // namespace stickmend::cli
