/*
 * Loads the settings, applies them and keeps them active until destruction clears them.
 */
#include "cli/RunSettings.h"

namespace stickmend::cli {

RunSettings::RunSettings() {
    Loaded.LoadFromRegistry();
    ApplySettings(Loaded);
    SetActiveOptions(&Loaded);
}

RunSettings::~RunSettings() { SetActiveOptions(nullptr); }

} // namespace stickmend::cli
