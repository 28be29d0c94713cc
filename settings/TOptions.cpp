#include "settings/TOptions.h"

#include "settings/RegistryFile.h"
#include "sector/LegacySectorAccess.h"
#include "sector/Log.h"
#include "ui/MessageBox.h"
#include "sector/TDevice.h"

#include <functional>
#include <vector>

namespace stickmend {

namespace {

const char* const ErrorCaption = "Error";

uint32_t ErrorMode = 0;
const TOptions* Active = nullptr;

// The fifteen values, in the order in which they are read and written.
struct Setting {
    const char* Name;
    bool IsString;
    // Stores a value read from the file (integer or string) into the settings.
    std::function<void(TOptions&, int32_t, const std::string&)> Load;
    // The value to write: the integer, or the string.
    std::function<uint32_t(const TOptions&)> SaveInt;
    std::function<std::string(const TOptions&)> SaveText;
};

Setting Flag(const char* Name, bool TOptions::*Field) {
    return {Name, false, [Field](TOptions& O, int32_t V, const std::string&) { O.*Field = V != 0; },
            [Field](const TOptions& O) { return O.*Field ? 1u : 0u; }, nullptr};
}

Setting Text(const char* Name, std::string TOptions::*Field) {
    return {Name, true, [Field](TOptions& O, int32_t, const std::string& S) { O.*Field = S; },
            nullptr, [Field](const TOptions& O) { return O.*Field; }};
}

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> List = {
        Flag("UseINT13", &TOptions::UseINT13),
        Flag("UseINT13EXT", &TOptions::UseINT13EXT),
        Flag("UseINT25", &TOptions::UseINT25),
        Flag("EnableWinErrorMsg", &TOptions::EnableWinErrorMsg),
        Flag("EnableCache", &TOptions::EnableCache),
        // An empty face name leaves the face as it was.
        {"FileListFontName", true,
         [](TOptions& O, int32_t, const std::string& S) { O.FileListFont.SetName(S); }, nullptr,
         [](const TOptions& O) { return O.FileListFont.Name; }},
        {"FileListFontSize", false,
         [](TOptions& O, int32_t V, const std::string&) { O.FileListFont.SetSize(V); },
         [](const TOptions& O) { return static_cast<uint32_t>(O.FileListFont.Size()); }, nullptr},
        {"FileListFontColor", false,
         [](TOptions& O, int32_t V, const std::string&) {
             O.FileListFont.Color = static_cast<uint32_t>(V);
         },
         [](const TOptions& O) { return O.FileListFont.Color; }, nullptr},
        // Set after the size, so the stored height decides the final size.
        {"FileListFontHeight", false,
         [](TOptions& O, int32_t V, const std::string&) { O.FileListFont.Height = V; },
         [](const TOptions& O) { return static_cast<uint32_t>(O.FileListFont.Height); }, nullptr},
        {"FileListFontPixelsPerInch", false,
         [](TOptions& O, int32_t V, const std::string&) { O.FileListFont.PixelsPerInch = V; },
         [](const TOptions& O) { return static_cast<uint32_t>(O.FileListFont.PixelsPerInch); },
         nullptr},
        {"LostDefaultSize", false,
         [](TOptions& O, int32_t V, const std::string&) {
             O.LostDefaultSize = static_cast<uint32_t>(V);
         },
         [](const TOptions& O) { return O.LostDefaultSize; }, nullptr},
        Text("DeletedCharAnsi", &TOptions::DeletedCharAnsi),
        Text("DeletedCharMultibyte", &TOptions::DeletedCharMultibyte),
        Flag("DeletedUseMultiByte", &TOptions::DeletedUseMultiByte),
        Flag("FindLostFiles", &TOptions::FindLostFiles),
    };
    return List;
}

// The values added later: optional when read.
const std::vector<Setting>& LaterSettings() {
    static const std::vector<Setting> List = {
        Flag("ShowPreview", &TOptions::ShowPreview),
        {"PreviewLimit", false,
         [](TOptions& O, int32_t V, const std::string&) {
             O.PreviewLimit = V > 0 ? static_cast<uint32_t>(V) : TOptions::DefaultPreviewLimit;
         },
         [](const TOptions& O) { return O.PreviewLimit; }, nullptr},
    };
    return List;
}

void LoadLater(TOptions& Options, RegistryFile& File) {
    for (const Setting& S : LaterSettings()) {
        std::string Error, Str;
        int32_t Int = 0;
        if (S.IsString ? File.ReadString(S.Name, Str, Error) : File.ReadInteger(S.Name, Int, Error))
            S.Load(Options, Int, Str);
    }
}

void WriteLater(const TOptions& Options, RegistryFile& File) {
    for (const Setting& S : LaterSettings()) {
        if (S.IsString)
            File.WriteString(S.Name, S.SaveText(Options));
        else
            File.WriteInteger(S.Name, S.SaveInt(Options));
    }
}

} // namespace

TOptions::TOptions() : SettingsPath(RegistryFile::DefaultSettingsPath()) {}

bool TOptions::LoadFromRegistry() {
    RegistryFile File(SettingsPath);
    if (!File.OpenKey(KeyPath, false))
        return true; // first start or no access: the defaults stand
    // A key that holds none of the fifteen (only the later values, which the window stores on
    // its own) leaves them at their defaults.
    bool AnyOfFifteen = false;
    for (const Setting& S : Settings())
        AnyOfFifteen = AnyOfFifteen || File.HasValue(S.Name);
    if (!AnyOfFifteen) {
        LoadLater(*this, File);
        return true;
    }
    for (const Setting& S : Settings()) {
        std::string Error, Str;
        int32_t Int = 0;
        bool Ok = S.IsString ? File.ReadString(S.Name, Str, Error)
                             : File.ReadInteger(S.Name, Int, Error);
        if (!Ok) {
            ShowMessage(ErrorCaption, "Could not read from registry: " + Error, MessageIcon::Error,
                        MessageButtons::Ok);
            return false;
        }
        S.Load(*this, Int, Str);
    }
    LoadLater(*this, File);
    return true;
}

bool TOptions::SaveViewValues() {
    RegistryFile File(SettingsPath);
    File.OpenKey(KeyPath, true);
    WriteLater(*this, File);
    std::string Reason;
    if (!File.Commit(Reason)) {
        Log("Settings file " + File.Path() + ": " + Reason, 1);
        return false;
    }
    return true;
}

bool TOptions::SaveToRegistry() {
    RegistryFile File(SettingsPath);
    File.OpenKey(KeyPath, true); // keeps whatever else the file holds
    for (const Setting& S : Settings()) {
        if (S.IsString)
            File.WriteString(S.Name, S.SaveText(*this));
        else
            File.WriteInteger(S.Name, S.SaveInt(*this));
    }
    WriteLater(*this, File);
    // The file is replaced in one step, so a failure stores none of the values: the first
    // value that could not be stored is the first one.
    std::string Reason;
    if (!File.Commit(Reason)) {
        Log("Settings file " + File.Path() + ": " + Reason, 1);
        ShowMessage(ErrorCaption,
                    std::string("Could not write to registry: Failed to set data for '") +
                        Settings().front().Name + "'",
                    MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    return true;
}

void ApplySettings(const TOptions& Options) {
    Legacy::UseINT25 = Options.UseINT25;
    Legacy::UseINT13 = Options.UseINT13;
    Legacy::UseINT13EXT = Options.UseINT13EXT;
    GlobalCacheEnabled = Options.EnableCache;
    ErrorMode = Options.EnableWinErrorMsg ? 0u : 1u; // SEM_FAILCRITICALERRORS
}

uint32_t RecordedErrorMode() { return ErrorMode; }

void SetActiveOptions(const TOptions* Options) { Active = Options; }

const TOptions& ActiveOptions() {
    if (Active)
        return *Active;
    static const TOptions Defaults;
    return Defaults;
}

} // namespace stickmend
