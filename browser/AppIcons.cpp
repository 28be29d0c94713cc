/*
 * Supplies the program's icons from two sources: AppIcon loads our own SVGs from the Qt resource,
 * and TreeImage maps the folder tree's image numbers onto those names. ThemedIcon tries the
 * desktop theme first, then the kind icon that FileKindIcon picks by the longest matching name
 * prefix, then a generic folder or file icon. Both AppIcon and ThemedIcon keep function-local
 * caches, so each name or key is resolved once. The resource is registered and the fallback theme
 * chosen lazily, on the first call that needs them.
 */
#include "browser/AppIcons.h"

#include <QDir>
#include <QHash>

#include <cstring>

// The resource lives in a static library: it is registered by hand, once.
static void RegisterIconResource() {
    static bool Done = false;
    if (!Done) {
        // Must run before the first ":/icons/" path is opened, or the resource's files cannot be
        // found.
        Q_INIT_RESOURCE(stickmend);
        Done = true;
    }
}

namespace stickmend {

namespace {

// Desktops without a theme of their own (a bare X server, Xvfb) still have Adwaita
// installed in most cases; use it before falling back to ours.
void ChooseFallbackTheme() {
    static bool Done = false;
    if (Done)
        return;
    // Set before the search, so a search that finds no Adwaita is not repeated on later calls.
    Done = true;
    // Only an unset or "hicolor" fallback is replaced; a fallback the platform already chose
    // stays.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
        for (const QString& Path : QIcon::themeSearchPaths())
            if (QDir(Path + QLatin1String("/Adwaita")).exists()) {
                QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
                break;
            }
    }
}

} // namespace

QIcon AppIcon(const QString& Name) {
    RegisterIconResource();
    // Whatever QIcon the path yields is cached, so each name reaches the resource only once.
    static QHash<QString, QIcon> Cache;
    auto Found = Cache.constFind(Name);
    if (Found != Cache.constEnd())
        return *Found;
    QIcon Icon(QStringLiteral(":/icons/") + Name + QStringLiteral(".svg"));
    Cache.insert(Name, Icon);
    return Icon;
}

QIcon TreeImage(int Index) {
    static const char* const Names[] = {"folder", "folder-open", "deleted", "lost", "searched"};
    // The accepted range 0 to 4 matches the five entries of Names.
    if (Index < 0 || Index > 4)
        return {};
    return AppIcon(QLatin1String(Names[Index]));
}

QIcon ThemedIcon(const QString& Key, bool IsFolder) {
    ChooseFallbackTheme();
    static QHash<QString, QIcon> Cache;
    // The folder flag is part of the key because folders skip FileKindIcon: "image-jpeg/f" and
    // "image-jpeg/d" can get different icons.
    const QString CacheKey = Key + (IsFolder ? QLatin1String("/d") : QLatin1String("/f"));
    auto Found = Cache.constFind(CacheKey);
    if (Found != Cache.constEnd())
        return *Found;
    QIcon Icon;
    // An empty key never reaches the theme lookup.
    if (!Key.isEmpty() && QIcon::hasThemeIcon(Key))
        Icon = QIcon::fromTheme(Key);
    else if (const QString Kind = IsFolder ? QString() : FileKindIcon(Key); !Kind.isEmpty())
        Icon = AppIcon(Kind);
    else
        Icon = AppIcon(IsFolder ? QStringLiteral("folder") : QStringLiteral("file"));
    Cache.insert(CacheKey, Icon);
    return Icon;
}

QString FileKindIcon(const QString& Key) {
    // Themed icon names are MIME types with "-" for "/" ("image-jpeg") or the generic icon
    // of their kind ("image-x-generic", "x-office-document", "package-x-generic").
    struct Rule {
        const char* Start;
        const char* Kind;
    };
    static const Rule Rules[] = {
        {"image-", "photo"},
        {"video-", "video"},
        {"audio-", "audio"},
        {"text-", "document"},
        {"x-office-", "document"},
        {"application-pdf", "document"},
        {"application-rtf", "document"},
        {"application-msword", "document"},
        {"application-vnd.ms-", "document"},
        {"application-vnd.openxmlformats-officedocument", "document"},
        {"application-vnd.oasis.opendocument", "document"},
        {"package-x-generic", "archive"},
        {"application-zip", "archive"},
        {"application-gzip", "archive"},
        {"application-x-tar", "archive"},
        {"application-x-compressed-tar", "archive"},
        {"application-x-rar", "archive"},
        {"application-vnd.rar", "archive"},
        {"application-x-7z-compressed", "archive"},
        {"application-x-bzip", "archive"},
        {"application-x-xz", "archive"},
        {"application-x-lzma", "archive"},
        {"application-zstd", "archive"},
        {"application-x-zstd", "archive"},
        {"application-x-cab", "archive"},
        {"application-vnd.ms-cab-compressed", "archive"},
        {"application-x-archive", "archive"},
        {"application-x-cpio", "archive"},
    };
    // The longest matching start wins ("application-vnd.ms-cab-compressed" over
    // "application-vnd.ms-").
    const Rule* Best = nullptr;
    size_t BestLength = 0;
    for (const Rule& R : Rules) {
        const size_t Length = std::strlen(R.Start);
        // Strict > keeps the first rule among equal lengths. For
        // "application-vnd.ms-cab-compressed", "application-vnd.ms-" matches with length 19, then
        // the full rule matches with length 33 and replaces it, giving "archive".
        if (Length > BestLength && Key.startsWith(QLatin1String(R.Start, qsizetype(Length)))) {
            Best = &R;
            BestLength = Length;
        }
    }
    // No match gives an empty string, which sends ThemedIcon to its generic icon.
    return Best ? QLatin1String(Best->Kind) : QString();
}

} // namespace stickmend
