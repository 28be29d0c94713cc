#include "browser/AppIcons.h"

#include <QDir>
#include <QHash>

// The resource lives in a static library: it is registered by hand, once.
static void RegisterIconResource() {
    static bool Done = false;
    if (!Done) {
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
    Done = true;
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
    if (Index < 0 || Index > 4)
        return {};
    return AppIcon(QLatin1String(Names[Index]));
}

QIcon ThemedIcon(const QString& Key, bool IsFolder) {
    ChooseFallbackTheme();
    static QHash<QString, QIcon> Cache;
    const QString CacheKey = Key + (IsFolder ? QLatin1String("/d") : QLatin1String("/f"));
    auto Found = Cache.constFind(CacheKey);
    if (Found != Cache.constEnd())
        return *Found;
    QIcon Fallback = AppIcon(IsFolder ? QStringLiteral("folder") : QStringLiteral("file"));
    QIcon Icon = !Key.isEmpty() && QIcon::hasThemeIcon(Key) ? QIcon::fromTheme(Key) : Fallback;
    Cache.insert(CacheKey, Icon);
    return Icon;
}

} // namespace stickmend
