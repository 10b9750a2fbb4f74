/*
 * Chooses icons and type names for file-dialog entries from the kind of entry and, for files, the
 * name's extension. Both lookups test for a root, then a directory, and then ask the MIME
 * database. Standard icons come from the application style, which also stands in where the icon
 * theme has none.
 */
#include "CFileIconProvider.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>

namespace {

bool IsRoot(const QFileInfo& info) {
    return info.isRoot() || info.filePath() == QLatin1String("/");
}

}  // namespace

QIcon CFileIconProvider::icon(IconType type) const {
    QStyle* style = QApplication::style();
    switch (type) {
        case Computer:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case Drive:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        case Folder:
            return style->standardIcon(QStyle::SP_DirIcon);
        case Network:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        case Trashcan:
            return style->standardIcon(QStyle::SP_TrashIcon);
        case Desktop:
            return style->standardIcon(QStyle::SP_DesktopIcon);
        case File:
            break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

QIcon CFileIconProvider::icon(const QFileInfo& info) const {
    // A root is also a directory, so this test has to come before isDir().
    if (IsRoot(info)) {
        return icon(Drive);
    }
    if (info.isDir()) {
        return icon(Folder);
    }
    // The theme's icon for the type that the name's extension gives, if the theme has one.
    const QMimeType type =
        m_mimeTypes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    const QIcon fallback = icon(File);
    if (type.isDefault()) {
        return fallback;
    }
    // Tries the specific icon, then the generic one, then the style's: for "a.txt", text-plain,
    // then text-x-generic, then SP_FileIcon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

QString CFileIconProvider::type(const QFileInfo& info) const {
    if (IsRoot(info)) {
        return QStringLiteral("Drive");
    }
    if (info.isDir()) {
        return QStringLiteral("Folder");
    }
    // exists() follows the link, so it is false for a link whose target is gone.
    if (info.isSymLink() && !info.exists()) {
        return QStringLiteral("Broken link");
    }
    const QMimeType type =
        m_mimeTypes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // An unknown extension and a type without a description both end as "File".
    const QString comment = type.isDefault() ? QString() : type.comment();
    return comment.isEmpty() ? QStringLiteral("File") : comment;
}
