#include "lock_paths.h"

#include <QFile>
#include <QFileInfo>

namespace LockPaths
{

namespace
{

// The folders serial programs keep their lock files in, the usual ones first: Qt's list, and
// the older /var/spool/lock. (/var/lock is a link to /run/lock on most systems now.)
const QStringList lockFolders{
    QStringLiteral("/var/lock"),
    QStringLiteral("/run/lock"),
    QStringLiteral("/etc/locks"),
    QStringLiteral("/var/spool/locks"),
    QStringLiteral("/var/spool/lock"),
    QStringLiteral("/var/spool/uucp"),
    QStringLiteral("/tmp"),
    QStringLiteral("/var/tmp"),
    QStringLiteral("/var/lock/lockdev"),
};

} // namespace

QString ownDevice(const QString& device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    return target.isEmpty() ? device : target;
}

QString fileName(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

bool nameFits(const QString& device)
{
    return QFile::encodeName(fileName(device)).size() <= 255;
}

QStringList forDevice(const QString& device)
{
    QStringList names{fileName(device)};
    if (const QString own = ownDevice(device); own != device)
        names << fileName(own);
    // A user told which file keeps the port is told where it really is.
    QStringList folders;
    for (const QString& folder : lockFolders) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty() && !folders.contains(real))
            folders << real;
    }
    QStringList paths;
    for (const QString& folder : folders) {
        for (const QString& name : names)
            paths << folder + QLatin1Char('/') + name;
    }
    return paths;
}

} // namespace LockPaths
