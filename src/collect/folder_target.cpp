#include "folder_target.h"

#include "operations/upload_file.h"
#include "system/durable_file.h"
#include "system/folder_entries.h"
#include "system/shown_path.h"
#include "system/untrusted_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

namespace
{

QString shown(const QString& path)
{
    return shownPath(path);
}

// The collects' own files in a folder others may write too: a link there is none of ours.
constexpr UntrustedFile::Links ownFiles = UntrustedFile::Links::Refused;

bool isDayFileName(const QString& name)
{
    static const QRegularExpression dayFile(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt$"));
    return dayFile.match(name).hasMatch();
}

} // namespace

FolderTarget::FolderTarget(const QString& folder, const QDate& day)
    : folder_(folder), dayFileName_(dayFileName(day)),
      lock_(QDir(folder).filePath(QString::fromLatin1(lockName)))
{
}

QString FolderTarget::path(const QString& name) const
{
    return QDir(folder_).filePath(name);
}

bool FolderTarget::refuse(const QString& problem)
{
    problem_ = problem;
    return false;
}

bool FolderTarget::isOwnName(const QString& name)
{
    return isDayFileName(name) || name == QLatin1String(stateName) ||
           name == QLatin1String(lockName);
}

QString FolderTarget::name() const
{
    return shown(folder_);
}

QString FolderTarget::where() const
{
    return dayFilePath();
}

CollectTarget::Hold FolderTarget::tryHold()
{
    const FolderLock::Attempt attempt = lock_.tryTake();
    if (attempt == FolderLock::Attempt::Busy)
        return Hold::Busy;
    if (attempt == FolderLock::Attempt::Failed) {
        refuse(QStringLiteral("cannot write in the folder %1: %2")
                   .arg(shown(folder_), lock_.errorString()));
        return Hold::Failed;
    }
    if (!readState() || !undoUnfinishedAppend())
        return Hold::Failed;
    // Today's file is appended to only when it is a regular file: a pipe put there would hold
    // the collect, a link send the records elsewhere.
    if (const QString why = UntrustedFile::whyNotWritable(dayFilePath(), ownFiles);
        !why.isEmpty()) {
        refuse(QStringLiteral("cannot write %1: %2").arg(shown(dayFilePath()), why));
        return Hold::Failed;
    }
    CollectState::State noted = state_;
    noted.append = CollectState::Append{dayFileName_, QFileInfo(dayFilePath()).size()};
    if (!writeState(noted))
        return Hold::Failed;
    state_ = noted;
    return Hold::Held;
}

bool FolderTarget::open()
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder_).toStdString(), error);
    if (!error && QFileInfo(folder_).isDir())
        return true;
    return refuse(QStringLiteral("cannot make the folder %1: %2")
                      .arg(shown(folder_), error ? QString::fromLocal8Bit(error.message().c_str())
                                                 : QStringLiteral("Not a directory")));
}

bool FolderTarget::readState()
{
    if (!QFileInfo::exists(statePath()) && !QFileInfo(statePath()).isSymLink())
        return true;
    auto cannotRead = [this](const QString& why) {
        return refuse(QStringLiteral("the state %1 cannot be read (%2). To start over, remove "
                                     "it: the next collect then takes every record again")
                          .arg(shown(statePath()), why));
    };
    QString why;
    const std::optional<QByteArray> bytes = UntrustedFile::readAll(statePath(), ownFiles, &why);
    if (!bytes)
        return cannotRead(why);
    const CollectState::Parsed parsed = CollectState::parse(*bytes);
    if (!parsed.state)
        return cannotRead(parsed.problem);
    state_ = *parsed.state;
    return true;
}

bool FolderTarget::undoUnfinishedAppend()
{
    if (!state_.append)
        return true;
    // Records appended by a collect that ended before its state was written are taken again
    // by this one: cut them off, so they are in the file once.
    const CollectState::Append& append = *state_.append;
    QString reason;
    const QString file = path(append.fileName);
    if (append.sizeBefore == 0 && QFileInfo::exists(file) && QFile::remove(file))
        return true;
    if (DurableFile::cutBack(file, append.sizeBefore, &reason))
        return true;
    return refuse(QStringLiteral("cannot cut %1 back to the %2 bytes it held before: %3")
                      .arg(shown(file))
                      .arg(append.sizeBefore)
                      .arg(reason));
}

bool FolderTarget::writeState(const CollectState::State& state)
{
    QString reason;
    if (DurableFile::replace(statePath(), CollectState::serialized(state), &reason))
        return true;
    return refuse(QStringLiteral("cannot write %1: %2").arg(shown(statePath()), reason));
}

CollectTarget::Commit FolderTarget::commit(const Move& move)
{
    QByteArray lines;
    for (const QByteArray& record : move.records)
        lines += UploadFile::lineFor(record);
    return write(lines, move.readers) ? Commit::Done : Commit::Failed;
}

bool FolderTarget::startOver(const Move& move)
{
    return write({}, move.readers);
}

bool FolderTarget::write(const QByteArray& lines, const QList<CollectState::Reader>& readers)
{
    QString reason;
    if (!lines.isEmpty() && !DurableFile::append(dayFilePath(), lines, &reason))
        return refuse(QStringLiteral("cannot write %1: %2").arg(shown(dayFilePath()), reason));
    if (!lines.isEmpty() && !appendedAsSent(lines))
        return false;
    // When this fails, the lines just appended are cut off again by the next collect, which
    // takes their records anew.
    CollectState::State next{readers, std::nullopt};
    if (!writeState(next))
        return false;
    state_ = next;
    return true;
}

bool FolderTarget::appendedAsSent(const QByteArray& lines)
{
    // The folder is held, so the day file grew by this append alone: what it holds from its
    // size before is read back from the disk's copy and must be the lines, byte for byte.
    const qint64 before = state_.append ? state_.append->sizeBefore : 0;
    QString why;
    const std::optional<QByteArray> bytes = UntrustedFile::readAll(dayFilePath(), ownFiles, &why);
    if (bytes && bytes->size() == before + lines.size() && bytes->mid(before) == lines)
        return true;
    if (why.isEmpty())
        why = QStringLiteral("it does not hold the lines appended to it as they were written");
    // The lines go again; the next collect takes their records anew.
    DurableFile::cutBack(dayFilePath(), before);
    return refuse(QStringLiteral("cannot write %1: %2").arg(shown(dayFilePath()), why));
}

std::optional<QByteArray> FolderTarget::recordLines(const QDate& day)
{
    if (!QFileInfo(folder_).isDir())
        return refuse(QStringLiteral("%1 is no folder").arg(shown(folder_))), std::nullopt;
    if (!readState())
        return std::nullopt;
    const QString only = day.isValid() ? dayFileName(day) : QString();
    const QDir dir(folder_);
    QString why;
    // A folder that may be passed through but not listed hides its day files: no records is
    // not what it holds.
    std::optional<QStringList> names = FolderEntries::names(folder_, &why);
    if (!names)
        return refuse(QStringLiteral("%1 cannot be listed: %2").arg(shown(folder_), why)),
               std::nullopt;
    names->sort();
    QByteArray lines;
    for (const QString& name : std::as_const(*names)) {
        if (!isDayFileName(name) || (!only.isEmpty() && name != only))
            continue;
        std::optional<QByteArray> read = UntrustedFile::readAll(dir.filePath(name), ownFiles, &why);
        if (!read) {
            refuse(QStringLiteral("%1: %2").arg(shown(dir.filePath(name)), why));
            return std::nullopt;
        }
        QByteArray& bytes = *read;
        // An append under way, or cut short by a crash, is not yet among the records taken.
        const std::optional<CollectState::Append>& append = state_.append;
        if (append && append->fileName == name)
            bytes.truncate(append->sizeBefore);
        lines += bytes;
    }
    return lines;
}

QString FolderTarget::dayFileName(const QDate& day)
{
    return day.toString(CollectState::dayFormat) + QStringLiteral(".txt");
}
