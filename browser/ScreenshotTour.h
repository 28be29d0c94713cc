#pragma once
#include <QString>

namespace stickmend {

class TMainForm;
class ProgramWindows;

// Pictures of the windows as a person sees them, for the help file and the README: opens
// the first volume on a drive letter (the image given at start) and writes PNG files into
// Folder: main-all-files.png, main-deleted-files.png, drive-dialog.png (the program's drive
// dialog listing the volumes), settings-dialog.png and progress-window.png (a save in
// progress, as texts only: nothing is written). False when the volume did not open or a file
// could not be written. read-error.png is the read-error prompt of a read past the end of
// the first image. In a language of the program's translations only that prompt is pictured,
// as read-error-LOCALE.png (read-error-zh_CN.png). Then a real save of the deleted files into a temporary folder
// (save-progress.png, the progress window half way) and a scan of the whole volume
// of the last image given (main-lost-files.png, "Lost files" with what it found).
// main-preview.png shows the photos' folder with the preview pane and a photo chosen,
// main-thumbnails.png the same folder in big icons with the photos' thumbnails.
bool TakeScreenshots(TMainForm& Form, ProgramWindows& Windows, const QString& Folder);

} // namespace stickmend
