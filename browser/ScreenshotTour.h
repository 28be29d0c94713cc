#pragma once
#include <QString>

namespace stickmend {

class TMainForm;

// Pictures of the windows as a person sees them, for the help file and the README: opens
// the first volume on a drive letter (the image given at start) and writes PNG files into
// Folder: main-all-files.png, main-deleted-files.png, and the dialogs the program's window
// set can show without waiting for input. False when the volume did not open or a file could
// not be written.
bool TakeScreenshots(TMainForm& Form, const QString& Folder);

} // namespace stickmend
