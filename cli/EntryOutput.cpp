/*
 * Turns one node of the volume tree, a file or a folder, into a listing line: either a JSON object
 * or a fixed-width text row. FieldsOf gathers name, kind, size, first cluster, attributes and
 * drive from whichever node type it meets. EntryJson and EntryText both read that record together
 * with the shared date and status texts, so the two forms print the same values. JsonText converts
 * the bytes to display text before escaping them, while JsonString escapes the bytes as they
 * stand.
 */
#include "cli/EntryOutput.h"

#include "cli/ViewPath.h"

#include "fat/DisplayName.h"
#include "ui/ListTexts.h"
#include "fat/TFATDirectory.h"
#include "volume/TCustomDrive.h"
#include "volume/TCustomFile.h"
#include "settings/TOptions.h"

#include <cstdio>

namespace stickmend::cli {

namespace {

// The per-entry values that both output forms print. A node that is neither a TCustomFile nor a
// TCustomDirectory keeps these zero defaults.
struct EntryFields {
    std::string Name;
    bool Dir = false;
    uint8_t Kind = 0;
    uint64_t Size = 0;
    uint32_t FirstCluster = 0;
    uint16_t Attributes = 0;
    const TCustomDrive* Drive = nullptr;
};

// The type of the volume a node lies on: "FAT12", "FAT16", "FAT32" or "exFAT".
std::string VolumeTypeOf(const TCustomDrive* Drive) {
    const std::string Name = Drive ? VolumeTypeName(Drive->Type()) : "";
    return Name.empty() ? "unknown" : Name;
}

EntryFields FieldsOf(const TNode& Node) {
    EntryFields F;
    if (auto* File = dynamic_cast<const TCustomFile*>(&Node)) {
        F.Name = File->Name;
        F.Kind = File->Kind;
        F.Size = File->ByteSize();
        F.Drive = File->Drive;
        F.FirstCluster = File->StartCluster();
        F.Attributes = File->AttributeBits();
    } else if (auto* Dir = dynamic_cast<const TCustomDirectory*>(&Node)) {
        F.Name = Dir->Name;
        F.Dir = true;
        F.Kind = Dir->Kind;
        // A folder node keeps no attribute byte of its own: its entry had the directory bit.
        F.Attributes = 0x10;
        F.Drive = Dir->Drive;
        F.FirstCluster = Dir->StartCluster();
        // A nonzero attribute value reported by the folder itself replaces the 0x10 default; zero
        // keeps the default.
        if (const uint16_t Own = Dir->AttributeBits())
            F.Attributes = Own;
    }
    return F;
}

bool DateInsideFile(const TNode& Node) {
    auto* File = dynamic_cast<const TCustomFile*>(&Node);
    return File && File->DateFromFile;
}

// Kind 2 is "lost". Any odd kind (1, 3) is "deleted", and any other even kind (0, 4) is "live".
const char* KindName(uint8_t Kind) { return Kind == 2 ? "lost" : (Kind & 1) ? "deleted" : "live"; }

} // namespace

std::string JsonText(const std::string& Bytes) {
    std::string Text = BytesToDisplayText(Bytes);
    std::string Out = "\"";
    for (char C : Text) {
        unsigned char U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (U < 0x20 || U == 0x7F) {
            char Esc[8];
            std::snprintf(Esc, sizeof Esc, "\\u%04x", U);
            Out += Esc;
        } else {
            Out += C;
        }
    }
    return Out + "\"";
}

std::string JsonString(const std::string& Text) {
    std::string Out = "\"";
    // Bytes at or above 0x80 pass through unchanged, so the literal is valid UTF-8 only when Text
    // already is.
    for (unsigned char C : Text) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += static_cast<char>(C);
        } else if (C < 0x20) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", C);
            Out += Escape;
        } else {
            Out += static_cast<char>(C);
        }
    }
    return Out + "\"";
}

std::string FolderPathOf(const TNode& Node) {
    if (auto* File = dynamic_cast<const TCustomFile*>(&Node))
        return File->GetPath(nullptr);
    // A folder is placed under the folder that holds it, so its path is its parent's path. A
    // folder without a parent gives "".
    if (auto* Dir = dynamic_cast<const TCustomDirectory*>(&Node))
        return Dir->Parent ? Dir->Parent->GetPath(nullptr) : std::string();
    return {};
}

// A lost folder written with an earlier cluster size or data start says which geometry its
// entries were read with.
std::string GeometryJson(const TNode& Node) {
    auto* Dir = dynamic_cast<const TFATDirectory*>(&Node);
    // The key is added only for a TFATDirectory with a nonempty Geometry. It starts with a comma
    // so it can be appended inside the object.
    return Dir && !Dir->Geometry.empty() ? ",\"geometry\":" + JsonText(Dir->Geometry) : std::string();
}

std::string EntryJson(const std::string& Path, const TNode& Node) {
    EntryFields F = FieldsOf(Node);
    return "{\"path\":" + JsonText(Path) + ",\"name\":" + JsonText(ShownNameOf(Node)) +
           ",\"dir\":" + (F.Dir ? "true" : "false") + ",\"kind\":\"" + KindName(F.Kind) +
           "\",\"status\":\"" + StatusText(Node) + "\",\"size\":" + std::to_string(F.Size) +
           ",\"first_cluster\":" + std::to_string(F.FirstCluster) +
           ",\"attributes\":" + std::to_string(F.Attributes) + ",\"date\":\"" + DateText(Node) + "\"" +
           (DateInsideFile(Node) ? ",\"date_from_file\":true" : "") +
           GeometryJson(Node) + ",\"volume_type\":\"" + VolumeTypeOf(F.Drive) + "\"}";
}

std::string EntryText(const TNode& Node, const std::string& Name) {
    EntryFields F = FieldsOf(Node);
    char Line[128];
    // A date read from inside the file is marked with "*" after it.
    std::snprintf(Line, sizeof Line, "%c %10s  %-16s%c %-4s %10u  ", F.Dir ? 'd' : '-',
                  F.Dir ? "" : std::to_string(F.Size).c_str(), DateText(Node).c_str(),
                  DateInsideFile(Node) ? '*' : ' ', StatusText(Node).c_str(), F.FirstCluster);
    return Line + ShownText(Name);
}

std::string EntryHeader(const std::string& LastColumn) {
    char Line[128];
    std::snprintf(Line, sizeof Line, "%c %10s  %-16s  %-4s %10s  ", 'T', "SIZE", "DATE", "STAT", "CLUSTER");
    return Line + LastColumn;
}

} // namespace stickmend::cli
