#pragma once
#include "settings/FontRecord.h"

#include <cstdint>
#include <string>

namespace stickmend {

// Every user setting of Stickmend. The main window (and the CLI) creates one, loads it from
// the settings file, and owns it for the whole run; the settings dialog edits it. The file is
// written only by SaveToRegistry ("Save setting" in the dialog).
class TOptions {
public:
    // The key that holds the settings, as it appears in the settings file.
    static constexpr const char* KeyPath =
        "HKEY_CURRENT_USER\\SOFTWARE\\Belvane corporation\\Stickmend";
    static constexpr uint32_t DefaultLostSize = 1474560; // 1440 x 1024

    TOptions();

    // Windows 9x BIOS and DOS service switches; kept and applied, without effect here.
    bool UseINT13 = true;
    bool UseINT13EXT = true;
    bool UseINT25 = true;
    // The system's own critical-error boxes; kept as a recorded error mode.
    bool EnableWinErrorMsg = true;
    // The sector read cache (GlobalCacheEnabled).
    bool EnableCache = true;
    // Font of the folder tree and the file list.
    FontRecord FileListFont;
    // Size given to each lost file recognised by its signature.
    uint32_t LostDefaultSize = DefaultLostSize;
    // Shown in place of the deleted-entry marker byte 0xE5.
    std::string DeletedCharAnsi = "#";
    std::string DeletedCharMultibyte = "##";
    bool DeletedUseMultiByte = true; // chooses DeletedCharMultibyte
    // The lost-data scan also recognises lost files by their signatures.
    bool FindLostFiles = true;
    // List entries show the type's icon; never stored, never changed.
    bool UseSystemIcons = true;

    // Values added after the fifteen: read when the file has them (a missing one keeps its
    // default without a word) and written with them.
    static constexpr uint32_t DefaultPreviewLimit = 64u << 20;
    // The main window shows the preview pane (View > Preview); remembered at once.
    bool ShowPreview = false;
    // A file larger than this is previewed from its start only (bytes).
    uint32_t PreviewLimit = DefaultPreviewLimit;

    // The settings file; the constructor sets the user's (RegistryFile::DefaultSettingsPath),
    // tests point it elsewhere.
    std::string SettingsPath;

    // Reads the fifteen values in their fixed order, each into its field before the next is
    // read. A missing file or key leaves the defaults without a word; a missing or mistyped
    // value ends the reading with "Could not read from registry: " and the value's name in an
    // error box, the fields read so far keeping what was read. Returns false only then.
    bool LoadFromRegistry();
    // Writes the fifteen values in their fixed order and replaces the file in one step. On
    // failure shows "Could not write to registry: Failed to set data for '<name>'" naming the
    // first value that could not be stored, and returns false.
    bool SaveToRegistry();
    // Writes the later values only, keeping the rest of the file (the window remembers the
    // preview pane's state when it changes, without "Save setting"); false when it failed.
    bool SaveViewValues();

    // The text that replaces the deleted-entry marker byte.
    const std::string& DeletedMarker() const {
        return DeletedUseMultiByte ? DeletedCharMultibyte : DeletedCharAnsi;
    }
};

// The engine's part of applying the settings: the three Windows 9x switches (UseINT25,
// UseINT13, UseINT13EXT, in this order), the read cache switch and the error mode (0 when the
// system's error boxes are enabled, SEM_FAILCRITICALERRORS = 1 otherwise). The window applies
// the font itself.
void ApplySettings(const TOptions& Options);

// The error mode last applied; recorded only, it has no meaning on this platform.
uint32_t RecordedErrorMode();

// The settings that engine code reads at every call (the deleted-marker text of DisplayName,
// the lost-data scan's switches). The owner registers its object and clears the registration
// before destroying it; with none registered, a default-constructed TOptions answers.
void SetActiveOptions(const TOptions* Options);
const TOptions& ActiveOptions();

} // namespace stickmend
