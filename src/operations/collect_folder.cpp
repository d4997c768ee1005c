/*
 * Keeps a day file and the state file beside it in step, so that lines whose state never reached
 * the disk can be found and cut off. open() takes the lock, reads the state, undoes an append left
 * unfinished and notes the day file's present size. commit() appends the lines, then replaces the
 * state, which drops that note; so one open() covers one commit(). state_ is assigned only after a
 * read or write of the state succeeded, and a failing step leaves its words in problem_.
 */
#include "collect_folder.h"

#include "system/durable_file.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <filesystem>
#include <system_error>

namespace
{

// How often a collect waiting for another one tries the lock again.
constexpr int lockRetryMs = 100;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// `dayFileName` must look like 2026-12-16.txt: open() writes it into the state, and
// CollectState::parse refuses an append line with any other form.
CollectFolder::CollectFolder(const QString& folder, const QString& dayFileName)
    : folder_(folder), dayFileName_(dayFileName),
      lock_(QDir(folder).filePath(QString::fromLatin1(lockName)))
{
}

QString CollectFolder::path(const QString& name) const
{
    return QDir(folder_).filePath(name);
}

// The result is false whatever the text, so a failing step can tell its problem and return in one
// statement.
bool CollectFolder::refuse(const QString& problem)
{
    problem_ = QStringLiteral("Collect not started: ") + problem;
    return false;
}

CollectFolder::Opened CollectFolder::open(const std::function<bool()>& stop,
                                          const std::function<void()>& waiting)
{
    if (!makeFolder())
        return Opened::Refused;
    bool told = false;
    for (;;) {
        const FolderLock::Attempt attempt = lock_.tryTake();
        if (attempt == FolderLock::Attempt::Held)
            break;
        if (attempt == FolderLock::Attempt::Failed) {
            refuse(QStringLiteral("cannot write in the folder %1: %2")
                       .arg(shown(folder_), lock_.errorString()));
            return Opened::Refused;
        }
        if (!told && waiting)
            waiting();
        told = true;
        // Asked only after an attempt found the lock busy: a stop does not keep a free lock from
        // being taken.
        if (stop && stop())
            return Opened::Stopped;
        // The other collect ends by itself (every wait on its line does); look again shortly.
        QEventLoop loop;
        // A local event loop instead of a sleep: timers and input are still handled during the
        // wait, so a stop raised by them is seen after the next attempt.
        QTimer::singleShot(lockRetryMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The undo must come before the size is noted below. If the old note says 100 bytes and the
    // file holds 160, measuring first would note 160 and keep the unfinished lines for good.
    if (!readState() || !undoUnfinishedAppend())
        return Opened::Refused;
    CollectState::State noted = state_;
    // A day file that does not exist yet has size 0 here, which undoUnfinishedAppend() takes as
    // leave to remove it.
    noted.append = CollectState::Append{dayFileName_, QFileInfo(dayFilePath()).size()};
    if (!writeState(noted, QStringLiteral("Collect not started: cannot write ")))
        return Opened::Refused;
    state_ = noted;
    return Opened::Ready;
}

bool CollectFolder::makeFolder()
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder_).toStdString(), error);
    // The return value of create_directories is no help, being false for a folder that already
    // exists; the error and a look at the path decide.
    if (!error && QFileInfo(folder_).isDir())
        return true;
    return refuse(QStringLiteral("cannot make the folder %1: %2")
                      .arg(shown(folder_), error ? QString::fromLocal8Bit(error.message().c_str())
                                                 : QStringLiteral("Not a directory")));
}

bool CollectFolder::readState()
{
    QFile file(statePath());
    // No state file means a first collect: state_ stays empty, with no readers and no append to
    // undo.
    if (!file.exists())
        return true;
    auto cannotRead = [this](const QString& why) {
        return refuse(QStringLiteral("the state %1 cannot be read (%2). To start over, remove "
                                     "it: the next collect then takes every record again")
                          .arg(shown(statePath()), why));
    };
    if (!file.open(QIODevice::ReadOnly))
        return cannotRead(file.errorString());
    const CollectState::Parsed parsed = CollectState::parse(file.readAll());
    if (!parsed.state)
        return cannotRead(parsed.problem);
    state_ = *parsed.state;
    return true;
}

bool CollectFolder::undoUnfinishedAppend()
{
    if (!state_.append)
        return true;
    // Records appended by a collect that ended before its state was written are taken again
    // by this one: cut them off, so they are in the file once.
    const CollectState::Append& append = *state_.append;
    QString reason;
    const QString file = path(append.fileName);
    // A file that was empty or missing before the append is removed whole; when that does not
    // succeed, the cut back to 0 bytes is tried.
    if (append.sizeBefore == 0 && QFileInfo::exists(file) && QFile::remove(file))
        return true;
    if (DurableFile::cutBack(file, append.sizeBefore, &reason))
        return true;
    return refuse(QStringLiteral("cannot cut %1 back to the %2 bytes it held before: %3")
                      .arg(shown(file))
                      .arg(append.sizeBefore)
                      .arg(reason));
}

bool CollectFolder::writeState(const CollectState::State& state, const QString& action)
{
    QString reason;
    if (DurableFile::replace(statePath(), CollectState::serialized(state), &reason))
        return true;
    problem_ = action + shown(statePath()) + QStringLiteral(": ") + reason;
    return false;
}

// With empty `lines` the day file is left alone, but the state is still written, so moved pointers
// are kept and the note is cleared.
bool CollectFolder::commit(const QByteArray& lines, const QList<CollectState::Reader>& readers,
                           const QString& failure)
{
    QString reason;
    const QString action = failure + QStringLiteral("\rCannot write ");
    if (!lines.isEmpty() && !DurableFile::append(dayFilePath(), lines, &reason)) {
        problem_ = action + shown(dayFilePath()) + QStringLiteral(": ") + reason;
        return false;
    }
    // When this fails, the lines just appended are cut off again by the next collect, which
    // takes their records anew.
    CollectState::State next{readers, std::nullopt};
    if (!writeState(next, action))
        return false;
    state_ = next;
    return true;
}
