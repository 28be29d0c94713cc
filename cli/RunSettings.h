#pragma once
#include "settings/TOptions.h"

namespace stickmend::cli {

// The settings of one command: the settings file (deleted-marker text, default size of lost
// files, scanning for lost files, read cache) is loaded, applied to the engine's switches and
// made the active settings for the life of the object.
class RunSettings {
public:
    RunSettings();
    ~RunSettings();
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;
    // The loaded settings; a command may change them for its run (the change is not saved).
    TOptions& Options() { return Loaded; }

private:
    TOptions Loaded;
};

} // namespace stickmend::cli
