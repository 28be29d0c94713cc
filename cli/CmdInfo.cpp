// info SOURCE [--volume N]: mounts the volume as Open Drive does and prints its geometry.
#include "cli/CliCommands.h"
#include "cli/CliSource.h"

#include "fat/DisplayName.h"
#include "volume/TCustomDrive.h"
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

} // namespace

int CmdInfo(const CliArgs& Args) {
    if (Args.Positionals.size() != 1) {
        PrintError(Args.Positionals.empty() ? "info: missing SOURCE" : "info: too many arguments");
        return 2;
    }
    int Status = 0;
    {
        OpenedVolume V;
        std::string Error;
        if (!OpenVolume(Args, V, Error)) {
            PrintError(Error);
            Status = 2;
        } else {
            const TCustomDrive& D = *V.Drive;
            auto Num = [](uint64_t N) { return std::to_string(N); };
            // A path is bytes too: shown as UTF-8, other bytes as code page 437.
            std::string Source = BytesToDisplayText(V.Window.Path);
            std::vector<Field> Fields = {
                {"source", "source", Json(Source), Source},
                {"volume offset", "offset", Num(V.Window.Offset), Num(V.Window.Offset)},
                {"volume type", "volume_type", Json(TypeName(V.Type())), TypeName(V.Type())},
            };
            // The type's own facts; the partition, when a partition table named it, after the
            // label.
            for (const TCustomDrive::Fact& F : D.Describe()) {
                using K = TCustomDrive::Fact::Kind;
                const bool Text = F.Type == K::Text;
                Fields.push_back({F.Label, F.Key,
                                  Text                  ? Json(BytesToDisplayText(F.Value))
                                  : F.Type == K::Unknown ? std::string("null")
                                                         : F.Value,
                                  Text ? BytesToDisplayText(F.Shown) : F.Shown});
                if (F.Key == "label" && !V.Window.PartitionTable.empty()) {
                    const std::string Name = BytesToDisplayText(V.Window.PartitionName);
                    Fields.push_back({"partition table", "partition_table", Json(V.Window.PartitionTable),
                                      V.Window.PartitionTable});
                    Fields.push_back({"partition name", "partition_name", Json(Name), Name});
                }
            }
            // The sectors of the volume that the source holds: an image cut short, or a card
            // that reports less than its file system counts, ends before the volume does.
            uint64_t OnSource = V.Window.Length / 512;
            if (auto File = FileByteSource::Open(V.Window.Path)) {
                const uint64_t Size = File->Size();
                OnSource = std::min(OnSource, Size > V.Window.Offset ? (Size - V.Window.Offset) / 512 : 0);
            }
            // Counted in the volume's own sectors, as its facts count them.
            const uint64_t Scale = std::max<uint32_t>(D.VolumeSectorBytes() / 512, 1);
            Fields.push_back({"sectors on the source", "source_sectors", Num(OnSource / Scale), Num(OnSource / Scale)});
            const uint64_t VolumeSectors = D.VolumeBytes() / 512;
            if (OnSource < VolumeSectors)
                std::fprintf(stderr,
                             "stickmend-cli: warning: the source holds %llu of the volume's %llu sectors "
                             "(a cut image or a failing card); what lies beyond reads as errors\n",
                             static_cast<unsigned long long>(OnSource / Scale),
                             static_cast<unsigned long long>(VolumeSectors / Scale));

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
