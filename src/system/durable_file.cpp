#include "durable_file.h"

#include "disk_flush.h"
#include "untrusted_file.h"
#include "write_whole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include "system_words.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DurableFile
{

namespace
{

using UntrustedFile::Links;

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

#ifdef Q_OS_UNIX

// The system's mode bits for Qt's permissions (the owner's stand for the user's).
mode_t modeFor(QFileDevice::Permissions permissions)
{
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},  {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto& [permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

// A new file beside `path`, made under a name of its own ("NAME.new-" and eight random
// characters, which the node exporter's collector leaves alone as it does any name not ending
// in ".prom"): made exclusively, so that nothing put there by another user is written or
// followed. Its name is left in `temporary`.
bool makeTemporary(QFile& file, const QString& path, QString* temporary, QString* reason)
{
    const QFileInfo target(path);
    // The name and its suffix within the 255 bytes a name may have.
    const QByteArray name = QFile::encodeName(target.fileName()).left(255 - 13);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray suffix =
            QByteArray::number(QRandomGenerator::system()->generate(), 36).rightJustified(8, '0');
        *temporary = QDir(target.path()).filePath(QFile::decodeName(name + ".new-" + suffix));
        UntrustedFile::Opened opened =
            UntrustedFile::openAt(AT_FDCWD, QFile::encodeName(*temporary).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL, Links::Refused);
        if (opened.file.isOpen()) {
            if (!file.open(opened.file.fd(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                           QFileDevice::AutoCloseHandle))
                return failed(reason, file.errorString());
            opened.file.release();
            return true;
        }
        if (opened.error != EEXIST)
            return failed(reason, opened.reason());
    }
    return failed(reason, SystemWords::forError(EEXIST));
}

#endif

} // namespace

bool replace(const QString& path, const QByteArray& bytes, QString* reason)
{
    return replace(path, bytes, {}, reason);
}

bool replace(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
             QString* reason)
{
    // A device, a pipe or a folder at the name is no file of ours to replace: renaming over it
    // would turn /dev/null into a file.
    if (const QString notAFile = UntrustedFile::whyNotAFile(path); !notAFile.isEmpty())
        return failed(reason, notAFile);
#ifdef Q_OS_UNIX
    QFile file;
    QString temporary;
    if (!makeTemporary(file, path, &temporary, reason))
        return false;
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // A failure leaves nothing behind: the temporary file is ours to remove.
    auto abandon = [&temporaryName](QString* why, const QString& text) {
        ::unlink(temporaryName.constData());
        return failed(why, text);
    };
    // On the open file, before it takes the old one's place.
    if (permissions && ::fchmod(file.handle(), modeFor(permissions)) != 0)
        return abandon(reason, SystemWords::forError(errno));
    QString why;
    if (!writeAndFlush(file, bytes, &why))
        return abandon(reason, why);
    file.close();
    // rename() replaces the old file in one step, which QFile::rename does not.
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        return abandon(reason, SystemWords::forError(errno));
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
    const bool isNew = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    QFile file;
    QString why;
    if (!UntrustedFile::open(file, path,
                             QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                             Links::Refused, &why))
        return failed(reason, why);
    if (!writeAndFlush(file, bytes, reason))
        return false;
    file.close();
    return !isNew || DiskFlush::flushFolderOf(path, reason);
}

bool cutBack(const QString& path, qint64 size, QString* reason)
{
#ifdef Q_OS_UNIX
    const UntrustedFile::Opened opened = UntrustedFile::openAt(
        AT_FDCWD, QFile::encodeName(path).constData(), O_WRONLY, Links::Refused);
    if (!opened.file.isOpen())
        return opened.error == ENOENT || failed(reason, opened.reason());
    QFile file;
    if (!file.open(opened.file.fd(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::DontCloseHandle))
        return failed(reason, file.errorString());
#else
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return failed(reason, file.errorString());
#endif
    if (file.size() <= size)
        return true;
    if (!file.resize(size))
        return failed(reason, file.errorString());
    return DiskFlush::flushFile(file, reason);
}

} // namespace DurableFile
