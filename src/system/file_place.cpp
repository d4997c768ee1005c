#include "file_place.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace FilePlace
{

namespace
{

// The path with the links of its longest existing part resolved, the rest as written.
QString resolved(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    if (info.isRoot() || info.fileName().isEmpty())
        return info.absoluteFilePath();
    return QDir(resolved(info.absolutePath())).filePath(info.fileName());
}

// "." for a bare name, "/" for "/name": the folder part as the system reads it.
QString folderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

bool Folder::operator==(const Folder& other) const
{
    if (exists && other.exists)
        return device == other.device && inode == other.inode;
    return exists == other.exists && resolved == other.resolved;
}

Folder folder(const QString& path)
{
    Folder found;
    found.resolved = resolved(path);
#ifdef Q_OS_UNIX
    struct stat status {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        found.exists = true;
        found.device = quint64(status.st_dev);
        found.inode = quint64(status.st_ino);
    }
#endif
    return found;
}

Place of(const QString& path)
{
    const QString written = QDir::fromNativeSeparators(path);
    return {folder(folderPart(written)), written.mid(written.lastIndexOf(QLatin1Char('/')) + 1)};
}

} // namespace FilePlace
