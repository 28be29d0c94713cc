#pragma once
#include <QIcon>
#include <QString>

namespace stickmend {

// Our own icon set (SVG, shipped as a Qt resource), so the program looks the same on every
// desktop. Name is the file name without ".svg": "drive", "save", "folder", ...
QIcon AppIcon(const QString& Name);

// The images of the folder tree: 0 closed folder, 1 open folder, 2 deleted files, 3 lost
// files, 4 searched files; other numbers give an empty icon.
QIcon TreeImage(int Index);

// A list icon for a themed icon name (from the file-type registry): the desktop theme's
// icon when it has one, else ours for the kind of file (FileKindIcon), else our generic
// folder or file icon.
QIcon ThemedIcon(const QString& Key, bool IsFolder);

// The name of our own icon for the kind of file a themed icon name stands for: "photo",
// "video", "audio", "document" or "archive"; empty for any other kind.
QString FileKindIcon(const QString& Key);

} // namespace stickmend
