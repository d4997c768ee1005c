/*
 * Opens files by name, or tells why a name cannot be used. On Unix, open and readAll both go
 * through openAt, which looks at the name, opens it without waiting and passes the descriptor to
 * kept for a second check on the open file itself. The outcome comes back in Opened, as a
 * descriptor or as a cause that reason puts into words. whyNotAFile and whyNotWritable open
 * nothing, so their answer can be out of date by the time of an open. Elsewhere the same functions
 * rest on Qt's file classes.
 */
#include "untrusted_file.h"

#include "system_words.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace UntrustedFile
{

#ifdef Q_OS_UNIX

namespace
{

Opened failedWith(int error)
{
    Opened opened;
    opened.error = error;
    return opened;
}

Opened foundThere(mode_t mode)
{
    Opened opened;
    opened.found = mode & S_IFMT;
    return opened;
}

// The open file kept when it is a regular file, emptied when asked, and made blocking again.
Opened kept(Descriptor file, bool truncate)
{
    struct stat status {
    };
    // Asked of the descriptor, not the name: the answer is about the file that was opened, even if
    // the name now leads to another.
    if (::fstat(file.fd(), &status) != 0)
        return failedWith(errno);
    if (!S_ISREG(status.st_mode))
        return foundThere(status.st_mode);
    // Emptied only once it is known to be a regular file; openAt keeps O_TRUNC out of its own
    // opens for this.
    if (truncate && ::ftruncate(file.fd(), 0) != 0)
        return failedWith(errno);
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failedWith(errno);
    Opened opened;
    opened.file = std::move(file);
    return opened;
}

bool isLink(int folder, const char* name)
{
    struct stat status {
    };
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// The folder part of a path as the system reads it: "." for a bare name, "/" for "/name".
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

QString notAFile(mode_t type)
{
    const char* what = "something else";
    switch (type & S_IFMT) {
    case S_IFIFO:
        what = "a named pipe";
        break;
    case S_IFSOCK:
        what = "a socket";
        break;
    case S_IFCHR:
    case S_IFBLK:
        what = "a device";
        break;
    case S_IFDIR:
        what = "a folder";
        break;
    case S_IFLNK:
        what = "a link";
        break;
    default:
        break;
    }
    return QStringLiteral("Not a regular file (%1)").arg(QLatin1String(what));
}

QString Opened::reason() const
{
    // A dangling link leaves both found and error at 0, so it has to be told first; otherwise
    // strerror would be asked about error 0.
    if (dangling)
        return QStringLiteral("A link to nothing");
    if (found != 0)
        return notAFile(found);
    return SystemWords::forError(error);
}

Opened openAt(int folder, const char* name, int flags, Links links, mode_t mode)
{
    const bool create = flags & O_CREAT;
    const bool exclusive = create && (flags & O_EXCL);
    const bool truncate = flags & O_TRUNC;
    // Creation comes back below only together with O_EXCL, and emptying is left to kept.
    // O_NONBLOCK keeps the open of a pipe from waiting for its other end, and O_NOCTTY keeps a
    // terminal from becoming the process's controlling one.
    const int common = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int noLink = links == Links::Refused ? O_NOFOLLOW : 0;
    // Looked at before it is opened: opening a device to see what it is already acts on it (a
    // serial line raises its modem lines). The open that follows checks again what it got.
    // A name that changes between the two is looked at again, a few times at most.
    int error = ENOENT;
    // For example, a file seen by the first look and deleted before its open gives ENOENT; the
    // second look then finds nothing and creates it. If another program makes the name first,
    // EEXIST leads to the third look. After that the last error is returned.
    for (int look = 0; look < 3 && !exclusive; ++look) {
        struct stat seen {
        };
        if (::fstatat(folder, name, &seen, noLink ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
            if (!S_ISREG(seen.st_mode))
                return foundThere(seen.st_mode);
            Descriptor file(::openat(folder, name, common | noLink));
            if (file.isOpen())
                return kept(std::move(file), truncate);
            error = errno;
            // The look saw a regular file, so ELOOP under O_NOFOLLOW is taken to mean that a link
            // has since replaced it.
            if (error == ELOOP && noLink)
                return foundThere(S_IFLNK);
            if (error == ENOENT && create)
                continue;
            return failedWith(error);
        }
        error = errno;
        if (error != ENOENT || !create)
            return failedWith(error);
        // The look followed the link and found no target. Without this check the exclusive create
        // would fail with EEXIST on each round, as the link itself takes up the name.
        if (links == Links::Followed && isLink(folder, name)) {
            Opened opened;
            opened.dangling = true;
            return opened;
        }
        // Made exclusively, so that a link put at the name meanwhile is never followed.
        Descriptor file(::openat(folder, name, common | O_CREAT | O_EXCL, mode));
        if (file.isOpen())
            return kept(std::move(file), false);
        error = errno;
        if (error != EEXIST)
            return failedWith(error);
    }
    if (!exclusive)
        return failedWith(error);
    // No look is needed here: O_EXCL fails on whatever stands at the name, a link included, and a
    // new file has nothing to empty.
    Descriptor file(::openat(folder, name, common | O_CREAT | O_EXCL, mode));
    return file.isOpen() ? kept(std::move(file), false) : failedWith(errno);
}

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, Links links, QString* reason)
{
    int flags = O_RDONLY;
    // ReadWrite is the ReadOnly and WriteOnly bits together, so both must be present; a plain test
    // for a nonzero result would also take WriteOnly for it.
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags = O_RDWR | O_CREAT;
    else if (mode & QIODevice::WriteOnly)
        flags = O_WRONLY | O_CREAT;
    if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    Opened opened = openAt(AT_FDCWD, QFile::encodeName(path).constData(), flags, links);
    if (!opened.file.isOpen()) {
        *reason = opened.reason();
        return false;
    }
    // Truncate is left out because kept has already emptied the file.
    if (!file.open(opened.file.fd(), mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        *reason = file.errorString();
        return false;
    }
    // From here file closes the descriptor. It is given up only after the open succeeded, so there
    // is one owner on either path.
    opened.file.release();
    return true;
}

std::optional<QByteArray> readAll(const QString& path, Links links, QString* reason)
{
    const Opened opened = openAt(AT_FDCWD, QFile::encodeName(path).constData(), O_RDONLY, links);
    if (!opened.file.isOpen()) {
        *reason = opened.reason();
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        // A read may return less than the buffer holds, so only 0 counts as the end. An
        // interrupted read is tried again; any other error drops what was gathered, so a partial
        // file is never returned as whole.
        const ssize_t got = ::read(opened.file.fd(), buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        if (got > 0)
            bytes.append(buffer, got);
        else if (errno != EINTR) {
            *reason = SystemWords::forError(errno);
            return std::nullopt;
        }
    }
}

QString whyNotAFile(const QString& path)
{
    struct stat seen {
    };
    if (::stat(QFile::encodeName(path).constData(), &seen) != 0 || S_ISREG(seen.st_mode))
        return {};
    return notAFile(seen.st_mode);
}

QString whyNotWritable(const QString& path, Links links)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat seen {
    };
    const int noLink = links == Links::Refused ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(AT_FDCWD, name.constData(), &seen, noLink) == 0) {
        if (!S_ISREG(seen.st_mode))
            return notAFile(seen.st_mode);
        // Asked of the rights, not by opening it: a program watching the file would take an
        // open for writing for a change.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            return SystemWords::forError(errno);
        return {};
    }
    // ENOENT covers a missing file, a missing folder and a link without a target; the checks below
    // tell them apart.
    if (errno != ENOENT)
        return SystemWords::forError(errno);
    if (links == Links::Followed && isLink(AT_FDCWD, name.constData()))
        return QStringLiteral("A link to nothing");
    const QByteArray folder = folderOf(name);
    if (::stat(folder.constData(), &seen) != 0)
        return SystemWords::forError(errno);
    if (!S_ISDIR(seen.st_mode))
        return SystemWords::forError(ENOTDIR);
    // A new entry needs both write and search rights on the folder. AT_EACCESS asks for the
    // effective user, the one an open would be judged by.
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return SystemWords::forError(errno);
    return {};
}

#else

// Elsewhere names lead to files and folders alone: Qt's own checks say it all.

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, Links, QString* reason)
{
    file.setFileName(path);
    if (file.open(mode))
        return true;
    *reason = file.errorString();
    return false;
}

std::optional<QByteArray> readAll(const QString& path, Links links, QString* reason)
{
    QFile file;
    if (!open(file, path, QIODevice::ReadOnly, links, reason))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // An empty result can mean an empty file or a failed read, so the error decides, not the size.
    if (file.error() == QFileDevice::NoError)
        return bytes;
    *reason = file.errorString();
    return std::nullopt;
}

QString whyNotAFile(const QString& path)
{
    return QFileInfo(path).isDir() ? QStringLiteral("Not a regular file (a folder)") : QString();
}

QString whyNotWritable(const QString& path, Links)
{
    const QFileInfo file(path);
    if (file.exists())
        return file.isDir()        ? whyNotAFile(path)
               : file.isWritable() ? QString()
                                   : QStringLiteral("Permission denied");
    // Nothing is at the name, so the question becomes whether its folder exists and takes new
    // files.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("No such folder");
    return folder.isWritable() ? QString() : QStringLiteral("Permission denied");
}

#endif

} // namespace UntrustedFile
