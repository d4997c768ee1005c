#include "device_access.h"

#include "device_users.h"
#include "lock_file.h"
#include "system/descriptor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

std::optional<QString> liveHolder(const LockFile::Owner& owner)
{
    if (!processRuns(owner.pid))
        return std::nullopt;
    if (owner.program.isEmpty())
        return DeviceUsers::processDescription(owner.pid);
    // Qt's file names its program too: a process id now running another program was reused
    // after the holder died without removing its file, as Qt's own lock files tell it.
    const QString program = QFileInfo(QString::fromLocal8Bit(owner.program)).fileName();
    if (!DeviceUsers::mayRun(owner.pid, program.toLocal8Bit()))
        return std::nullopt;
    return QStringLiteral("%1, process %2").arg(program).arg(owner.pid);
}

// The lock paths of a device, most used first. A device reached through a link
// (/dev/serial/by-id/...) may be locked under either name: Qt names the file after the path it
// was given, other programs after the device itself.
QStringList lockPaths(const QString& device)
{
    QStringList names{lockFileName(device)};
    const QString target = QFileInfo(device).canonicalFilePath();
    if (!target.isEmpty() && target != device)
        names << lockFileName(target);
    // Each folder by its own path, once: /var/lock is a link to /run/lock on most systems now,
    // and a user told which file keeps the port is told where it really is.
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

// What one look at one lock path found.
struct Look {
    enum class Kind {
        Nothing,      // no file, or one that holds nothing (removed when asked to)
        Held,         // a program holds the device by it; `holder` names it where it can
        NotALockFile, // a pipe, link, device or folder
        BeingWritten, // names nobody yet, but was made less than a moment ago: look again
    };
    Kind kind = Kind::Nothing;
    QString holder;
};

#ifdef Q_OS_UNIX

// The first bytes of an open regular file; reading one never blocks.
QByteArray firstBytes(int fd)
{
    QByteArray bytes(LockFile::readLimit, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + length, size_t(bytes.size() - length), off_t(length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += got;
    }
    bytes.truncate(length);
    return bytes;
}

DeviceUsers::FileId fileId(const struct stat& status)
{
    return {major(status.st_dev), minor(status.st_dev), quint64(status.st_ino)};
}

qint64 ageMs(const struct stat& status)
{
    const qint64 madeMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return QDateTime::currentMSecsSinceEpoch() - madeMs;
}

// Removes a lock file that holds nothing, as Qt removes a stale one: under an flock of its own,
// so that nobody who locks it meanwhile loses it, and only while the name is still this file
// with these contents. Held when another process holds an flock on it.
Look removeStale(int folder, const char* name, int fd, const struct stat& status,
                 const QByteArray& contents)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return {};
        const std::optional<qint64> pid = DeviceUsers::flockHolder(fileId(status));
        return {Look::Kind::Held, described(pid.value_or(0))};
    }
    struct stat now {
    };
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != status.st_dev ||
        now.st_ino != status.st_ino || firstBytes(fd) != contents)
        return {Look::Kind::BeingWritten, {}};
    // Another user's file in a sticky folder (/run/lock is one) stays: it keeps the port.
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        return {Look::Kind::Held, {}};
    return {};
}

// Reads the lock file without trust: no link is followed, nothing but a regular file is opened,
// an open never waits (a pipe's would, for a writer), and no more than a few dozen bytes are
// read.
Look lookAt(const QString& path, StaleLocks stale)
{
    const QFileInfo info(path);
    const Descriptor folder(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        return {};
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat entry {
    };
    if (::fstatat(folder.fd(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (!S_ISREG(entry.st_mode))
        return {Look::Kind::NotALockFile, {}};
    const Descriptor file(::openat(folder.fd(), name.constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {
    };
    if (file.fd() < 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return {Look::Kind::NotALockFile, {}};
        // Another user's file that this one may not read: what it names cannot be told, and
        // Qt could not tell either. It keeps the port.
        const std::optional<qint64> pid = DeviceUsers::flockHolder(fileId(entry));
        return {Look::Kind::Held, described(pid.value_or(0))};
    }
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
        return {Look::Kind::NotALockFile, {}};

    const QByteArray contents = firstBytes(file.fd());
    if (const std::optional<LockFile::Owner> owner = LockFile::ownerIn(contents)) {
        if (std::optional<QString> holder = liveHolder(*owner))
            return {Look::Kind::Held, *holder};
    } else {
        // Qt makes its lock file, locks it, and only then writes it: one that names nobody
        // belongs to a program taking the port this very moment, named by its lock on the file.
        if (const std::optional<qint64> pid = DeviceUsers::flockHolder(fileId(status)))
            return {Look::Kind::Held, described(*pid)};
        // A file dated in the future is no younger for it: its date is anyone's to set.
        const qint64 age = ageMs(status);
        if (age >= 0 && age < lockFileMomentMs)
            return {Look::Kind::BeingWritten, {}};
    }
    // It holds nothing. QSerialPort (Qt 6.4) takes the port by QLockFile::tryLock(), which
    // finds the file there, removes it at once when it names a process that is gone, but one
    // that names nobody only once it is 30 s old (QLockFile's stale time, which QSerialPort
    // leaves as it is): until then the open fails as a refusal by the access rights. It reads
    // the file with a plain open, which a pipe put there meanwhile would hold. So the file goes
    // now, as Qt removes a stale one, and Qt makes its own afresh (created exclusively, then
    // locked, then written).
    if (stale == StaleLocks::Remove)
        return removeStale(folder.fd(), name.constData(), file.fd(), status, contents);
    return {};
}

#else

Look lookAt(const QString& path, StaleLocks)
{
    QFile lock(path);
    if (!lock.open(QIODevice::ReadOnly))
        return {};
    if (std::optional<QString> holder = holderNamedIn(lock.read(LockFile::readLimit)))
        return {Look::Kind::Held, *holder};
    return {};
}

#endif

} // namespace

std::optional<QString> holderNamedIn(const QByteArray& lockFile)
{
    const std::optional<LockFile::Owner> owner = LockFile::ownerIn(lockFile);
    return owner ? liveHolder(*owner) : std::nullopt;
}

std::optional<Hold> holder(const QString& device, StaleLocks stale)
{
    const QStringList paths = lockPaths(device);
    // Ends by itself: a file is being written for a moment at most after it was made.
    const QDeadlineTimer patience(lockFileMomentMs + 100);
    for (;;) {
        QString beingWritten;
        for (const QString& path : paths) {
            const Look look = lookAt(path, stale);
            switch (look.kind) {
            case Look::Kind::Nothing:
                break;
            case Look::Kind::Held:
                return Hold{look.holder, path, false};
            case Look::Kind::NotALockFile:
                return Hold{{}, path, true};
            case Look::Kind::BeingWritten:
                if (beingWritten.isEmpty())
                    beingWritten = path;
                break;
            }
        }
        if (beingWritten.isEmpty())
            break;
        if (patience.hasExpired())
            return Hold{{}, beingWritten, false};
        QThread::msleep(10);
    }
    if (const std::optional<qint64> pid = DeviceUsers::flockHolder(device))
        return Hold{described(*pid), {}, false};
    if (const std::optional<qint64> pid = DeviceUsers::openedBy(device))
        return Hold{described(*pid), {}, false};
    return std::nullopt;
}

Hold holderOfBusyDevice(const QString& device)
{
    constexpr int looks = 20;
    for (int look = 1;; ++look) {
        if (std::optional<Hold> named = holder(device); named && !named->holder.isEmpty())
            return *named;
        if (look == looks)
            break;
        QThread::msleep(5);
    }
    // Nobody named: the lock file that keeps the port, where there is one, is named instead.
    if (std::optional<Hold> unnamed = holder(device))
        return *unnamed;
    Hold hold;
    for (const QString& path : lockPaths(device)) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            hold.lockFile = path;
            break;
        }
    }
    return hold;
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
