#include "durable_file.h"

#include "disk_flush.h"
#include "write_whole.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace DurableFile
{

namespace
{

bool failed(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

// Writes and flushes an open file; its own error otherwise.
bool writeAndFlush(QFile& file, const QByteArray& bytes, QString* reason)
{
    if (!writeWhole(file, bytes))
        return failed(reason, file.errorString());
    return DiskFlush::flushFile(file, reason);
}

} // namespace

bool replace(const QString& path, const QByteArray& bytes, QString* reason)
{
    return replace(path, bytes, {}, reason);
}

bool replace(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
             QString* reason)
{
#ifdef Q_OS_UNIX
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return failed(reason, file.errorString());
    // On the open file (fchmod), before it takes the old one's place.
    if (permissions && !file.setPermissions(permissions))
        return failed(reason, file.errorString());
    if (!writeAndFlush(file, bytes, reason))
        return false;
    file.close();
    // rename() replaces the old file in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return failed(reason, QString::fromLocal8Bit(std::strerror(errno)));
    return DiskFlush::flushFolderOf(path, reason);
#else
    // Elsewhere QSaveFile's commit replaces the file in one step.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(permissions)) ||
        !writeWhole(file, bytes) || !file.commit())
        return failed(reason, file.errorString());
    return true;
#endif
}

bool append(const QString& path, const QByteArray& bytes, QString* reason)
{
    const bool isNew = !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return failed(reason, file.errorString());
    if (!writeAndFlush(file, bytes, reason))
        return false;
    file.close();
    return !isNew || DiskFlush::flushFolderOf(path, reason);
}

bool cutBack(const QString& path, qint64 size, QString* reason)
{
    QFile file(path);
    if (!file.exists() || file.size() <= size)
        return true;
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return failed(reason, file.errorString());
    if (!file.resize(size))
        return failed(reason, file.errorString());
    return DiskFlush::flushFile(file, reason);
}

} // namespace DurableFile
