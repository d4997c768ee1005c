#include "device_access.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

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

// The folders serial programs keep their lock files in, the usual ones first.
const QStringList lockFolders{
    QStringLiteral("/var/lock"),       QStringLiteral("/run/lock"),
    QStringLiteral("/etc/locks"),      QStringLiteral("/var/spool/locks"),
    QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),
    QStringLiteral("/var/tmp"),        QStringLiteral("/var/lock/lockdev"),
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

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

} // namespace

std::optional<QString> holderNamedIn(const QByteArray& lockFile)
{
    const QList<QByteArray> lines = lockFile.split('\n');
    bool numeric = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&numeric);
    if (!numeric || !processRuns(pid))
        return std::nullopt;
    QString name = QString::fromLocal8Bit(lines.value(1).trimmed());
    if (name.isEmpty())
        name = processName(pid);
    if (name.isEmpty())
        return QStringLiteral("process %1").arg(pid);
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
            if (std::optional<QString> holder = holderNamedIn(lock.read(4096)))
                return holder;
        }
    }
    return std::nullopt;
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
