// info SOURCE [--volume N]: mounts the volume as Open Drive does and prints its geometry.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"
#include "cli/ExFATCommands.h"

#include "fat/DisplayName.h"
#include "fat/TFATdrive.h"
#include "sector/FileByteSource.h"
#include "sector/SectorAccess.h"
#include "volume/VolumeType.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace stickmend::cli {

namespace {

std::string Json(const std::string& Text) {
    std::string Out = "\"";
    for (unsigned char C : Text) {
        switch (C) {
        case '"': Out += "\\\""; break;
        case '\\': Out += "\\\\"; break;
        case '\n': Out += "\\n"; break;
        case '\r': Out += "\\r"; break;
        case '\t': Out += "\\t"; break;
        default:
            if (C < 0x20) {
                char Esc[8];
                std::snprintf(Esc, sizeof Esc, "\\u%04x", C);
                Out += Esc;
            } else {
                Out += static_cast<char>(C);
            }
        }
    }
    return Out + "\"";
}

// The volume's type as the engine names it; "unknown" for none.
std::string TypeName(VolumeType Type) {
    const std::string Name = VolumeTypeName(Type);
    return Name.empty() ? "unknown" : Name;
}

// One line of the output: a label for the table, a key and an already formatted JSON value.
struct Field {
    std::string Label;
    std::string Key;
    std::string JsonValue;
    std::string Text;
};

// The usable cluster count, with the reason when the boot sector counts more.
std::string UsableText(const TFATdrive& D) {
    std::string Text = std::to_string(D.UsableClusters);
    if (D.UsableClusters < D.ClusterCount)
        Text += std::string(" (the boot sector counts ") + std::to_string(D.ClusterCount) + "; " +
                (D.FATClusters <= D.SourceClusters ? "the FAT has entries for only " + std::to_string(D.FATClusters)
                                                   : "the source holds only " + std::to_string(D.SourceClusters)) +
                ")";
    return Text;
}

} // namespace

int CmdInfo(const CliArgs& Args) {
    if (Args.Positionals.size() != 1) {
        PrintError(Args.Positionals.empty() ? "info: missing SOURCE" : "info: too many arguments");
        return 2;
    }
    if (IsExFATSource(Args))
        return ExFATInfo(Args);
    int Status = 0;
    {
        OpenedVolume V;
        std::string Error;
        if (!OpenVolume(Args, V, Error)) {
            PrintError(Error);
            Status = 2;
        } else {
            const TFATdrive& D = *V.FAT();
            auto Num = [](uint64_t N) { return std::to_string(N); };
            // Sector numbers and counts are given in the volume's own sectors (BytesPerSector),
            // as its boot sector counts them; the drive counts in 512-byte units.
            const uint32_t Scale = D.SectorScale ? D.SectorScale : 1;
            auto Own = [&Num, Scale](uint64_t N) { return Num(N / Scale); };
            std::string Label = BytesToDisplayText(D.VolumeLabel);
            // A path is bytes too: shown as UTF-8, other bytes as code page 437.
            std::string Source = BytesToDisplayText(V.Window.Path);
            bool Unused = (D.StateFlags & 4) != 0;
            std::vector<Field> Fields = {
                {"source", "source", Json(Source), Source},
                {"volume offset", "offset", Num(V.Window.Offset), Num(V.Window.Offset)},
                {"volume type", "volume_type", Json(TypeName(V.Type())), TypeName(V.Type())},
                {"fat type", "fat_type", Json(TypeName(V.Type())), TypeName(V.Type())},
                {"bytes per sector", "bytes_per_sector", Num(D.BytesPerSector()), Num(D.BytesPerSector())},
                {"sectors per cluster", "sectors_per_cluster", Own(D.SectorsPerCluster()),
                 Own(D.SectorsPerCluster())},
                {"bytes per cluster", "bytes_per_cluster", Num(D.BytesPerCluster), Num(D.BytesPerCluster)},
                {"cluster count", "cluster_count", Num(D.ClusterCount), Num(D.ClusterCount)},
                // The clusters walks and the scan keep to: fewer than the cluster count when the
                // boot sector counts more than the FAT has entries for or the source holds.
                {"usable clusters", "usable_clusters", Num(D.UsableClusters), UsableText(D)},
                {"fat clusters", "fat_clusters", Num(D.FATClusters), Num(D.FATClusters)},
                {"source clusters", "source_clusters", Num(D.SourceClusters), Num(D.SourceClusters)},
                {"total sectors", "total_sectors", Own(D.TotalSectors), Own(D.TotalSectors)},
                {"reserved sectors", "reserved_sectors", Own(D.ReservedSectors()), Own(D.ReservedSectors())},
                {"number of fats", "fats", Num(D.NumberOfFATs()), Num(D.NumberOfFATs())},
                {"sectors per fat", "sectors_per_fat", Own(uint32_t(D.FATSize)), Own(uint32_t(D.FATSize))},
                {"first data sector", "first_data_sector", Own(D.FirstDataSector), Own(D.FirstDataSector)},
            };
            if (V.Type() == VolumeType::FAT32)
                Fields.push_back({"root cluster", "root_cluster", Num(D.RootCluster), Num(D.RootCluster)});
            else
                Fields.push_back({"root sector", "root_sector", Own(uint32_t(D.RootSector)),
                                  Own(uint32_t(D.RootSector))});
            Fields.push_back({"fat copy", "fat_copy", Num(D.FATCopy),
                              D.FATCopy == 0 ? "0 (consecutive clusters)" : Num(D.FATCopy)});
            Fields.push_back({"fat looks unused", "fat_unused", Unused ? "true" : "false", Unused ? "yes" : "no"});
            Fields.push_back({"label", "label", Json(Label), Label});
            // The partition it is, when a partition table named it.
            if (!V.Window.PartitionTable.empty()) {
                const std::string Name = BytesToDisplayText(V.Window.PartitionName);
                Fields.push_back({"partition table", "partition_table", Json(V.Window.PartitionTable),
                                  V.Window.PartitionTable});
                Fields.push_back({"partition name", "partition_name", Json(Name), Name});
            }
            // Which boot sector the volume was mounted from: its own, or the FAT32 backup
            // when its own fails the mount checks.
            const std::string Boot = D.BootFromBackup() ? "backup" : "primary";
            Fields.push_back({"boot sector", "boot_sector", Json(Boot),
                              D.BootFromBackup() ? "backup at sector " + Own(D.BootRecordSector) : Boot});
            Fields.push_back({"boot sector at", "boot_sector_at", Own(D.BootRecordSector), Own(D.BootRecordSector)});
            // The sectors of the volume that the source holds: an image cut short, or a card
            // that reports less than its file system counts, ends before the volume does.
            uint64_t OnSource = V.Window.Length / 512;
            if (auto File = FileByteSource::Open(V.Window.Path)) {
                const uint64_t Size = File->Size();
                OnSource = std::min(OnSource, Size > V.Window.Offset ? (Size - V.Window.Offset) / 512 : 0);
            }
            Fields.push_back({"sectors on the source", "source_sectors", Own(OnSource), Own(OnSource)});
            if (OnSource < D.TotalSectors)
                std::fprintf(stderr,
                             "stickmend-cli: warning: the source holds %llu of the volume's %llu sectors "
                             "(a cut image or a failing card); what lies beyond reads as errors\n",
                             static_cast<unsigned long long>(OnSource / Scale),
                             static_cast<unsigned long long>(D.TotalSectors / Scale));

            if (Args.Json) {
                std::string Line = "{";
                for (size_t I = 0; I < Fields.size(); ++I)
                    Line += (I ? "," : "") + Json(Fields[I].Key) + ":" + Fields[I].JsonValue;
                std::printf("%s}\n", Line.c_str());
            } else {
                for (const Field& F : Fields)
                    std::printf("%s: %s\n", F.Label.c_str(), F.Text.c_str());
            }
            std::fflush(stdout);
        }
    }
    CloseSectorReaders();
    return Status;
}

} // namespace stickmend::cli
