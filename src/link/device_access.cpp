#include "device_access.h"

#include "device_users.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DeviceAccess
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

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
QString lockFileName(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

bool processRuns(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// A holder the system names by process id; one it does not name is told as a holder all the same.
QString described(qint64 pid)
{
    return pid > 0 ? DeviceUsers::processDescription(pid) : QString();
}

} // namespace

std::optional<QString> holderNamedIn(const QByteArray& lockFile)
{
    const QList<QByteArray> lines = lockFile.split('\n');
    bool numeric = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&numeric);
    if (!numeric || !processRuns(pid))
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(lines.value(1).trimmed());
    if (name.isEmpty())
        return DeviceUsers::processDescription(pid);
    return QStringLiteral("%1, process %2").arg(QFileInfo(name).fileName()).arg(pid);
}

std::optional<QString> lockHolder(const QString& device)
{
    // A device reached through a link (/dev/serial/by-id/...) may be locked under either name.
    QStringList names{lockFileName(device)};
    const QString target = QFileInfo(device).canonicalFilePath();
    if (!target.isEmpty() && target != device)
        names << lockFileName(target);
    for (const QString& folder : lockFolders) {
        for (const QString& name : names) {
            QFile lock(folder + QLatin1Char('/') + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            const QByteArray contents = lock.read(4096);
            if (std::optional<QString> holder = holderNamedIn(contents))
                return holder;
            // Qt makes its lock file, locks it, and only then writes it: an empty one belongs
            // to a program taking the port this very moment, named by its lock on the file.
            if (contents.trimmed().isEmpty()) {
                if (const std::optional<qint64> pid = DeviceUsers::flockHolder(lock.fileName()))
                    return described(*pid);
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> holder(const QString& device)
{
    if (std::optional<QString> named = lockHolder(device))
        return named;
    if (const std::optional<qint64> pid = DeviceUsers::flockHolder(device))
        return described(*pid);
    if (const std::optional<qint64> pid = DeviceUsers::openedBy(device))
        return described(*pid);
    return std::nullopt;
}

std::optional<QString> holderOfBusyDevice(const QString& device)
{
    constexpr int looks = 20;
    for (int look = 1;; ++look) {
        if (std::optional<QString> named = holder(device))
            return named;
        if (look == looks)
            return std::nullopt;
        QThread::msleep(5);
    }
}

bool accessAllowed(const QString& device)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0 || errno != EACCES;
#else
    Q_UNUSED(device);
    return true;
#endif
}

Ownership ownership(const QString& device)
{
    Ownership owner;
    owner.group = QFileInfo(device).group();
#ifdef Q_OS_UNIX
    struct stat status {
    };
    if (::stat(QFile::encodeName(device).constData(), &status) != 0)
        return owner;
    // The system lets root past every access right: no group would change anything.
    if (::geteuid() == 0 || ::getegid() == status.st_gid) {
        owner.member = true;
        return owner;
    }
    const int count = ::getgroups(0, nullptr);
    QList<gid_t> groups(qMax(count, 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        owner.member = groups.contains(status.st_gid);
#endif
    return owner;
}

} // namespace DeviceAccess
