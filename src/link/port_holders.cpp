#include "port_holders.h"

#include "lock_file.h"
#include "lock_judge.h"
#include "lock_paths.h"
#include "process_tables.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_UNIX
#include "system/descriptor.h"
#include "system/small_file.h"
#include "system/untrusted_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PortHolders
{

namespace
{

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

// A lock path opened trusting nothing: its folder, and the regular file at its name.
struct OpenedLock {
    Descriptor folder;
    QByteArray name;
    UntrustedFile::Opened file;
    struct stat status {
    };
};

// Opens the lock file without trust: no link is followed, nothing but a regular file is
// opened, and the open never waits (a pipe's would, for a writer). What was found there when
// it is no file to judge; nothing when `lock` holds one.
std::optional<Look> openWithoutTrust(const QString& path, OpenedLock& lock)
{
    const QFileInfo info(path);
    lock.folder = Descriptor(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.folder.isOpen())
        return Look{};
    lock.name = QFile::encodeName(info.fileName());
    lock.file = UntrustedFile::openAt(lock.folder.fd(), lock.name.constData(), O_RDONLY,
                                      UntrustedFile::Links::Refused);
    if (lock.file.found != 0)
        return Look{Look::Kind::NotALockFile, {}};
    if (!lock.file.file.isOpen()) {
        struct stat entry {
        };
        if (lock.file.error == ENOENT ||
            ::fstatat(lock.folder.fd(), lock.name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return Look{};
        // Another user's file that this one may not read: what it names cannot be told, and
        // Qt could not tell either. It keeps the port.
        const std::optional<qint64> pid =
            ProcessTables::flockHolder(ProcessTables::fileIdOf(entry));
        return Look{Look::Kind::Held, LockJudge::described(pid.value_or(0))};
    }
    if (::fstat(lock.file.file.fd(), &lock.status) != 0)
        return Look{};
    return std::nullopt;
}

qint64 ageMs(const struct stat& status)
{
    const qint64 madeMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return QDateTime::currentMSecsSinceEpoch() - madeMs;
}

// Removes a lock file that holds nothing, as Qt removes a stale one: under an flock of its own,
// so that nobody who locks it meanwhile loses it, and only while the name is still this file
// with these contents. Held when another process holds an flock on it.
Look removeStale(const OpenedLock& lock, const QByteArray& contents)
{
    const int fd = lock.file.file.fd();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return {};
        const std::optional<qint64> pid =
            ProcessTables::flockHolder(ProcessTables::fileIdOf(lock.status));
        return {Look::Kind::Held, LockJudge::described(pid.value_or(0))};
    }
    struct stat now {
    };
    if (::fstatat(lock.folder.fd(), lock.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != lock.status.st_dev || now.st_ino != lock.status.st_ino ||
        SmallFile::firstBytes(fd, LockFile::readLimit) != contents)
        return {Look::Kind::BeingWritten, {}};
    // Another user's file in a sticky folder (/run/lock is one) stays: it keeps the port.
    if (::unlinkat(lock.folder.fd(), lock.name.constData(), 0) != 0 && errno != ENOENT)
        return {Look::Kind::Held, {}};
    return {};
}

Look lookAt(const QString& path, StaleLocks stale)
{
    OpenedLock lock;
    if (const std::optional<Look> found = openWithoutTrust(path, lock))
        return *found;
    const QByteArray contents = SmallFile::firstBytes(lock.file.file.fd(), LockFile::readLimit);
    const LockJudge::Verdict verdict =
        LockJudge::judge(contents, ProcessTables::fileIdOf(lock.status), ageMs(lock.status));
    if (verdict.kind == LockJudge::Verdict::Kind::Held)
        return {Look::Kind::Held, verdict.holder};
    if (verdict.kind == LockJudge::Verdict::Kind::BeingWritten)
        return {Look::Kind::BeingWritten, {}};
    // It holds nothing. QSerialPort (Qt 6.4) takes the port by QLockFile::tryLock(), which
    // finds the file there, removes it at once when it names a process that is gone, but one
    // that names nobody only once it is 30 s old (QLockFile's stale time, which QSerialPort
    // leaves as it is): until then the open fails as a refusal by the access rights. It reads
    // the file with a plain open, which a pipe put there meanwhile would hold. So the file goes
    // now, as Qt removes a stale one, and Qt makes its own afresh (created exclusively, then
    // locked, then written).
    if (stale == StaleLocks::Remove)
        return removeStale(lock, contents);
    return {};
}

#else

Look lookAt(const QString& path, StaleLocks)
{
    QFile lock(path);
    if (!lock.open(QIODevice::ReadOnly))
        return {};
    if (std::optional<QString> holder = LockJudge::holderNamedIn(lock.read(LockFile::readLimit)))
        return {Look::Kind::Held, *holder};
    return {};
}

#endif

} // namespace

std::optional<Hold> holder(const QString& device, StaleLocks stale)
{
    const QStringList paths = LockPaths::forDevice(device);
    // Ends by itself: a file is being written for a moment at most after it was made.
    const QDeadlineTimer patience(LockJudge::lockFileMomentMs + 100);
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
    if (const std::optional<qint64> pid = ProcessTables::flockHolder(device))
        return Hold{LockJudge::described(*pid), {}, false};
    if (const std::optional<qint64> pid = ProcessTables::openedBy(device))
        return Hold{LockJudge::described(*pid), {}, false};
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
    for (const QString& path : LockPaths::forDevice(device)) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            hold.lockFile = path;
            break;
        }
    }
    return hold;
}

} // namespace PortHolders
