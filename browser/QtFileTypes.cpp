/*
 * Gives the file list's type name and icon key for a file name by asking the MIME database once
 * per lower-case extension and keeping the answer in Cache. IconOf picks an icon name the current
 * theme can show.
 */
#include "browser/QtFileTypes.h"

#include "fat/DisplayName.h"

#include <QIcon>

namespace stickmend {

namespace {

std::string IconOf(const QMimeType& Type) {
    // When the theme lacks the exact type's icon, the type's generic icon name is used instead.
    if (QIcon::hasThemeIcon(Type.iconName()))
        return Type.iconName().toStdString();
    return Type.genericIconName().toStdString();
}

} // namespace

bool QtFileTypes::Describe(const std::string& Name, bool IsDirectory, std::string& TypeName,
                           std::string& IconKey) const {
    QString Key;
    QString Text = QString::fromStdString(BytesToDisplayText(Name));
    if (IsDirectory) {
        Key = QStringLiteral("/");
    } else {
        // Everything from the first dot, so "a.tar.gz" and "b.gz" keep their own answers.
        int Dot = Text.indexOf(QLatin1Char('.'));
        // A name without a dot gets the empty key, so every such name shares one cached answer.
        // "IMG.JPG" and "x.jpg" share the key ".jpg".
        Key = Dot < 0 ? QString() : Text.mid(Dot).toLower();
    }
    auto Found = Cache.constFind(Key);
    if (Found == Cache.constEnd()) {
        QMimeType Type = IsDirectory ? Database.mimeTypeForName(QStringLiteral("inode/directory"))
                                     : Database.mimeTypeForFile(Text, QMimeDatabase::MatchExtension);
        // A failed lookup is not cached, so the same key asks the database again next time.
        if (!Type.isValid())
            return false;
        Found = Cache.insert(Key, Answer{Type.comment().toStdString(), IconOf(Type)});
    }
    TypeName = Found->TypeName;
    IconKey = Found->IconKey;
    return true;
}

} // namespace stickmend
