#include "devices/DriveDescription.h"

#include "sector/DiskTable.h"
#include "sector/VolumeProbe.h"
#include "sector/VolumeTable.h"

#include <charconv>
#include <filesystem>
#include <fstream>

namespace stickmend {

namespace {

std::string TwoDecimals(double Value) {
    char Text[64];
    auto Result = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::fixed, 2);
    return std::string(Text, Result.ptr);
}

std::string Trimmed(const std::string& Text) {
    const char* Blank = " \t\r\n";
    const size_t First = Text.find_first_not_of(Blank);
    if (First == std::string::npos)
        return {};
    return Text.substr(First, Text.find_last_not_of(Blank) - First + 1);
}

// The first line of a small sysfs file, trimmed; empty when it cannot be read.
std::string SysfsLine(const std::filesystem::path& File) {
    std::ifstream In(File);
    std::string Line;
    if (!In || !std::getline(In, Line))
        return {};
    return Trimmed(Line);
}

void AddPart(std::string& Text, const std::string& Part) {
    if (Part.empty())
        return;
    if (!Text.empty())
        Text += "  ";
    Text += Part;
}

} // namespace

std::string DriveDescription::SizeText(uint64_t Bytes) {
    const double MB = static_cast<double>(Bytes) / 1048576.0;
    if (MB < 1000)
        return TwoDecimals(MB) + " MB";
    return TwoDecimals(MB / 1024) + " GB";
}

std::string DriveDescription::LetterText() const {
    if (Letter < 1 || Letter > 26)
        return {};
    return std::string(1, char('A' + Letter - 1)) + ":";
}

std::string DriveDescription::Source() const {
    if (Path.empty())
        return {};
    if (IsImage)
        return std::filesystem::path(Path).filename().string();
    return Model.empty() ? Path : Path + " (" + Model + ")";
}

std::string DriveDescription::Line() const {
    std::string Text;
    AddPart(Text, Source());
    AddPart(Text, SizeText(Bytes));
    AddPart(Text, FileSystem);
    if (!Label.empty())
        AddPart(Text, "\"" + Label + "\"");
    return Text;
}

std::string DriveDescription::Named() const {
    std::string Parts;
    auto Add = [&Parts](const std::string& Part) {
        if (Part.empty())
            return;
        if (!Parts.empty())
            Parts += ", ";
        Parts += Part;
    };
    if (!Path.empty()) {
        std::string Where = (IsImage ? "image file " : "device ") + Path;
        if (Offset != 0)
            Where += " from byte " + std::to_string(Offset);
        Add(Where);
    }
    Add(Model);
    Add(SizeText(Bytes));
    Add(FileSystem);
    if (!Label.empty())
        Add("label \"" + Label + "\"");
    const std::string Letter = LetterText();
    std::string Text = Letter.empty() ? "the disk" : "drive " + Letter;
    return Text + " (" + Parts + ")";
}

std::string DriveDescription::Details() const {
    std::string Text;
    auto Add = [&Text](const std::string& Name, const std::string& Value) {
        if (Value.empty())
            return;
        if (!Text.empty())
            Text += "\n";
        Text += Name + ": " + Value;
    };
    Add("Drive", LetterText());
    Add(IsImage ? "Image file" : "Device", Path);
    Add("Model", Model);
    if (Offset != 0)
        Add("Starts at", "sector " + std::to_string(Offset / 512) + " (byte " + std::to_string(Offset) + ")");
    Add("Size", SizeText(Bytes) + " (" + std::to_string(Bytes) + " bytes)");
    Add("File system", FileSystem);
    Add("Label", Label.empty() ? std::string() : "\"" + Label + "\"");
    Add("Partition", PartitionName.empty() ? std::string() : "\"" + PartitionName + "\"");
    // Classic tables go without saying; a GUID partition table is named, and so is its
    // backup header when the primary one was damaged.
    Add("Partition table", PartitionTable == "MBR" ? std::string() : PartitionTable);
    return Text;
}

std::string DeviceModel(const std::string& DevicePath, const std::string& SysRoot) {
    namespace fs = std::filesystem;
    const std::string DevPrefix = "/dev/";
    if (DevicePath.compare(0, DevPrefix.size(), DevPrefix) != 0)
        return {};
    // Sysfs writes a '/' of a device name as '!' (cciss/c0d0).
    std::string Name = DevicePath.substr(DevPrefix.size());
    for (char& C : Name)
        if (C == '/')
            C = '!';
    const fs::path Block = fs::path(SysRoot) / "class" / "block" / Name;
    const std::string Backing = SysfsLine(Block / "loop" / "backing_file");
    if (!Backing.empty())
        return "loop of " + Backing;
    std::string Model;
    AddPart(Model, SysfsLine(Block / "device" / "vendor"));
    const std::string Product = SysfsLine(Block / "device" / "model");
    AddPart(Model, Product.empty() ? SysfsLine(Block / "device" / "name") : Product);
    // The two parts are separated by one blank, as the device names itself.
    size_t Double;
    while ((Double = Model.find("  ")) != std::string::npos)
        Model.erase(Double, 1);
    return Model;
}

bool DescribeLetter(uint8_t Letter, DriveDescription& D, const VolumeProbeResult* Probed) {
    const VolumeEntry* Entry = VolumeTable::Instance().ForLetter(Letter);
    if (!Entry)
        return false;
    D = DriveDescription{};
    D.Letter = Letter;
    D.Path = Entry->Path;
    D.Offset = Entry->Offset;
    D.Bytes = Entry->Length;
    D.PartitionName = Entry->PartitionName;
    D.PartitionTable = Entry->PartitionTable;
    // A block device is named with its model; anything else the user opened is an image. A
    // device that the device service listed counts as a device also where its node cannot be
    // seen.
    const DiskEntry* Disk = Entry->DiskIndex >= 0 ? DiskTable::Instance().Get(size_t(Entry->DiskIndex)) : nullptr;
    std::error_code Error;
    D.IsImage = !D.Path.empty() && !std::filesystem::is_block_file(D.Path, Error) &&
                !(Disk && !Disk->IsImage && Disk->Path == D.Path);
    if (!D.IsImage) {
        D.Model = Disk && !Disk->Model.empty() ? Disk->Model : DeviceModel(D.Path);
        D.Identity = IdentityOfPath(D.Path);
    }
    VolumeProbeResult Probe;
    if (Probed)
        Probe = *Probed;
    else if (Entry->Type == DriveType::CdRom || !GetVolumeInformation(Letter, Probe))
        return true;
    D.FileSystem = Probe.FileSystemName;
    D.Label = Trimmed(Probe.VolumeName);
    return true;
}

DriveDescription DescribeDisk(uint8_t DriveNumber, uint64_t Bytes) {
    DriveDescription D;
    D.Bytes = Bytes;
    const DiskEntry* Disk = DiskTable::Instance().ForDriveNumber(DriveNumber);
    if (!Disk)
        return D;
    D.Path = Disk->Path;
    D.IsImage = Disk->IsImage;
    if (!D.IsImage) {
        D.Model = Disk->Model.empty() ? DeviceModel(D.Path) : Disk->Model;
        D.Identity = IdentityOfPath(D.Path);
    }
    return D;
}

} // namespace stickmend
