#include "lock_judge.h"

#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace LockJudge
{

namespace
{

bool processRuns(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// Qt's file written on this machine in an earlier boot, as Qt itself tells a stale one: the
// machine by its id where the file has one, else by the host's name.
bool writtenBeforeThisBoot(const LockFile::Owner& owner)
{
    const QByteArray thisBoot = QSysInfo::bootUniqueId();
    if (owner.bootId.isEmpty() || thisBoot.isEmpty() || owner.bootId == thisBoot)
        return false;
    if (!owner.machineId.isEmpty())
        return owner.machineId == QSysInfo::machineUniqueId();
    return owner.host.isEmpty() || owner.host == QSysInfo::machineHostName().toUtf8();
}

} // namespace

QString described(qint64 pid)
{
    return pid > 0 ? ProcessTables::processDescription(pid) : QString();
}

std::optional<QString> liveHolder(const LockFile::Owner& owner)
{
    if (!processRuns(owner.pid) || writtenBeforeThisBoot(owner))
        return std::nullopt;
    if (owner.program.isEmpty())
        return ProcessTables::processDescription(owner.pid);
    // Qt's file names its program too: a process id now running another program was reused
    // after the holder died without removing its file, as Qt's own lock files tell it.
    const QString program = QFileInfo(QString::fromLocal8Bit(owner.program)).fileName();
    if (!ProcessTables::mayRun(owner.pid, program.toLocal8Bit()))
        return std::nullopt;
    return ProcessTables::processText(program, owner.pid);
}

std::optional<QString> holderNamedIn(const QByteArray& lockFile)
{
    const std::optional<LockFile::Owner> owner = LockFile::ownerIn(lockFile);
    return owner ? liveHolder(*owner) : std::nullopt;
}

Verdict judge(const QByteArray& contents, const ProcessTables::FileId& file, qint64 ageMs)
{
    if (const std::optional<LockFile::Owner> owner = LockFile::ownerIn(contents)) {
        if (std::optional<QString> holder = liveHolder(*owner))
            return {Verdict::Kind::Held, *holder};
        return {};
    }
    // Qt makes its lock file, locks it, and only then writes it: one that names nobody
    // belongs to a program taking the port this very moment, named by its lock on the file.
    if (const std::optional<qint64> pid = ProcessTables::flockHolder(file))
        return {Verdict::Kind::Held, described(*pid)};
    // A file dated in the future is no younger for it: its date is anyone's to set.
    if (ageMs >= 0 && ageMs < lockFileMomentMs)
        return {Verdict::Kind::BeingWritten, {}};
    return {};
}

} // namespace LockJudge
